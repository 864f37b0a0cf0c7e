// The object the desktop host's page script defines in every page of the app.
export interface DesktopInternals {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  transformCallback(fn: (message: unknown) => void, once?: boolean): number;
  unregisterCallback(id: number): void;
}

declare global {
  interface Window {
    __QUILLFEN_INTERNALS__?: DesktopInternals;
  }
}

export function internals(): DesktopInternals {
  const value = typeof window === 'undefined' ? undefined : window.__QUILLFEN_INTERNALS__;
  if (!value) throw new Error('not running in the desktop shell');
  return value;
}
