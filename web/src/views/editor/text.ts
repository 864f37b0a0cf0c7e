// The editor's text function. Texts are named by their English form (messages.ts holds their
// Russian twins); `say` shows that form itself, for an editor drawn without a language.

export type Translate = (text: string, ...args: (string | number)[]) => string;

/** The text with `{0}`, `{1}`… replaced by the arguments. */
export const say: Translate = (text, ...args) => text.replace(/\{(\d)\}/g, (_m, k: string) => String(args[Number(k)] ?? ''));
