// A table block edited in place: one input per cell; every commit rewrites the block's raw text
// through `editTable`, keeping the author's layout elsewhere.

import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react';
import { Ellipsis, EllipsisVertical } from 'lucide-react';
import { errorCode } from '../../../shell/host/errors';
import { readClipboardText } from '../../../shell/host/command';
import { Confirm } from '../../../shell/ui/dialog';
import { MenuButton } from '../../../shell/ui/popover';
import type { PageDoc } from '../../../workspace/document/pagedoc';
import { projectInline } from '../projection';
import type { Translate } from '../text';
import { alignment, columnCount, editTable, parseTable, type Align, type TableOp } from './pipetable';
import { CellTracker } from './tracker';

export interface TableEditorProps {
  doc: PageDoc;
  block: string;
  raw: string;
  readOnly: boolean;
  report: (code: string) => void;
  t: Translate;
}

/** What a cell's input shows: the value's text without its Markdown syntax. */
const visible = (value: string) => projectInline(value, 'paragraph').text;

/** A cell's value drawn with its inline marks, as text nodes only. */
function Preview({ value }: { value: string }) {
  const p = projectInline(value, 'paragraph');
  return (
    <>
      {p.nodes.map((n, k) => {
        let el: React.ReactNode = n.text;
        for (const m of n.marks) {
          const color = m.attrs.color as string | undefined;
          el = (
            <span className={`inline-${m.type.name === 'inlineCode' ? 'code' : m.type.name}`} data-color={color || undefined}>
              {el}
            </span>
          );
        }
        return <span key={k}>{el}</span>;
      })}
    </>
  );
}

export function TableEditor({ doc, block, raw, readOnly, report, t }: TableEditorProps) {
  const rows = useMemo(() => parseTable(raw), [raw]);
  const columns = columnCount(rows);
  const [editing, setEditing] = useState<string | null>(null);
  const root = useRef<HTMLDivElement>(null);

  // The cell to focus once the table shows the text it expects: a write remounts every input.
  const pending = useRef<{ row: number; col: number; raw: string; range?: { from: number; to: number } } | null>(null);
  const written = useRef(raw);
  const shown = useRef(raw);
  shown.current = raw;

  const write = (op: TableOp): boolean => {
    // A commit followed by a new row (Enter in the last row) writes twice before the table draws again.
    const base = written.current;
    const current = doc.block(block);
    if (!current || current.kind !== 'table' || current.raw !== base || readOnly) {
      report('stale_edit');
      return false;
    }
    try {
      const next = editTable(base, op, doc.eol);
      if (next.raw === base) return true;
      doc.boundary();
      doc.replace(block, next.raw);
      doc.boundary();
      written.current = doc.block(block)?.raw ?? next.raw;
      return true;
    } catch (e) {
      report(errorCode(e));
      return false;
    }
  };

  /** A write that asks first: a paste of cells, or a delete of filled cells. */
  const [ask, setAsk] = useState<{ title: string; message: string; confirm: string; danger: boolean; samples?: string[][]; op: TableOp; back?: { row: number; col: number; from: number; to: number } } | null>(null);

  const filled = (op: TableOp): number | null => {
    try {
      return editTable(written.current, op, doc.eol).affected;
    } catch (e) {
      report(errorCode(e));
      return null;
    }
  };

  const remove = (op: Extract<TableOp, { type: 'deleteRow' | 'deleteColumn' }>, n: number) => {
    const count = filled(op);
    if (count === null) return;
    if (count === 0) write(op);
    else {
      const what = op.type === 'deleteRow' ? 'Delete row {0}?' : 'Delete column {0}?';
      setAsk({ title: t(what, n), message: t('Filled cells to delete: {0}', count), confirm: t(op.type === 'deleteRow' ? 'Delete row' : 'Delete column'), danger: true, op });
    }
  };

  const paste = (row: number, col: number, text: string, input: HTMLInputElement | null) => {
    const values = text.replace(/\r\n?/g, '\n').replace(/\n$/, '').split('\n').map((line) => line.split('\t'));
    const op: TableOp = { type: 'write', at: { row, col }, values };
    const count = filled(op);
    if (count === null) return;
    const widest = Math.max(...values.map((r) => r.length));
    setAsk({
      title: t('Paste cells · {0} × {1}', values.length, widest),
      message: t('Filled cells to overwrite: {0}', count),
      confirm: t('Insert'),
      danger: false,
      samples: values.slice(0, 4).map((r) => r.slice(0, 4)),
      op,
      back: { row, col, from: input?.selectionStart ?? 0, to: input?.selectionEnd ?? 0 },
    });
  };

  const closeAsk = () => {
    const back = ask?.back;
    setAsk(null);
    // Back in the cell as it was: its text is untouched, its selection put back.
    if (back) focusCell(back.row, back.col, { from: back.from, to: back.to });
  };

  const applyFocus = () => {
    const p = pending.current;
    if (!p || p.raw !== shown.current) return;
    const input = root.current?.querySelector<HTMLInputElement>(`[data-table-input="${p.row}:${p.col}"]`);
    if (!input) return;
    pending.current = null;
    input.focus();
    if (p.range) input.setSelectionRange(p.range.from, p.range.to);
    else input.select();
  };

  const focusCell = (row: number, col: number, range?: { from: number; to: number }) => {
    pending.current = { row, col, raw: written.current, range };
    // Without a write nothing renders again; with one, the effect below places the focus.
    requestAnimationFrame(applyFocus);
  };

  useLayoutEffect(() => {
    written.current = raw;
    applyFocus();
  });

  // The cell being edited: its input shows the visible text, its tracker keeps the marks.
  const draft = useRef<{ input: HTMLInputElement; tracker: CellTracker } | null>(null);
  const begin = (input: HTMLInputElement, value: string) => {
    if (draft.current?.input !== input) draft.current = { input, tracker: new CellTracker(value) };
  };
  const track = (input: HTMLInputElement) => {
    if (draft.current?.input === input) draft.current.tracker.input(input.value, input.selectionEnd ?? input.value.length);
  };

  const commit = (row: number, col: number, input: HTMLInputElement) => {
    const old = rows[row]?.cells[col]?.value ?? '';
    // Without an edit begun here (no focus came first) the input still reads the value's text.
    const tracker = draft.current?.input === input ? draft.current.tracker : new CellTracker(old);
    // A change no input event told of (a script's) is placed as one change at the caret.
    tracker.input(input.value, input.selectionEnd ?? input.value.length);
    const value = tracker.source;
    if (value === old) return true;
    return write({ type: 'write', at: { row, col }, values: [[value]] });
  };

  const bodyRows = rows.map((r, k) => ({ r, k })).filter(({ k }) => k !== 1);
  const nextRow = (row: number) => (row === 0 ? 2 : row + 1);
  const prevRow = (row: number) => (row === 2 ? 0 : row - 1);

  const onKey = (e: React.KeyboardEvent<HTMLInputElement>, row: number, col: number) => {
    const input = e.currentTarget;
    // Keys of an input method's composition (its Enter confirms the text) are the method's.
    if (e.nativeEvent.isComposing || e.keyCode === 229) return;
    if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
      e.preventDefault();
      e.stopPropagation();
      const r = input.getBoundingClientRect();
      openMenu(r.left, r.bottom, input);
      return;
    }
    if (e.key === 'Escape') {
      const d = draft.current;
      input.value = d?.input === input ? d.tracker.initial : input.value;
      draft.current = null;
      setEditing(null);
      input.blur();
      e.preventDefault();
    } else if (e.key === 'Enter') {
      e.preventDefault();
      if (!commit(row, col, input)) return;
      const below = nextRow(row);
      if (below >= rows.length) write({ type: 'insertRow', row: rows.length });
      focusCell(below, col);
    } else if (e.key === 'Tab') {
      e.preventDefault();
      if (!commit(row, col, input)) return;
      if (e.shiftKey) {
        if (col > 0) focusCell(row, col - 1);
        else if (row > 0) focusCell(prevRow(row), columns - 1);
      } else if (col + 1 < columns) focusCell(row, col + 1);
      else if (nextRow(row) < rows.length) focusCell(nextRow(row), 0);
    }
    e.stopPropagation();
  };

  const columnItems = (col: number) => {
    const align = alignment(rows, col);
    const aligned = (a: Align, label: string) => (
      <button type="button" role="menuitemradio" aria-checked={align === a} onClick={() => write({ type: 'align', col, align: a })}>
        {t(label)}
      </button>
    );
    return (
          <>
            <button type="button" onClick={() => write({ type: 'insertColumn', col })}>{t('Insert left')}</button>
            <button type="button" onClick={() => write({ type: 'insertColumn', col: col + 1 })}>{t('Insert right')}</button>
            <button type="button" disabled={col === 0} onClick={() => write({ type: 'moveColumn', col, to: col - 1 })}>{t('Move left')}</button>
            <button type="button" disabled={col === columns - 1} onClick={() => write({ type: 'moveColumn', col, to: col + 1 })}>{t('Move right')}</button>
            {aligned('left', 'Align left')}
            {aligned('center', 'Center')}
            {aligned('right', 'Align right')}
            <button
              type="button"
              className="danger"
              disabled={columns <= 2}
              title={columns <= 2 ? t('At least two columns') : undefined}
              onClick={() => remove({ type: 'deleteColumn', col }, col + 1)}
            >
              {t('Delete column')}
            </button>
          </>
    );
  };

  const columnMenu = (col: number) => (
    <MenuButton label={t('Column {0}', col + 1)} icon={Ellipsis} size="sm" className="table-column-menu">
      {() => columnItems(col)}
    </MenuButton>
  );

  const rowItems = (k: number) => {
    const n = k - 1;
    return (
          <>
            <button type="button" onClick={() => write({ type: 'insertRow', row: k })}>{t('Insert above')}</button>
            <button type="button" onClick={() => write({ type: 'insertRow', row: k + 1 })}>{t('Insert below')}</button>
            <button type="button" disabled={k === 2} onClick={() => write({ type: 'moveRow', row: k, to: k - 1 })}>{t('Move up')}</button>
            <button type="button" disabled={k === rows.length - 1} onClick={() => write({ type: 'moveRow', row: k, to: k + 1 })}>{t('Move down')}</button>
            <button type="button" className="danger" onClick={() => remove({ type: 'deleteRow', row: k }, n)}>{t('Delete row')}</button>
          </>
    );
  };

  const rowMenu = (k: number) => (
    <MenuButton label={t('Row {0}', k - 1)} icon={EllipsisVertical} size="sm" className="table-row-menu">
      {() => rowItems(k)}
    </MenuButton>
  );

  // ---- the table's context menu: the clipboard on the cell, and its row and column actions ----

  const [menu, setMenu] = useState<{ x: number; y: number; row: number; col: number; sub: 'row' | 'col' | null; snap: Snapshot | null } | null>(null);

  /** What a clipboard command was asked on: it must still stand when the command acts. */
  interface Snapshot {
    input: HTMLInputElement;
    value: string;
    from: number;
    to: number;
    revision: number;
  }
  const snapshot = (input: HTMLInputElement | null): Snapshot | null =>
    input && document.activeElement === input ? { input, value: input.value, from: input.selectionStart ?? 0, to: input.selectionEnd ?? 0, revision: doc.revision } : null;
  const stands = (s: Snapshot) =>
    document.activeElement === s.input && s.input.isConnected && s.input.value === s.value && s.input.selectionStart === s.from && s.input.selectionEnd === s.to && doc.revision === s.revision;

  const openMenu = (x: number, y: number, target: Element | null) => {
    const at = target?.closest('[data-row]') as HTMLElement | null;
    if (!at) return;
    const row = Number(at.dataset.row);
    const col = Number(at.dataset.col);
    setMenu({ x, y, row, col, sub: null, snap: readOnly ? null : snapshot(at.querySelector('input')) });
  };

  const clip = async (command: 'copy' | 'cut' | 'paste' | 'selectAll') => {
    const m = menu;
    setMenu(null);
    if (!m) return;
    const s = m.snap;
    if (command === 'selectAll') {
      const input = s?.input ?? root.current?.querySelector<HTMLInputElement>(`[data-table-input="${m.row}:${m.col}"]`);
      input?.focus();
      input?.select();
      return;
    }
    if (command === 'copy') {
      const text = s ? (s.from === s.to ? s.value : s.value.slice(s.from, s.to)) : (rows[m.row]?.cells[m.col]?.value ?? '');
      await navigator.clipboard.writeText(text).catch(() => report('clipboard_write'));
      return;
    }
    if (!s) return;
    s.input.focus();
    s.input.setSelectionRange(s.from, s.to);
    if (command === 'cut') {
      try {
        await navigator.clipboard.writeText(s.value.slice(s.from, s.to));
      } catch {
        report('clipboard_write');
        return;
      }
      if (!stands(s)) return report('stale_edit');
      s.input.setRangeText('', s.from, s.to, 'end');
      track(s.input);
      return;
    }
    let text: string;
    try {
      text = await readClipboardText();
    } catch {
      report('clipboard_read');
      return;
    }
    if (!stands(s)) return report('stale_edit');
    if (/[\t\n]/.test(text)) paste(m.row, m.col, text, s.input);
    else {
      s.input.setRangeText(text, s.from, s.to, 'end');
      track(s.input);
    }
  };

  const contextMenu = () => {
    if (!menu) return null;
    const editingCell = menu.snap !== null;
    const label = (text: string) => t(text);
    return (
      <div
        className="table-menu popover"
        role="menu"
        aria-label={t('Table')}
        style={{ position: 'fixed', left: menu.x, top: menu.y }}
        // A row or column action taken from here closes the menu after it ran.
        onClick={(e) => {
          if (menu.sub && (e.target as Element).closest('button')) setMenu(null);
        }}
        onKeyDown={(e) => {
          if (e.key === 'Escape') {
            e.preventDefault();
            setMenu(null);
            menu.snap?.input.focus();
          }
        }}
      >
        {menu.sub === 'row' ? (
          rowItems(menu.row)
        ) : menu.sub === 'col' ? (
          columnItems(menu.col)
        ) : (
          <>
            <button type="button" role="menuitem" autoFocus onClick={() => void clip('copy')}>
              {label(editingCell && menu.snap!.from !== menu.snap!.to ? 'Copy' : 'Copy cell')}
            </button>
            {editingCell ? <button type="button" role="menuitem" onClick={() => void clip('cut')}>{label('Cut')}</button> : null}
            {editingCell ? <button type="button" role="menuitem" onClick={() => void clip('paste')}>{label('Paste')}</button> : null}
            <button type="button" role="menuitem" onClick={() => void clip('selectAll')}>{label('Select all')}</button>
            {editingCell && menu.row >= 2 ? (
              <button type="button" role="menuitem" onClick={() => setMenu({ ...menu, sub: 'row' })}>{t('Row {0}', menu.row - 1)}</button>
            ) : null}
            {editingCell ? (
              <button type="button" role="menuitem" onClick={() => setMenu({ ...menu, sub: 'col' })}>{t('Column {0}', menu.col + 1)}</button>
            ) : null}
          </>
        )}
      </div>
    );
  };

  // A press outside the open context menu closes it.
  useEffect(() => {
    if (!menu) return;
    const press = (e: PointerEvent) => {
      if (!(e.target as Element).closest?.('.table-menu')) setMenu(null);
    };
    window.addEventListener('pointerdown', press, true);
    return () => window.removeEventListener('pointerdown', press, true);
  }, [menu]);

  const cell = (row: number, col: number, header: boolean) => {
    const value = rows[row]?.cells[col]?.value ?? '';
    const key = `${row}:${col}`;
    const Tag = header ? 'th' : 'td';
    return (
      <Tag key={col} style={{ textAlign: alignment(rows, col) }}>
        <div className="table-value" data-row={row} data-col={col}>
          {editing === key ? null : <Preview value={value} />}
          {header && !readOnly ? columnMenu(col) : null}
          {readOnly ? null : (
            <input
              data-table-input={key}
              aria-label={t('Table {0} : {1}', row === 0 ? 1 : row, col + 1)}
              defaultValue={visible(value)}
              key={raw}
              onFocus={(e) => {
                begin(e.currentTarget, value);
                setEditing(key);
              }}
              onInput={(e) => track(e.currentTarget)}
              onBlur={(e) => {
                // Into the table's own context menu the cell stays in edit.
                if ((e.relatedTarget as Element | null)?.closest?.('.table-menu')) return;
                const input = e.currentTarget;
                setEditing(null);
                commit(row, col, input);
                if (draft.current?.input === input) draft.current = null;
              }}
              onKeyDown={(e) => onKey(e, row, col)}
              onPaste={(e) => {
                const text = e.clipboardData.getData('text/plain');
                if (!/[\t\n]/.test(text)) return;
                e.preventDefault();
                paste(row, col, text, e.currentTarget);
              }}
            />
          )}
        </div>
      </Tag>
    );
  };

  return (
    <div
      className="md-table"
      ref={root}
      contentEditable={false}
      onContextMenu={(e) => {
        e.preventDefault();
        openMenu(e.clientX, e.clientY, e.target as Element);
      }}
      onKeyDown={(e) => {
        if (e.key === 'ContextMenu' || (e.key === 'F10' && e.shiftKey)) {
          e.preventDefault();
          const r = (e.target as Element).getBoundingClientRect();
          openMenu(r.left, r.bottom, e.target as Element);
        }
      }}
    >
      <div className="table-scroll">
        <table aria-label={t('Table')} style={{ minWidth: `${columns * 10 + (readOnly ? 0 : 3)}rem` }}>
          <thead>
            <tr>
              {readOnly ? null : <th className="table-tool" aria-label={t('Row actions')} />}
              {Array.from({ length: columns }, (_, c) => cell(0, c, true))}
            </tr>
          </thead>
          <tbody>
            {bodyRows.slice(1).map(({ k }) => (
              <tr key={k}>
                {readOnly ? null : (
                  <td className="table-tool">{rowMenu(k)}</td>
                )}
                {Array.from({ length: columns }, (_, c) => cell(k, c, false))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
      {readOnly ? null : (
        <div className="table-actions">
          <button type="button" onClick={() => write({ type: 'insertRow', row: rows.length })}>
            {t('Add row')}
          </button>
          <button type="button" onClick={() => write({ type: 'insertColumn', col: columns })}>
            {t('Add column')}
          </button>
        </div>
      )}
      {contextMenu()}
      {ask ? (
        <Confirm
          title={ask.title}
          message={ask.message}
          confirmText={ask.confirm}
          danger={ask.danger}
          onClose={closeAsk}
          onSubmit={() => void write(ask.op)}
        >
          {ask.samples ? (
            <table className="table-samples">
              <tbody>
                {ask.samples.map((r, i) => (
                  <tr key={i}>
                    {r.map((v, j) => (
                      <td key={j}>{v === '' ? '—' : v}</td>
                    ))}
                  </tr>
                ))}
              </tbody>
            </table>
          ) : null}
        </Confirm>
      ) : null}
    </div>
  );
}
