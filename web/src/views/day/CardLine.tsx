// One card as a line of a list: completion, name, due date, where it lives and, for a card
// linked to a page line, a way to that line. Every text reaches the page as DOM text.

import { CalendarClock, CheckCircle2, Circle, FileText } from 'lucide-react';
import { hasTitle, boardIn, isBlockCard, type CardRecord} from '../../workspace/cards/cards';
import { dueState, localDayText } from '../../workspace/cards/schedule';
import type { Work } from '../../workspace/work/work';
import { shownName } from '../../shell/ui/name';
import type { RoomContextValue } from '../room/context';
import type { Text } from '../room/messages';
import { panelFor } from '../room/registry';

const withoutExtension = (path: string) => path.replace(/\.(md|markdown|txt)$/i, '');

// One date formatter per locale for every line: making one costs more than drawing a line.
const dates = new Map<string, Intl.DateTimeFormat>();

function dateFormat(locale: string): Intl.DateTimeFormat {
  let held = dates.get(locale);
  if (!held) {
    held = new Intl.DateTimeFormat(locale, { dateStyle: 'medium' });
    dates.set(locale, held);
  }
  return held;
}

/** The due date as shown: "Today" or the medium date, and the time when there is one. */
export function dueText(card: CardRecord, now: number, locale: string, t: Text): string | null {
  const due = card.data.due;
  if (typeof due !== 'string') return null;
  const [year, month, day] = due.split('-').map(Number) as [number, number, number];
  const date = due === localDayText(now) ? t('today') : dateFormat(locale).format(new Date(year, month - 1, day));
  return typeof card.data.dueTime === 'string' ? `${date} ${card.data.dueTime}` : date;
}

/** The open boards that show the card, by name. */
function boardNames(work: Work, card: CardRecord): string[] {
  const names: string[] = [];
  for (const id of card.data.boards) {
    const board = boardIn(work.data.boards, id);
    if (board && board.data.closed !== true && card.data[`archived:${id}`] !== true) names.push(board.data.name);
  }
  return names;
}

export interface CardLineProps {
  card: CardRecord;
  c: RoomContextValue;
  t: Text;
  now: number;
  /** Runs before the card's panel opens. */
  onOpen?: (card: CardRecord) => void;
}

export function CardLine({ card, c, t, now, onOpen }: CardLineProps) {
  const w = c.w as unknown as Work;
  const linked = isBlockCard(card);
  const page = linked ? w.data.pages[card.page!] : undefined;
  const loading = linked && !hasTitle(card) && !w.docs.has(card.page!);
  const label = loading ? '' : w.cardLabel(card);
  const name = loading ? '…' : label !== '' ? label : linked && !w.docs.get(card.page!)?.block(card.block!) && !hasTitle(card) ? t('sourceUnavailable') : t('untitled');
  const done = card.data.status === 'done';
  const due = dueText(card, now, c.locale, t);
  const state = dueState(card, now);
  const place = card.data.boards.length === 0 && hasTitle(card) ? t(card.data.inboxAt ? 'inboxCard' : 'noBoard') : boardNames(w, card).join(', ');
  const openable = !!panelFor('task');
  return (
    <li className={`card-line${done ? ' done' : ''}`} data-card={card.id}>
      {done ? <CheckCircle2 className="card-line-check" aria-label={t('done')} /> : <Circle className="card-line-check" aria-hidden />}
      <div className="card-line-body">
        {openable ? (
          <button
            type="button"
            className={`card-line-name${loading ? ' loading' : ''}`}
            onClick={() => {
              onOpen?.(card);
              c.inspect({ kind: 'task', id: card.id, board: card.data.boards[0] ?? null });
            }}
          >
            {name}
          </button>
        ) : (
          <span className={`card-line-name${loading ? ' loading' : ''}`}>{name}</span>
        )}
        <div className="card-line-meta">
          {due && (
            <span className={`card-line-due${state ? ` ${state}` : ''}`}>
              <CalendarClock aria-hidden />
              <span>{due}</span>
            </span>
          )}
          {place && <span className="card-line-place">{place}</span>}
          {page && !page.missing && (
            <button
              type="button"
              className="card-line-source"
              title={t('goToSource', page.path)}
              aria-label={t('goToSource', page.path)}
              onClick={() => w.action(() => c.open({ kind: 'page', id: page.id }, card.block!))}
            >
              <FileText aria-hidden />
              <span>{shownName(withoutExtension(page.path.slice(page.path.lastIndexOf('/') + 1)))}</span>
            </button>
          )}
        </div>
      </div>
    </li>
  );
}
