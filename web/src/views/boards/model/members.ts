// The people of a card on a cloud board: one primary assignee and up to 32 further members.

import { fail } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import { activePeople, checkMembers, membersPoint, type MembersPoint, type Undo } from './guards';

/** Members besides the primary assignee. */
export const MEMBERS = 32;

export interface People {
  readonly assignee: string | null;
  readonly members: readonly string[];
}

export function peopleOf(card: CardRecord): People {
  return { assignee: (card.data.assignee as string | null | undefined) ?? null, members: (card.data.members as string[] | undefined) ?? [] };
}

/** Everyone on the card, the primary assignee first. */
export function everyone(people: People): string[] {
  return people.assignee === null ? [...people.members] : [people.assignee, ...people.members];
}

/** The people after adding, removing or making primary one person. */
export function toggleMember(people: People, person: string, action: 'add' | 'remove' | 'primary'): People {
  let assignee = people.assignee;
  let members = [...people.members];
  if (action === 'remove') {
    members = members.filter((member) => member !== person);
    if (assignee === person) assignee = null;
  } else if (action === 'primary') {
    if (assignee === person) assignee = null;
    else {
      if (assignee !== null && !members.includes(assignee)) members.push(assignee);
      assignee = person;
    }
  } else if (assignee === null && (members.length === 0 || (members.length === MEMBERS && !members.includes(person)))) {
    assignee = person;
  } else if (!members.includes(person)) members.push(person);
  return { assignee, members: members.filter((member) => member !== assignee) };
}

/** Replaces the card's people; only the keys that change are written. */
export function setMembers(work: Work, point: MembersPoint, people: People): Undo | undefined {
  const card = checkMembers(work, point);
  const active = activePeople(work);
  const { assignee, members } = people;
  if (members.length > MEMBERS || new Set(members).size !== members.length || !members.every((member) => active.has(member))) fail('invalid_reference');
  if (assignee !== null && (!active.has(assignee) || members.includes(assignee))) fail('invalid_reference');
  const patch: Record<string, unknown> = {};
  if ((card.data.assignee ?? null) !== assignee) patch.assignee = assignee;
  if (JSON.stringify(card.data.members ?? []) !== JSON.stringify(members)) patch.members = [...members];
  if (Object.keys(patch).length === 0) return undefined;
  const before: People = { assignee: card.data.assignee ?? null, members: (card.data.members as string[] | undefined) ?? [] };
  work.changeCard(card, patch);
  const after = membersPoint(work, work.data.tasks[card.id]!);
  return () => {
    const now = checkMembers(work, after);
    const back: Record<string, unknown> = {};
    if ('assignee' in patch) back.assignee = before.assignee;
    if ('members' in patch) back.members = [...before.members];
    work.changeCard(now, back, false, false, false);
  };
}
