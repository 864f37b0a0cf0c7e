// The card field conflict of "Project status": the refused field as this device would send it and
// as the service holds it, with who wrote the service's value.

import { fieldConflict } from '../../cloud/sync/resolve';
import type { Work } from '../../workspace/work/work';
import { projectPeople } from '../boards/model';
import { partOf } from '../boards/card/activity/model';
import { cardText } from '../boards/card/messages';
import type { Text } from '../room/messages';

interface Props {
  w: Work;
  t: Text;
  locale: string;
}

/** A field's value as one line: text as it is, nothing as "—", anything else as its JSON. */
function shown(value: unknown): string {
  if (value === null || value === undefined || value === '') return '—';
  if (typeof value === 'string') return value;
  return JSON.stringify(value);
}

export function FieldConflict({ w, t, locale }: Props) {
  const conflict = fieldConflict(w);
  if (!conflict) return null;
  const part = partOf(conflict.field);
  const actor = conflict.actor === null ? null : (projectPeople(w).find((person) => person.id === conflict.actor)?.name ?? null);
  return (
    <div className="status-field-conflict">
      <p className="status-issue-detail">{part ? cardText(locale, t)(`part.${part}`) : conflict.field}</p>
      <dl className="status-field-values">
        <dt>{t('myVersion')}</dt>
        <dd data-side="mine">{shown(conflict.mine)}</dd>
        <dt>{t('serverVersion')}</dt>
        <dd data-side="server">{conflict.server ? shown(conflict.server.value) : t('serverValueUnknown')}</dd>
      </dl>
      {actor && <p className="status-issue-detail">{t('changedBy', actor)}</p>}
    </div>
  );
}
