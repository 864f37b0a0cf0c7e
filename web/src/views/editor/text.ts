// Interface texts of the editor. The application's dictionary is not there yet: `say` stands
// in for it with the English texts and is the one place to point at the dictionary.

export type Translate = (text: string, ...args: (string | number)[]) => string;

/** The text with `{0}`, `{1}`… replaced by the arguments. */
export const say: Translate = (text, ...args) => text.replace(/\{(\d)\}/g, (_m, k: string) => String(args[Number(k)] ?? ''));
