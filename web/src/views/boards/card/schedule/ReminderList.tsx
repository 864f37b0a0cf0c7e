// "Reminders" of My day: every reminder whose moment came, shown or not, newest first, five at a
// time and ten more on "More"; each opens its card. It draws again at the next reminder's
// moment, at least once a minute.

import { useEffect, useMemo, useState } from 'react';
import { formatDate } from '../../../../shell/i18n/format';
import type { Work } from '../../../../workspace/work/work';
import { useRoom } from '../../../room/context';
import { cardText, type CardText } from '../messages';
import { passedReminders, reminderScope } from './reminders';
import { LONGEST_WAIT } from './scheduler';

const FIRST = 5;
const MORE = 10;

export function ReminderList() {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t: CardText = useMemo(() => cardText(c.locale, c.t as CardText), [c.locale, c.t]);
  const [now, setNow] = useState(() => Date.now());
  const [shown, setShown] = useState(FIRST);
  const { passed, next } = passedReminders(reminderScope(w), now);
  useEffect(() => {
    const wait = next === null ? LONGEST_WAIT : Math.max(1, Math.min(LONGEST_WAIT, next - Date.now()));
    const timer = setTimeout(() => setNow(Date.now()), wait);
    return () => clearTimeout(timer);
  }, [next, now]);
  if (passed.length === 0) return null;
  return (
    <section className="reminder-list" aria-label={t('reminders')}>
      <h3 className="card-section-title">{t('reminders')}</h3>
      <ul className="rows">
        {passed.slice(0, shown).map((entry) => (
          <li key={entry.id}>
            <button type="button" className="row" onClick={() => c.inspect({ kind: 'task', id: entry.id, board: entry.card.data.boards[0] ?? null })}>
              <span className="row-label">{w.cardLabel(entry.card)}</span>
              <span className="row-hint">{formatDate(c.locale, entry.at, true)}</span>
            </button>
          </li>
        ))}
      </ul>
      {passed.length > shown && (
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setShown(shown + MORE)}>
          {t('more')}
        </button>
      )}
    </section>
  );
}
