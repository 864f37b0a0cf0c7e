// The card field conflict of "Project status": the refused field as this device would send it and
// as the service holds it, with who wrote the service's value, what the refusal means for the
// edit, and the ways out.

import { cardConflict, fieldConflict, keepsMine, type CardConflictCode } from '../../cloud/sync/resolve';
import type { Work } from '../../workspace/work/work';
import { projectPeople } from '../boards/model';
import { partOf } from '../boards/card/activity/model';
import { cardText } from '../boards/card/messages';
import type { Text } from '../room/messages';

interface Props {
  w: Work;
  t: Text;
  locale: string;
  busy: boolean;
  /** Settles the issue with the user's choice. */
  choose(choice: 'mine' | 'theirs'): void;
}

/** What each refusal means for the edit. */
const HINTS: Record<CardConflictCode, string> = {
  // Another device wrote a field this edit writes too: the edit goes or stays whole.
  field_changed: 'wholeCardEdit',
  board_changed: 'cardSettingsChanged',
  // The edit was made on what it read of the card (its link, a field), which has changed since.
  path_changed: 'dependedOnField',
};

/** A field's value as one line: text as it is, nothing as "—", anything else as its JSON. */
function shown(value: unknown): string {
  if (value === null || value === undefined || value === '') return '—';
  if (typeof value === 'string') return value;
  return JSON.stringify(value);
}

export function FieldConflict({ w, t, locale, busy, choose }: Props) {
  const card = cardConflict(w);
  if (!card) return null;
  const conflict = fieldConflict(w);
  const part = conflict ? partOf(conflict.field) : null;
  const actor = conflict?.actor == null ? null : (projectPeople(w).find((person) => person.id === conflict.actor)?.name ?? null);
  return (
    <div className="status-field-conflict">
      {conflict && (
        <>
          <p className="status-issue-detail">{part ? cardText(locale, t)(`part.${part}`) : conflict.field}</p>
          <dl className="status-field-values">
            <dt>{t('myVersion')}</dt>
            <dd data-side="mine">{shown(conflict.mine)}</dd>
            <dt>{t('serverVersion')}</dt>
            <dd data-side="server">{conflict.server ? shown(conflict.server.value) : t('serverValueUnknown')}</dd>
          </dl>
          {actor && <p className="status-issue-detail">{t('changedBy', actor)}</p>}
        </>
      )}
      <p className="status-issue-detail">{t(HINTS[card.code])}</p>
      <div className="dialog-actions">
        {/* Only a refusal that names the service's version can be answered by sending over it. */}
        {keepsMine(w) && (
          <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => choose('mine')}>
            {t('keepMine')}
          </button>
        )}
        {/* Dropping a link move leaves the card on the block the service links it to. */}
        <button type="button" className="btn btn-primary" disabled={busy} onClick={() => choose('theirs')}>
          {t(card.rebind ? 'keepCurrentLink' : 'useServerVersion')}
        </button>
      </div>
    </div>
  );
}
