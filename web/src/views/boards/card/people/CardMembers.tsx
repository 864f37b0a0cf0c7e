// The people of a cloud card: the primary assignee and the other members, "Add me", and the
// "Members" picker with its star for the primary assignee, which "Add to card" opens too.

import { useEffect, useMemo, useRef, useState } from 'react';
import { Star } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import { Avatar } from '../../../../shell/ui/controls';
import { Dialog } from '../../../../shell/ui/dialog';
import type { CardRecord } from '../../../../workspace/cards/cards';
import { hasTitle } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import { activePeople, checkMembers, everyone, MEMBERS, membersPoint, peopleOf, projectPeople, setMembers, toggleMember, type MembersPoint, type People, type Undo } from '../../model';
import type { CardText } from '../messages';

/** A titled cloud card outside the inbox, in a connected project: the kind that has people. */
function hasPeople(w: Work, card: CardRecord): boolean {
  return hasTitle(card) && !card.data.inboxAt && w.cardShared(card) === true && !!w.connection;
}

/** Whether the user may pick the card's people: "Members" in "Add to card" is offered then. */
export function canPickMembers(w: Work, card: CardRecord): boolean {
  return hasPeople(w, card) && membersPoint(w, card).allowed;
}

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  card: CardRecord;
  toast: (label: string, undo?: () => void) => void;
  /** Counts up each time "Add to card" asks for the picker. */
  asked?: number;
}

export function CardMembers({ w, t, locale, card, toast, asked = 0 }: Props) {
  const [picking, setPicking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const point = membersPoint(w, card);
  const answered = useRef(asked);
  useEffect(() => {
    if (asked === answered.current) return;
    answered.current = asked;
    if (canPickMembers(w, card)) setPicking(true);
  }, [asked]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!hasPeople(w, card) || (!point.allowed && everyone(peopleOf(card)).length === 0)) return null;
  const active = activePeople(w);
  const names = new Map(projectPeople(w).map((person) => [person.id, person.name ?? '']));
  const people = peopleOf(card);
  const all = everyone(people);
  const me = w.user?.id ?? null;
  const nameOf = (id: string) => (active.has(id) ? names.get(id) || id : t('unavailableMember'));
  const save = (next: People, held: MembersPoint) => {
    let undo: Undo | undefined;
    try {
      undo = setMembers(w, held, next);
      setError(null);
    } catch (caught) {
      const code = errorCode(caught);
      setError(code === 'stale_edit' ? t('membersChanged') : t(code));
      return false;
    }
    w.action(() => w.flush());
    toast(t('membersUpdated'), undo ? () => w.action(() => (undo!(), w.flush())) : undefined);
    return true;
  };
  const canAddMe = point.allowed && me !== null && active.has(me) && !all.includes(me) && all.length <= MEMBERS;
  return (
    <section className="card-section card-members" aria-label={t('members')}>
      {people.assignee !== null && <Avatar name={nameOf(people.assignee)} size={24} />}
      <span className="card-members-primary">
        {people.assignee === null ? t('unassigned') : nameOf(people.assignee)}
        {people.members.length > 0 && <span className="card-members-more">{` +${people.members.length}`}</span>}
      </span>
      {canAddMe && (
        <button type="button" className="btn btn-quiet size-sm" onClick={() => save(toggleMember(people, me!, 'add'), point)}>
          {t('addMe')}
        </button>
      )}
      {point.allowed && (
        <button type="button" className="btn btn-secondary size-sm" onClick={() => setPicking(true)}>
          {t('members')}
        </button>
      )}
      {error && !picking && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {picking && <MembersPicker w={w} t={t} locale={locale} card={card} nameOf={nameOf} save={save} close={() => setPicking(false)} error={error} />}
    </section>
  );
}

function MembersPicker({ w, t, locale, card, nameOf, save, close, error }: Omit<Props, 'toast' | 'asked'> & { nameOf: (id: string) => string; save: (next: People, point: MembersPoint) => boolean; close: () => void; error: string | null }) {
  const point = useMemo(() => membersPoint(w, card), []); // eslint-disable-line react-hooks/exhaustive-deps
  const [people, setPeople] = useState<People>(() => peopleOf(card));
  const [query, setQuery] = useState('');
  let changed = false;
  try {
    checkMembers(w, point);
  } catch {
    changed = true;
  }
  const active = activePeople(w);
  const chosen = everyone(people);
  const unavailable = chosen.filter((id) => !active.has(id));
  const folded = query.trim().toLocaleLowerCase(locale);
  const rows = [...new Set([...active.keys(), ...chosen])]
    .map((id) => ({ id, name: nameOf(id) }))
    .filter((row) => folded === '' || row.name.toLocaleLowerCase(locale).includes(folded))
    .sort((a, b) => a.name.localeCompare(b.name, locale));
  const full = people.members.length >= MEMBERS;
  return (
    <Dialog title={t('members')} onClose={close} className="members-dialog">
      <input className="input" type="search" aria-label={t('searchByName')} placeholder={t('searchByName')} value={query} onChange={(event) => setQuery(event.target.value)} />
      <div className="card-row-actions">
        <span>{t('selectedCount', chosen.length)}</span>
        <button type="button" className="btn btn-quiet size-sm" disabled={chosen.length === 0} onClick={() => setPeople({ assignee: null, members: [] })}>
          {t('deselectAll')}
        </button>
      </div>
      {rows.length === 0 ? (
        <p className="card-empty">{t('noMembersFound')}</p>
      ) : (
        <ul className="card-files members-rows">
          {rows.map((row) => {
            const on = chosen.includes(row.id);
            const primary = people.assignee === row.id;
            return (
              <li key={row.id} className="card-file" data-person={row.id}>
                <label className="card-file-name">
                  <input
                    type="checkbox"
                    checked={on}
                    disabled={!on && (full || !active.has(row.id))}
                    onChange={() => setPeople(toggleMember(people, row.id, on ? 'remove' : 'add'))}
                  />{' '}
                  {row.name}
                </label>
                {active.has(row.id) && (
                  <button
                    type="button"
                    className={`btn btn-quiet size-sm${primary ? ' active' : ''}`}
                    aria-pressed={primary}
                    aria-label={primary ? t('clearPrimary') : t('makePrimary')}
                    title={primary ? t('clearPrimary') : t('makePrimary')}
                    onClick={() => setPeople(toggleMember(people, row.id, 'primary'))}
                  >
                    <Star size={14} aria-hidden fill={primary ? 'currentColor' : 'none'} />
                  </button>
                )}
              </li>
            );
          })}
        </ul>
      )}
      <p className="card-empty">{full ? t('membersFull') : t('membersStar')}</p>
      {unavailable.length > 0 && (
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setPeople({ assignee: people.assignee !== null && unavailable.includes(people.assignee) ? null : people.assignee, members: people.members.filter((id) => !unavailable.includes(id)) })}>
          {t('removeUnavailable', unavailable.length)}
        </button>
      )}
      {(changed || error) && (
        <p className="form-error" role="alert">
          {changed ? t('membersChanged') : error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="button" className="btn btn-primary" disabled={changed || unavailable.length > 0} onClick={() => save(people, point) && close()}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
