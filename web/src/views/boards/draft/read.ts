// The JSON draft a card leaves behind when it was deleted elsewhere while this device still held
// edits to it. The file comes from anywhere: its size is checked before a byte is read, its
// bytes must be UTF-8, and its card data passes the card rules of the side files, member by
// member, so nothing but the listed fields reaches a new card.

import { z } from 'zod';
import { fail } from '../../../shell/host/errors';
import { CARD_DRAFT_FORMAT } from '../../../workspace/cards/cards';
import { cardFieldShapes, isUuid } from '../../../workspace/files/sidefiles';

export const DRAFT_FORMAT = CARD_DRAFT_FORMAT;
export const DRAFT_BYTES = 16_777_216;

const f = cardFieldShapes;
const draftData = z.strictObject({
  status: f.status,
  priority: f.priority,
  due: f.due,
  inboxAt: f.inboxAt,
  inboxArchived: f.inboxArchived,
  title: f.title,
  description: f.description,
  checklists: f.checklists,
  attachments: f.attachments,
  start: f.start,
  dueTime: f.dueTime,
  reminder: f.reminder,
  repeat: f.repeat,
});

const draftSchema = z.strictObject({
  format: z.literal(DRAFT_FORMAT),
  card: z.strictObject({ id: z.string().refine(isUuid), data: draftData }),
  // Outbox entries are only counted: their other members are the sync engine's and never read.
  changes: z.array(z.looseObject({ id: z.string().refine(isUuid), kind: z.enum(['task', 'comment', 'resolve']) })),
});

type DraftData = z.infer<typeof draftData>;

/** The card content a draft restores: its data without the title, inbox marks and attachments. */
export type DraftContent = Omit<DraftData, 'title' | 'inboxAt' | 'inboxArchived' | 'attachments'>;

export interface CardDraft {
  readonly title: string;
  /** The card was an Inbox card, private to its owner. */
  readonly private: boolean;
  readonly content: DraftContent;
  readonly attachments: number;
  readonly comments: number;
}

/** The draft in `bytes`; `invalid_card_draft` for anything that is not one. */
export function parseCardDraft(bytes: Uint8Array): CardDraft {
  if (bytes.byteLength > DRAFT_BYTES) fail('too_large');
  let value: unknown;
  try {
    // Fatal: a replacement character would silently change the restored text.
    const text = new TextDecoder('utf-8', { fatal: true, ignoreBOM: false }).decode(bytes);
    value = JSON.parse(text);
  } catch {
    // Bad bytes, bad JSON, or nesting too deep for the parser (a RangeError).
    fail('invalid_card_draft');
  }
  const parsed = draftSchema.safeParse(value);
  if (!parsed.success) fail('invalid_card_draft');
  const { title, inboxAt, inboxArchived, attachments, ...content } = parsed.data.card.data;
  void inboxArchived;
  return {
    title: title ?? '',
    private: inboxAt !== undefined,
    content,
    attachments: attachments?.length ?? 0,
    comments: parsed.data.changes.filter((change) => change.kind === 'comment').length,
  };
}

/** Reads a chosen file: a file over the limit is refused before any of it is read. */
export async function readCardDraft(file: Blob): Promise<CardDraft> {
  if (file.size > DRAFT_BYTES) fail('too_large');
  return parseCardDraft(new Uint8Array(await file.arrayBuffer()));
}
