export class QuillfenError extends Error { constructor(public readonly code: string, public readonly status = 0, public readonly details?: unknown) { super(code); this.name = 'QuillfenError'; } }
