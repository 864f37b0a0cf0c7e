// Saving a card's description: the draft keeps the stored text's line ends, and is written only
// when nobody changed the description, the card's page link or who can see it since the draft
// started.

import { fail } from '../../../../shell/host/errors';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import { restoreLineEndings } from '../../../../workspace/document/edits';
import { utf8Length } from '../../../../workspace/files/paths';
import { isWellFormed } from '../../../../workspace/files/text';
import type { CardWork } from '../work';

export const DESCRIPTION_LIMIT = 16_000;

/** What the description showed when a draft started. */
export interface DescriptionPoint {
  readonly id: string;
  readonly text: string;
  readonly version: number;
  readonly writable: boolean;
  /** Page, block and source counter of the card. */
  readonly source: string;
  /** Project, access, connection, user, the card's sharedness and its boards. */
  readonly audience: string;
}

type Scope = Pick<CardWork, 'data' | 'accessVersion' | 'connection' | 'user' | 'cardShared' | 'canWriteCard'>;

function sourceOf(card: CardRecord): string {
  return JSON.stringify([card.page, card.block, card.versions.source ?? 0]);
}

function audienceOf(work: Scope, card: CardRecord): string {
  const connection = work.connection;
  return JSON.stringify([
    work.data.id,
    work.accessVersion,
    connection?.id ?? null,
    connection?.account ?? null,
    connection?.role ?? null,
    connection?.visibility ?? null,
    work.user?.id ?? null,
    work.cardShared(card) ?? null,
    card.versions.boards ?? 0,
    card.data.boards,
  ]);
}

export function storedDescription(card: CardRecord): string {
  return typeof card.data.description === 'string' ? card.data.description : '';
}

/** The field's text: the stored description with its line breaks as LF. */
export function shownDescription(text: string): string {
  return text.replace(/\r\n|\r/g, '\n');
}

export function descriptionPoint(work: Scope, card: CardRecord): DescriptionPoint {
  return {
    id: card.id,
    text: storedDescription(card),
    version: card.versions.description ?? 0,
    writable: hasTitle(card) && work.canWriteCard(card),
    source: sourceOf(card),
    audience: audienceOf(work, card),
  };
}

/** The text to store for a draft: its checks, and the stored text's line ends put back. */
export function descriptionText(stored: string, draft: string): string {
  if (draft.length > DESCRIPTION_LIMIT) fail('too_large');
  if (!isWellFormed(draft) || draft.includes('\u0000')) fail('invalid_field');
  const text = restoreLineEndings(stored, draft);
  if (text !== stored && utf8Length(text) > DESCRIPTION_LIMIT) fail('too_large');
  return text;
}

/**
 * Saves a draft against the point it started from; false when there was nothing to write. A
 * `force` save (the user chose to replace the current text) writes even a draft equal to it.
 */
export function saveDescription(work: CardWork, point: DescriptionPoint, draft: string, force = false): boolean {
  const text = descriptionText(point.text, draft);
  if (text === point.text && !force) return false;
  const card = work.data.tasks[point.id];
  if (!card) fail('deleted');
  if (!point.writable || !hasTitle(card) || !work.canWriteCard(card)) fail('read_only');
  if (audienceOf(work, card) !== point.audience) fail('audience_changed');
  if (sourceOf(card) !== point.source) fail('source_changed');
  if (storedDescription(card) !== point.text || (card.versions.description ?? 0) !== point.version) fail('stale_edit');
  if (storedDescription(card) === text) return false;
  work.changeCard(card, { description: text });
  return true;
}
