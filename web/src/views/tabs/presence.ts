// Other people's cursors as the project window shows them: the avatars of the toolbar and the
// name beside the block each cursor is in. Marks come from the live channel (`Work.positions`),
// names from the project's people; someone the project does not list is a guest.

import type { RoomWork as Work } from '../room/work';

export interface Present {
  user: string;
  /** The person's name, or null for someone the project does not list. */
  name: string | null;
  page: string;
  block: string;
  offset: number;
  at: number;
}

const SHOWN = 4;

function nameOf(w: Pick<Work, 'data'>, user: string): string | null {
  for (const person of w.data.people as { id?: unknown; name?: unknown }[]) {
    if (person && person.id === user && typeof person.name === 'string' && person.name.trim() !== '') return person.name;
  }
  return null;
}

/** Every cursor the project holds, the latest first. */
export function presentPeople(w: Pick<Work, 'data' | 'positions'>): Present[] {
  const out: Present[] = [];
  for (const [user, value] of Object.entries(w.positions)) {
    const mark = value as { page?: unknown; block?: unknown; offset?: unknown; at?: unknown } | null;
    if (!mark || typeof mark.page !== 'string' || typeof mark.block !== 'string') continue;
    out.push({ user, name: nameOf(w, user), page: mark.page, block: mark.block, offset: typeof mark.offset === 'number' ? mark.offset : 0, at: typeof mark.at === 'number' ? mark.at : 0 });
  }
  return out.sort((a, b) => b.at - a.at);
}

/** The avatars of the toolbar: up to four people. */
export function shownPeople(w: Pick<Work, 'data' | 'positions'>): Present[] {
  return presentPeople(w).slice(0, SHOWN);
}

/** The cursor in each block of a page, by block: the latest one where several meet. */
export function pageCursors(w: Pick<Work, 'data' | 'positions'>, page: string): Map<string, Present> {
  const out = new Map<string, Present>();
  for (const mark of presentPeople(w)) if (mark.page === page && !out.has(mark.block)) out.set(mark.block, mark);
  return out;
}

/** Up to two letters of a name for its avatar. */
export function initials(name: string): string {
  const words = name.trim().split(/\s+/u).filter(Boolean);
  const letters = words.length > 1 ? [words[0]!, words[words.length - 1]!].map((word) => [...word][0]) : [...(words[0] ?? '')].slice(0, 2);
  return letters.join('').toLocaleUpperCase();
}
