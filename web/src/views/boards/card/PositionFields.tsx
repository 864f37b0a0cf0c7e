// The position fields of a card in a list: "List" ("No list" and the board's open lists) and
// "Position", 1 to n + 1 in the board's manual order without the card itself. Choosing another
// list resets the position to that list's default.

import { shownName } from '../../../shell/ui/name';
import type { BoardRecord, CardRecord } from '../../../workspace/cards/cards';
import type { CardText } from './messages';
import { positionLists, positionRange } from './place';

export interface PositionValue {
  readonly list: string;
  readonly position: number;
}

export function PositionFields({ t, tasks, board, card, anchor, value, change }: { t: CardText; tasks: Iterable<CardRecord>; board: BoardRecord; card?: CardRecord; anchor?: string; value: PositionValue; change: (value: PositionValue) => void }) {
  const all = [...tasks];
  const range = positionRange(all, board, value.list, card, anchor);
  return (
    <div className="field-row card-position">
      <label className="field">
        <span className="field-label">{t('list')}</span>
        <select value={value.list} onChange={(event) => change({ list: event.target.value, position: positionRange(all, board, event.target.value, card, anchor).initial })}>
          {positionLists(board).map((entry) => (
            <option key={entry.id} value={entry.id}>
              {entry.name === null ? t('noList') : shownName(entry.name)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">{t('position')}</span>
        <input type="number" min={1} max={range.count + 1} step={1} value={Number.isFinite(value.position) ? value.position : ''} onChange={(event) => change({ ...value, position: Number(event.target.value) })} />
        <span className="field-hint">{t('positionHint', range.count + 1)}</span>
      </label>
    </div>
  );
}
