// The text format bar: the selection bar's and the context menu's formats, shared with the source
// editor and the phone's tools. Pressing a button never takes the editor's selection.

import { useEffect, useRef, useState } from 'react';
import { palette } from '../../workspace/document/inline';
import { useLocale } from '../../shell/appearance/provider';
import { editorText } from './messages';
import { say, type Translate } from './text';

export interface FormatMenuProps {
  /** Called with a format name (`bold`, `color:red`, `background:default`, `clear`…). */
  format(name: string): void;
  active: readonly string[];
  compact?: boolean;
  context?: boolean;
  narrow?: boolean;
  minimal?: boolean;
  link?: () => void;
  comment?: () => void;
  onBoard?: () => void;
  more?: () => void;
  undo?: () => void;
  t?: Translate;
}

export const colourNames: Record<string, string> = {
  gray: 'Gray',
  brown: 'Brown',
  orange: 'Orange',
  yellow: 'Yellow',
  green: 'Green',
  teal: 'Teal',
  blue: 'Blue',
  purple: 'Purple',
  pink: 'Pink',
  red: 'Red',
};

const keyed: Record<string, [label: string, key: string | null, glyph: string]> = {
  bold: ['Bold', 'B', 'B'],
  italic: ['Italic', 'I', 'I'],
  underline: ['Underline', 'U', 'U'],
  strike: ['Strikethrough', 'Shift+S', 'S'],
  inlineCode: ['Inline code', 'E', '</>'],
  highlight: ['Highlight', 'Shift+H', 'H'],
  clear: ['Clear formatting', '\\', '⌫'],
  superscript: ['Superscript', null, 'x²'],
  subscript: ['Subscript', null, 'x₂'],
};

function Press(props: React.ButtonHTMLAttributes<HTMLButtonElement> & { pressed?: boolean }) {
  const { pressed, ...rest } = props;
  return <button type="button" aria-pressed={pressed} {...rest} onMouseDown={(e) => e.preventDefault()} />;
}

const enabled = (root: Element) => [...root.querySelectorAll<HTMLButtonElement>('button:not([disabled])')];

/** How many of a grid's buttons stand on its first row, as the layout puts them. */
function rowLength(buttons: readonly HTMLElement[]): number {
  const top = buttons[0]!.getBoundingClientRect().top;
  let n = 1;
  while (n < buttons.length && Math.abs(buttons[n]!.getBoundingClientRect().top - top) < 2) n++;
  return n;
}

/** Up and Down inside a swatch grid or the context grid: one row at a time. Past the grid's
 * edge the focus goes to the neighbouring grid of the panel, or in a context menu to the menu's
 * neighbouring button. Whether it moved. */
function moveByRow(e: React.KeyboardEvent<HTMLElement>, root: HTMLElement, current: HTMLButtonElement): boolean {
  const grid = current.closest('.swatches, .format-grid');
  if (!grid || !root.contains(grid) || (e.key !== 'ArrowUp' && e.key !== 'ArrowDown')) return false;
  const down = e.key === 'ArrowDown';
  const cells = enabled(grid);
  const cols = rowLength(cells);
  const k = cells.indexOf(current);
  const next = k + (down ? cols : -cols);
  if (next >= 0 && next < cells.length) {
    cells[next]!.focus();
    return true;
  }
  const col = k % cols;
  if (grid.classList.contains('swatches')) {
    const grids = [...root.querySelectorAll('.swatches')];
    const other = grids[grids.indexOf(grid) + (down ? 1 : -1)];
    if (other) {
      const them = enabled(other);
      const n = rowLength(them);
      const start = down ? 0 : Math.floor((them.length - 1) / n) * n;
      them[Math.min(them.length - 1, start + col)]?.focus();
    }
    return true;
  }
  const menu = grid.closest('[role="menu"]');
  if (!menu) return true;
  const all = enabled(menu);
  const outside = down ? all.slice(all.indexOf(cells.at(-1)!) + 1) : all.slice(0, all.indexOf(cells[0]!)).reverse();
  outside[0]?.focus();
  return true;
}

/** Arrow keys, Home and End move the focus between the buttons of one list, wrapping. */
function moveFocus(e: React.KeyboardEvent<HTMLElement>, root: HTMLElement | null): void {
  if (!root || e.ctrlKey || e.altKey || e.metaKey) return;
  const buttons = enabled(root).filter((b) => b.closest('[data-focus-list]') === root);
  const k = buttons.indexOf(document.activeElement as HTMLButtonElement);
  const n = buttons.length;
  if (n === 0) return;
  if (k >= 0 && moveByRow(e, root, buttons[k]!)) {
    e.preventDefault();
    e.stopPropagation();
    return;
  }
  const next: Record<string, number> = {
    ArrowLeft: (k - 1 + n) % n,
    ArrowUp: (k - 1 + n) % n,
    ArrowRight: (k + 1) % n,
    ArrowDown: (k + 1) % n,
    Home: 0,
    End: n - 1,
  };
  if (!(e.key in next)) return;
  e.preventDefault();
  e.stopPropagation();
  buttons[next[e.key]!]!.focus();
}

export function FormatMenu(props: FormatMenuProps) {
  const { format, active, compact = false, context = false, narrow = false, minimal = false } = props;
  const locale = useLocale();
  const t = props.t ?? (locale ? editorText(locale) : say);
  const [open, setOpen] = useState<'colours' | 'more' | null>(null);
  const root = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const opener = useRef<HTMLButtonElement | null>(null);

  // A pointer press outside an open disclosure closes it.
  useEffect(() => {
    if (!open) return;
    const press = (e: PointerEvent) => {
      if (!panel.current?.contains(e.target as Node) && !opener.current?.contains(e.target as Node)) setOpen(null);
    };
    window.addEventListener('pointerdown', press, true);
    return () => window.removeEventListener('pointerdown', press, true);
  }, [open]);

  // Phone layouts keep the bar above the keyboard through the visual viewport's height.
  useEffect(() => {
    const style = document.documentElement.style;
    const set = () => style.setProperty('--format-height', `${window.visualViewport?.height ?? window.innerHeight}px`);
    set();
    window.visualViewport?.addEventListener('resize', set);
    return () => {
      window.visualViewport?.removeEventListener('resize', set);
      style.removeProperty('--format-height');
    };
  }, []);

  const item = (name: string) => {
    const [label, key, glyph] = keyed[name]!;
    return (
      <Press
        key={name}
        className={`format-${name}`}
        title={key ? `${t(label)} · Ctrl+${key}` : t(label)}
        aria-label={t(label)}
        aria-keyshortcuts={key ? `Control+${key === '\\' ? 'Backslash' : key}` : undefined}
        pressed={name === 'clear' ? undefined : active.includes(name)}
        onClick={() => format(name)}
      >
        {glyph}
      </Press>
    );
  };
  const action = (name: string, label: string, run: (() => void) | undefined, glyph: string) =>
    run ? (
      <Press key={name} className={`format-${name}`} title={t(label)} aria-label={t(label)} onClick={run}>
        {glyph}
      </Press>
    ) : null;

  const colour = active.find((f) => f.startsWith('color:'))?.slice(6);
  const background = active.find((f) => f.startsWith('background:'))?.slice(11);
  const moreMarked =
    active.includes('superscript') ||
    active.includes('subscript') ||
    (compact && (active.includes('strike') || active.includes('inlineCode'))) ||
    (minimal && active.includes('underline')) ||
    (narrow && active.includes('highlight'));

  const disclosure = (which: 'colours' | 'more', label: string, marked: boolean, body: React.ReactNode) => (
    <Press
      key={which}
      className={which === 'colours' ? 'format-colours' : 'format-more'}
      title={t(label)}
      aria-label={t(label)}
      aria-expanded={open === which}
      data-marked={marked ? 'true' : undefined}
      onClick={(e) => {
        opener.current = e.currentTarget;
        setOpen(open === which ? null : which);
      }}
    >
      {body}
    </Press>
  );
  const colours = disclosure(
    'colours',
    'Text and background colors',
    colour !== undefined || background !== undefined,
    <span className="format-sample" data-color={colour} data-background={background}>
      A
    </span>,
  );
  const more = disclosure('more', 'More formatting', moreMarked, '⋯');

  const groups: React.ReactNode = context ? (
    <div className="format-grid" data-focus-list onKeyDown={(e) => moveFocus(e, e.currentTarget)}>
      {colours}
      {item('bold')}
      {item('italic')}
      {minimal ? null : item('underline')}
      {item('clear')}
      {action('link', 'Link', props.link, '🔗')}
      {item('strike')}
      {item('inlineCode')}
      {item('highlight')}
      {more}
    </div>
  ) : (
    <div className="format-groups" data-focus-list onKeyDown={(e) => moveFocus(e, e.currentTarget)}>
      <div className="format-group">
        {item('bold')}
        {item('italic')}
        {minimal ? null : item('underline')}
        {compact ? null : item('strike')}
        {compact ? null : item('inlineCode')}
      </div>
      <div className="format-group">
        {colours}
        {narrow ? null : item('highlight')}
      </div>
      <div className="format-group">
        {compact ? null : action('link', 'Link', props.link, '🔗')}
        {compact ? null : action('comment', 'Comment', props.comment, '💬')}
        {compact ? null : action('onBoard', 'Add to board', props.onBoard, '▦')}
        {more}
      </div>
    </div>
  );

  const swatches = (kind: 'color' | 'background') => {
    const name = kind === 'color' ? 'Text color' : 'Background color';
    const current = kind === 'color' ? colour : background;
    return (
      <div className="swatches" role="group" aria-label={t(name)}>
        <span className="swatches-heading">{t(name)}</span>
        <Press className="swatch-default" onClick={() => format(`${kind}:default`)}>
          {t(kind === 'color' ? 'Default' : 'None')}
        </Press>
        {palette.map((c) => (
          <Press
            key={c}
            className="swatch"
            data-color={c}
            title={`${t(name)}: ${t(colourNames[c]!)}`}
            aria-label={`${t(name)}: ${t(colourNames[c]!)}`}
            pressed={current === c}
            onClick={() => format(`${kind}:${c}`)}
          >
            {current === c ? '✓' : null}
          </Press>
        ))}
      </div>
    );
  };

  const moreItems = (
    <>
      {compact && props.undo ? action('undo', 'Undo', props.undo, '↶') : null}
      {minimal ? item('underline') : null}
      {narrow ? item('highlight') : null}
      {compact && !context ? item('strike') : null}
      {compact && !context ? item('inlineCode') : null}
      {item('superscript')}
      {item('subscript')}
      {context ? null : item('clear')}
      {compact || context ? action('link', 'Link', props.link, '🔗') : null}
      {compact || context ? action('comment', 'Comment', props.comment, '💬') : null}
      {compact || context ? action('onBoard', 'Add to board', props.onBoard, '▦') : null}
      {action('more', compact ? 'Block actions' : 'More', props.more, '⋮')}
    </>
  );

  return (
    <div
      className="format-bar"
      ref={root}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && open) {
          e.preventDefault();
          e.stopPropagation();
          setOpen(null);
          opener.current?.focus();
        }
      }}
    >
      {groups}
      {open ? (
        <div className={open === 'colours' ? 'format-colours-panel' : 'format-more-panel'} ref={panel} data-focus-list onKeyDown={(e) => moveFocus(e, e.currentTarget)}>
          {open === 'colours' ? (
            <>
              {swatches('color')}
              {swatches('background')}
            </>
          ) : (
            moreItems
          )}
        </div>
      ) : null}
    </div>
  );
}
