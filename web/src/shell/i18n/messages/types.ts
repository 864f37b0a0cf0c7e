/** A message: the Russian text, then the English text, with the same {0}, {1}, {2}. */
export type Message = readonly [ru: string, en: string];

export type Messages = Readonly<Record<string, Message>>;
