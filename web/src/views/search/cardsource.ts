// The open project as the card search reads it, and its hits as results of the search box: the
// card's label, "Card" and its places, why it matched, and the stamp its opening is checked
// against.

import { tableText } from '../../shell/i18n/translator';
import type { Steps } from '../../workspace/search/index';
import type { BoardRecord, CardRecord } from '../../workspace/cards/cards';
import { hasTitle } from '../../workspace/cards/cards';
import { isHidden } from '../../workspace/cards/order';
import type { Work } from '../../workspace/work/work';
import type { CardQuery } from './cardquery';
import { placesText, searchCards, type CardHit, type CardPlace, type CardScope } from './cards';
import type { CardResults, Result } from './results';

const texts = {
  card: ['Карточка', 'Card'],
  inbox: ['Входящие', 'Inbox'],
  noBoard: ['Без доски', 'No board'],
  archivedPlace: ['В архиве: ', 'Archived: '],
  description: ['Описание', 'Description'],
  checklist: ['Чек-лист', 'Checklist'],
  comment: ['Комментарий', 'Comment'],
  resolvedComment: ['Решённый комментарий', 'Resolved comment'],
  hasComments: ['Есть комментарии', 'Has comments'],
  label: ['Метка', 'Label'],
} as const;

interface Comment {
  task?: string | null;
  body?: string;
  resolved?: boolean;
}

/** The project, the access and the session: a search that sees them change stops unanswered. */
function searchStamp(w: Work): string {
  return JSON.stringify([w.data.id, w.accessVersion, w.user?.id ?? null, w.user?.session ?? null, w.connection?.id ?? null, w.connection?.role ?? null, w.connection?.visibility ?? null]);
}

/** What a hit's opening is checked against: the search's stamp and the cloud project's version. */
export function openStamp(w: Work): string {
  return JSON.stringify([searchStamp(w), (w.connection as { version?: unknown } | null | undefined)?.version ?? null]);
}

/** Whether the user can see the card in a search. */
export function cardVisible(w: Work, card: CardRecord): boolean {
  if (w.closed || w.state === 'revoked' || w.awaitingDisk) return false;
  const shared = w.cardShared(card);
  if (shared === undefined) return false;
  if (shared && (!w.connection || w.state === 'local' || w.state === 'expired' || typeof w.connection.role !== 'number' || w.connection.role < 1)) return false;
  const boards = card.data.boards;
  if (boards.length > 0 && boards.every((id) => !w.data.boards[id] || w.data.boards[id]!.data.closed)) return false;
  if (card.page !== null) {
    const page = w.data.pages[card.page];
    if (!page || page.missing || page.review !== undefined) return false;
  }
  return true;
}

function placesNow(card: CardRecord, open: readonly BoardRecord[]): CardPlace[] {
  const inboxArchived = card.data.inboxArchived === true;
  if (open.length === 0) return [{ board: null, list: null, archived: inboxArchived, labels: [], inbox: card.data.inboxAt !== undefined && card.data.inboxAt !== null }];
  return open.map((board) => {
    const list = card.data[`list:${board.id}`];
    const name = typeof list === 'string' ? ((board.data.lists ?? []).find((entry) => entry.id === list)?.name ?? null) : null;
    const held = card.data[`labels:${board.id}`];
    const labels = (board.data.labels ?? []).filter((label) => Array.isArray(held) && held.includes(label.id)).map((label) => ({ id: label.id, name: label.name, color: label.color as string }));
    return { board: { id: board.id, name: board.data.name }, list: name, archived: inboxArchived || isHidden(card, board), labels };
  });
}

/**
 * A card's places, read from the card and its boards' records alone. Records are replaced on
 * every change, never edited in place, so the places stay right while the card and each of its
 * boards are the same objects: a query then reads them without building them again per key.
 */
const heldPlaces = new WeakMap<CardRecord, { boards: readonly (BoardRecord | undefined)[]; places: CardPlace[] }>();

function placesOf(w: Work, card: CardRecord): CardPlace[] {
  const boards = card.data.boards.map((id) => w.data.boards[id]);
  const held = heldPlaces.get(card);
  if (held && held.boards.length === boards.length && held.boards.every((board, k) => board === boards[k])) return held.places;
  const places = placesNow(card, boards.filter((board): board is BoardRecord => !!board && !board.data.closed));
  heldPlaces.set(card, { boards, places });
  return places;
}

export function workCardScope(w: Work): CardScope {
  return {
    stamp: () => searchStamp(w),
    cards: () => w.tasks,
    visible: (card) => cardVisible(w, card),
    label: (card) => w.cardLabel(card),
    places: (card) => placesOf(w, card),
    comments: (card) =>
      Object.values(w.data.comments)
        .filter((comment): comment is Comment => (comment as Comment).task === card.id && typeof (comment as Comment).body === 'string')
        .map((comment) => ({ body: comment.body!, resolved: comment.resolved === true })),
    commentable: (card) => hasTitle(card) && !card.data.inboxAt && w.cardShared(card) === true && !!w.connection,
    people: (card) => {
      if (w.cardShared(card) !== true) return { names: [], me: false };
      const ids = [card.data.assignee, ...(Array.isArray(card.data.members) ? card.data.members : [])].filter((id): id is string => typeof id === 'string' && id !== '');
      const people = new Map((w.data.people as { id?: string; name?: string }[]).filter((person) => typeof person?.id === 'string').map((person) => [person.id!, person.name ?? '']));
      return { names: ids.filter((id) => people.has(id)).map((id) => people.get(id)!), me: !!w.user && ids.includes(w.user.id) };
    },
    attached: (card) => Array.isArray(card.data.attachments) && card.data.attachments.some((id) => typeof id === 'string' && !!w.data.assets[id]),
    now: () => Date.now(),
    clock: () => performance.now(),
    // Every card write moves the model's card revision; boards are replaced on change.
    held: () => ({ owner: w, parts: [w.model.cardRevision, ...Object.values(w.data.boards)] }),
  };
}

function detailOf(hit: CardHit, t: (key: string) => string): string {
  const parts = [t('card'), placesText(hit.places, { inbox: t('inbox'), noBoard: t('noBoard'), archived: t('archivedPlace') })];
  if (hit.reason !== 'name' && hit.reason !== 'other') parts.push(hit.reason === 'label' && typeof hit.quote === 'string' ? `${t('label')}: ${hit.quote}` : t(hit.reason));
  return parts.join(' · ');
}

/** The card search of the open project, its hits as the box's results. */
export function* cardResults(w: Work, locale: string, query: CardQuery, offset: number, limit: number): Steps<CardResults | null> {
  const t = tableText(texts, locale);
  const found = yield* searchCards(workCardScope(w), query, offset, limit);
  if (!found) return null;
  const stamp = openStamp(w);
  const results: Result[] = [];
  for (const hit of found.hits) {
    const card = w.data.tasks[hit.id];
    if (!card) continue;
    const result: Result = { id: `card:${hit.id}`, group: 'card', rank: hit.rank, name: w.cardLabel(card), detail: detailOf(hit, t), action: { kind: 'card', card: hit.id, stamp } };
    if (hit.quote && typeof hit.quote !== 'string') result.excerpt = hit.quote;
    results.push(result);
  }
  return { results, more: found.more, approximate: found.approximate };
}
