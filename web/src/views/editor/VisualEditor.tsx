// The block editor as a React component: the controller's view, its menus and its portals.

import { forwardRef, memo, useCallback, useEffect, useImperativeHandle, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';
import {
  Code,
  Database,
  FilePlus,
  FileSymlink,
  FileText,
  Heading1,
  Heading2,
  Heading3,
  Heading4,
  Heading5,
  Heading6,
  Image,
  Info,
  List,
  ListChecks,
  ListCollapse,
  ListOrdered,
  ListTree,
  Minus,
  Paperclip,
  Quote,
  SquareKanban,
  Table,
  Type,
  type LucideIcon,
} from 'lucide-react';
import type { BlockKind } from '../../workspace/document/blocks';
import { blockTitle, palette } from '../../workspace/document/inline';
import type { PageDoc } from '../../workspace/document/pagedoc';
import { BlockEditor, type EditorProps, type Portal, type Suggestion } from './BlockEditor';
import { kindItems, kindTitles, type InsertKind, type Menu, type Rect } from './menus';
import { isInlineKind, isRichKind } from './schema';
import { activeFormats } from './format';
import { calloutType } from './rowview';
import { decodeSummary, type Place } from './structure';
import { editorText } from './messages';
import { say, type Translate } from './text';
import { useLocale } from '../../shell/appearance/provider';
import { useAnchoredPlacement } from '../../shell/ui/popover';
import { TableEditor } from './table/TableEditor';
import { colourNames, FormatMenu } from './FormatMenu';
import { outlineEntries } from './outline';
import { keepEditor, takeEditor } from './kept';
import { warmLater } from './warm';
import { iconPaths } from './icons';
import './editor.css';

export interface VisualEditorHandle {
  editor: BlockEditor | null;
  focus(): void;
  format(name: string): void;
}

export interface VisualEditorProps extends EditorProps {
  /** Asked as the editor goes: whether to keep it alive for its page's next showing. */
  keep?: () => boolean;
  t?: Translate;
  /** What the host shows right after the title block (the page fields and contents). */
  afterTitle?: React.ReactNode;
}

function place(point: Rect, below = true): React.CSSProperties {
  const left = Math.max(8, Math.min(point.left, window.innerWidth - 280));
  return below ? { left, top: point.bottom + 6 } : { left, top: Math.max(8, point.top - 46) };
}


const kindIcons: Record<string, LucideIcon> = {
  paragraph: Type,
  h1: Heading1,
  h2: Heading2,
  h3: Heading3,
  h4: Heading4,
  h5: Heading5,
  h6: Heading6,
  bullet: List,
  number: ListOrdered,
  check: ListChecks,
  quote: Quote,
  note: Info,
  toggle: ListCollapse,
  code: Code,
  table: Table,
  rule: Minus,
  image: Image,
  attachment: Paperclip,
  linkPage: FileSymlink,
  embed: SquareKanban,
  collectionEmbed: Database,
  nested: FilePlus,
  inlineOutline: ListTree,
};

function KindIcon({ kind }: { kind: string }) {
  const Icon = kindIcons[kind] ?? FileText;
  return <Icon className="menu-icon" size={16} aria-hidden="true" />;
}

/** One of the row controls' line icons, for the menus. */
function LineIcon({ name }: { name: string }) {
  return (
    <svg className="menu-icon" viewBox="0 0 24 24" width={16} height={16} fill="none" stroke="currentColor" strokeWidth={2} strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
      <path d={iconPaths[name]} />
    </svg>
  );
}

/** Buttons that never take the editor's selection away. */
function Button(props: React.ButtonHTMLAttributes<HTMLButtonElement> & { pressed?: boolean }) {
  const { pressed, ...rest } = props;
  return <button type="button" aria-pressed={pressed} {...rest} onMouseDown={(e) => e.preventDefault()} />;
}

const BAR_HEIGHT = 46;

/** The selection bar's place: centred above the selection, or below it where above would cover
 * the page title while the selection is under it. */
function barPlace(editor: BlockEditor, point: Rect): React.CSSProperties {
  const centre = Math.max(160, Math.min((point.left + point.right) / 2, window.innerWidth - 160));
  let top = point.top - BAR_HEIGHT;
  const title = editor.view.dom.querySelector('.block.page-heading')?.getBoundingClientRect();
  if (title && point.top >= title.bottom && top < title.bottom) top = point.bottom + 6;
  return { left: centre, top: Math.max(8, top), transform: 'translateX(-50%)' };
}

/** The selection bar: the format bar above the selection, with the editor's own actions. */
function SelectionBar({ editor, t, point, command }: { editor: BlockEditor; t: Translate; point: Rect; command?: (name: string, id: string) => void }) {
  const [active, setActive] = useState<string[]>([]);
  useEffect(() => editor.watchFormats(setActive), [editor]);
  const id = editor.current() ?? '';
  return (
    <div className="format-menu" role="toolbar" aria-label={t('Blocks and formatting')} style={barPlace(editor, point)}>
      <FormatMenu
        t={t}
        active={active}
        format={(name) => editor.format(name)}
        link={editor.canLink() ? () => editor.openLink() : undefined}
        comment={command && editor.takes('comment') ? () => command('comment', id) : undefined}
        onBoard={command && editor.takes('onBoard') ? () => command('onBoard', id) : undefined}
        more={() => editor.openMenu('context', id, point)}
      />
    </div>
  );
}

/** The menu keys of the palette and the insert menus: a cyclic highlight, the ends, the choice. */
function listKey(e: KeyboardEvent, count: number, set: (f: (h: number) => number) => void, choose: () => void, close: () => void): boolean {
  const ctrl = e.ctrlKey || e.metaKey;
  if (e.key === 'ArrowDown') set((h) => (count ? (h + 1) % count : 0));
  else if (e.key === 'ArrowUp') set((h) => (count ? (h - 1 + count) % count : 0));
  else if (ctrl && e.key === 'Home') set(() => 0);
  else if (ctrl && e.key === 'End') set(() => Math.max(0, count - 1));
  else if ((e.key === 'Enter' || e.key === 'Tab') && count > 0) choose();
  else if (e.key === 'Escape') close();
  else return false;
  return true;
}

/** A highlight that follows the pointer only when it really moves: WebKit also sends a mouse
 * move when the list scrolls under a resting pointer (as the keys scroll it). */
function usePointerHighlight(set: (k: number) => void): (k: number) => (e: React.MouseEvent) => void {
  const last = useRef<{ x: number; y: number } | null>(null);
  return (k) => (e) => {
    const at = last.current;
    last.current = { x: e.screenX, y: e.screenY };
    if (at && at.x === e.screenX && at.y === e.screenY) return;
    set(k);
  };
}

/** Keeps the highlighted item in view; the first one brings the list back to its top. */
function useHighlightInView(list: React.RefObject<HTMLDivElement | null>, highlight: number): void {
  useEffect(() => {
    const el = list.current;
    if (!el) return;
    if (highlight === 0) el.scrollTop = 0;
    else el.querySelector('.menu-item.highlighted')?.scrollIntoView?.({ block: 'nearest' });
  }, [list, highlight]);
}

function KindList({
  editor,
  t,
  menu,
  mode,
  query,
}: {
  editor: BlockEditor;
  t: Translate;
  menu: Menu;
  mode: 'palette' | 'add' | 'change';
  query: string;
}) {
  const [highlight, setHighlight] = useState(0);
  const [search, setSearch] = useState('');
  const block = editor.view ? (menu.id ? editor['props']().doc.block(menu.id) : undefined) : undefined;
  const groups = kindItems(mode === 'palette' ? query : search, t, mode, (block?.text ?? '') !== '', (kind) => editor.offersKind(kind));
  const items = groups.flatMap((g) => g.items);
  const pick = (kind: InsertKind) => editor.choose(kind, menu.id, mode);
  // The insert and change menus hold the focus in their search: closing gives it back to the text.
  const close = () => {
    editor.hideMenu();
    if (mode !== 'palette') editor.view.focus();
  };
  const keys = (e: KeyboardEvent): boolean => listKey(e, items.length, setHighlight, () => items[highlight] && pick(items[highlight]!.kind), close);
  const list = useRef<HTMLDivElement>(null);
  useHighlightInView(list, highlight);
  const hover = usePointerHighlight(setHighlight);
  useLayoutEffect(() => {
    if (mode !== 'palette') return;
    editor.paletteKey = keys;
    return () => {
      if (editor.paletteKey === keys) editor.paletteKey = null;
    };
  });
  useEffect(() => setHighlight(0), [query, search]);
  let n = 0;
  return (
    <div className="kind-menu" role="menu" ref={list} style={place(menu.point)} onKeyDown={(e) => keys(e.nativeEvent) && e.preventDefault()}>
      {mode === 'palette' ? null : (
        <input autoFocus className="kind-search" placeholder={t('Find a block…')} value={search} onChange={(e) => setSearch(e.target.value)} />
      )}
      {items.length === 0 ? <div className="menu-empty">{t('No matches')}</div> : null}
      {groups.map((g, gi) => (
        <div key={gi} className="kind-group">
          {g.heading ? <div className="menu-heading">{g.heading}</div> : null}
          {g.items.map((item) => {
            const k = n++;
            return (
              <Button
                key={item.kind + gi}
                role="menuitem"
                className={k === highlight ? 'menu-item highlighted' : 'menu-item'}
                data-kind={item.kind}
                onMouseMove={hover(k)}
                onClick={() => pick(item.kind)}
              >
                <KindIcon kind={item.kind} />
                <span className="menu-title">{item.title}</span>
                {item.hint ? <span className="menu-hint">{item.hint}</span> : null}
              </Button>
            );
          })}
        </div>
      ))}
    </div>
  );
}

function Suggestions({ editor, t, menu, items: found }: { editor: BlockEditor; t: Translate; menu: Menu; items: Suggestion[] }) {
  const [highlight, setHighlight] = useState(0);
  const create = editor.wikiItem();
  const items: Suggestion[] = create ? [...found, { id: '\u0000create', title: create.title, insert: '' }] : found;
  const choose = (s: Suggestion) => (create && s.id === '\u0000create' ? editor.createSuggestion(create) : editor.selectSuggestion(s));
  const keys = (e: KeyboardEvent): boolean => listKey(e, items.length, setHighlight, () => items[highlight] && choose(items[highlight]!), () => editor.hideMenu());
  const list = useRef<HTMLDivElement>(null);
  useHighlightInView(list, highlight);
  const hover = usePointerHighlight(setHighlight);
  useLayoutEffect(() => {
    editor.paletteKey = keys;
    return () => {
      if (editor.paletteKey === keys) editor.paletteKey = null;
    };
  });
  return (
    <div className="kind-menu suggestions" role="menu" ref={list} style={place(menu.point)}>
      {items.length === 0 ? <div className="menu-empty">{t('No matches')}</div> : null}
      {items.map((s, k) => (
        <Button
          key={s.id}
          role="menuitem"
          className={k === highlight ? 'menu-item highlighted' : 'menu-item'}
          onMouseMove={hover(k)}
          data-create={s.id === '\u0000create' ? 'true' : undefined}
          onClick={() => choose(s)}
        >
          {menu.type === 'palette' && menu.kind === 'page' ? <FileText className="menu-icon" size={16} aria-hidden="true" /> : null}
          <span className="menu-title">{s.title}</span>
          {s.description ? <span className="menu-hint">{s.description}</span> : null}
        </Button>
      ))}
    </div>
  );
}

function LinkDialog({ editor, t, menu }: { editor: BlockEditor; t: Translate; menu: Extract<Menu, { type: 'link' }> }) {
  const [url, setUrl] = useState(menu.target ?? '');
  const [label, setLabel] = useState('');
  const editing = menu.target !== null;
  return (
    <form
      className="link-dialog"
      role="dialog"
      aria-label={t(editing ? 'Edit link' : 'Insert link')}
      style={place(menu.point)}
      onSubmit={(e) => {
        e.preventDefault();
        editor.setLink(url, label);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          editor.hideMenu();
          editor.view.focus();
        }
      }}
    >
      <label>
        {t('Link address')}
        <input name="url" required maxLength={2000} placeholder="https://" autoFocus value={url} onFocus={(e) => e.target.select()} onChange={(e) => setUrl(e.target.value)} />
      </label>
      {menu.from === menu.to && !editing ? (
        <label>
          {t('Link text')}
          <input name="label" maxLength={2000} value={label} onChange={(e) => setLabel(e.target.value)} />
        </label>
      ) : null}
      <div className="dialog-buttons">
        {editing ? (
          <button type="button" onClick={() => editor.unlink()}>
            {t('Remove link')}
          </button>
        ) : null}
        <button type="button" onClick={() => editor.hideMenu()}>
          {t('Cancel')}
        </button>
        <button type="submit">{t(editing ? 'Save' : 'Insert')}</button>
      </div>
    </form>
  );
}

const callouts: [string, string][] = [
  ['note', 'Callout'],
  ['tip', 'Tip'],
  ['important', 'Important'],
  ['warning', 'Warning'],
  ['caution', 'Caution'],
];

function CalloutMenu({ editor, t, menu }: { editor: BlockEditor; t: Translate; menu: Menu }) {
  const block = editor['props']().doc.block(menu.id);
  const current = block ? calloutType(block.prefix) : 'note';
  const keys = useMenuKeys(editor, menu);
  return (
    <div className="block-menu callout-menu" role="menu" aria-label={t('Callout type')} style={place(menu.point)} {...keys}>
      {callouts.map(([type, label]) => (
        <Button key={type} role="menuitemradio" aria-checked={type === current} className={type === current ? 'menu-item active' : 'menu-item'} data-callout={type} onClick={() => editor.setField(menu.id, 'callout', type)}>
          <LineIcon name={type} />
          <span className="menu-title">{t(label)}</span>
        </Button>
      ))}
    </div>
  );
}

/** The one-field dialogs of a code block's language and a toggle's section title. */
function FieldDialog({ editor, t, menu }: { editor: BlockEditor; t: Translate; menu: Menu }) {
  const block = editor['props']().doc.block(menu.id);
  const language = menu.type === 'language';
  const initial = !block
    ? ''
    : language
      ? (/^[ \t]*(?:`{3,}|~{3,})([^\r\n]*)/.exec(block.prefix)?.[1] ?? '').trim()
      : decodeSummary(/<summary>([\s\S]*?)<\/summary>/i.exec(block.prefix)?.[1] ?? '');
  const [value, setValue] = useState(initial);
  const close = () => {
    editor.hideMenu();
    editor.view.focus();
  };
  return (
    <form
      className="field-dialog"
      role="dialog"
      aria-label={t(language ? 'Code language' : 'Section title')}
      style={place(menu.point)}
      onSubmit={(e) => {
        e.preventDefault();
        editor.setField(menu.id, language ? 'language' : 'summary', value);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Escape') {
          e.preventDefault();
          close();
        }
      }}
    >
      <label>
        {t(language ? 'Language' : 'Toggle section')}
        <input name="value" autoFocus maxLength={language ? 48 : 500} value={value} onFocus={(e) => e.target.select()} onChange={(e) => setValue(e.target.value)} />
      </label>
      <div className="dialog-buttons">
        <button type="button" onClick={close}>
          {t('Cancel')}
        </button>
        <button type="submit">{t('Save')}</button>
      </div>
    </form>
  );
}

function CaseMenu({ editor, t, menu }: { editor: BlockEditor; t: Translate; menu: Menu }) {
  const keys = useMenuKeys(editor, menu);
  return (
    <div className="block-menu case-menu" role="menu" aria-label={t('Change case')} style={place(menu.point)} {...keys}>
      <Button role="menuitem" className="menu-item" data-case="sentence" onClick={() => editor.changeCase('sentence')}>{t('Sentence case')}</Button>
      <Button role="menuitem" className="menu-item" data-case="lower" onClick={() => editor.changeCase('lower')}>{t('lowercase')}</Button>
      <Button role="menuitem" className="menu-item" data-case="upper" onClick={() => editor.changeCase('upper')}>{t('UPPERCASE')}</Button>
    </div>
  );
}

function MoveDialog({ editor, t, menu }: { editor: BlockEditor; t: Translate; menu: Menu }) {
  const page = editor['props']().doc;
  const [where, setWhere] = useState<Place>('after');
  const [search, setSearch] = useState('');
  const q = search.toLowerCase();
  const targets = page.blocks
    .map((b, k) => ({ b, k }))
    .filter(({ b }) => b.id !== menu.id && b.kind !== 'frontmatter' && b.raw.toLowerCase().includes(q));
  return (
    <div className="move-dialog" role="dialog" aria-label={t('Move to block')} style={place(menu.point)} onKeyDown={(e) => {
        if (e.key !== 'Escape') return;
        editor.hideMenu();
        editor.view.focus();
      }}
    >
      <label>
        {t('Move')}
        <select name="place" value={where} onChange={(e) => setWhere(e.target.value as Place)}>
          <option value="before">{t('Above')}</option>
          <option value="after">{t('Below')}</option>
          <option value="left">{t('Move to left column')}</option>
          <option value="right">{t('Move to right column')}</option>
        </select>
      </label>
      <input className="kind-search" name="search" autoFocus placeholder={t('Find a block…')} value={search} onChange={(e) => setSearch(e.target.value)} />
      <div className="move-targets" role="listbox">
        {targets.length === 0 ? <div className="menu-empty">{t('No matches')}</div> : null}
        {targets.map(({ b, k }) => (
          <Button key={b.id} role="option" className="menu-item" data-kind={b.kind} data-target={b.id} onClick={() => editor.moveTo(menu.id, b.id, where)}>
            <KindIcon kind={b.kind} />
            <span className="menu-title">{blockTitle(b).trim() || t('Line {0}', k + 1)}</span>
          </Button>
        ))}
      </div>
    </div>
  );
}

function BlockMenu({ editor, t, menu, readOnly }: { editor: BlockEditor; t: Translate; menu: Menu; readOnly: boolean }) {
  const page = editor['props']().doc;
  const block = page.block(menu.id);
  const [sub, setSub] = useState<'change' | 'tint' | null>(null);
  const keys = useMenuKeys(editor, menu);
  if (!block) return null;
  const act = (action: string) => editor.blockAction(menu.id, action);
  const item = (action: string, label: string, danger = false) => (
    <Button key={action} role="menuitem" className={danger ? 'menu-item danger' : 'menu-item'} data-action-name={action} onClick={() => act(action)}>
      {t(label)}
    </Button>
  );
  const listKind = ['check', 'number', 'bullet'].includes(block.kind);
  // The host's own actions show only when a host takes them.
  const hosted = editor['props']().command !== undefined;
  const task = editor['props']().describe?.(menu.id)?.task;
  if (sub === 'change') return <KindList editor={editor} t={t} menu={menu} mode="change" query="" />;
  if (sub === 'tint') {
    return (
      <div className="block-menu" role="menu" style={place(menu.point)} onKeyDown={keys.onKeyDown} ref={(el) => {
          if (el && 'keyboard' in menu && menu.keyboard && !el.contains(document.activeElement)) el.querySelector('button')?.focus();
        }}
      >
        <Button className="menu-item" onClick={() => editor.act(() => page.compose(new Map(editor.menuGroup(menu.id).map((id) => [id, { tint: undefined }]))))}>
          {t('No color')}
        </Button>
        {palette.map((c) => (
          <Button
            key={c}
            className="menu-item"
            data-color={c}
            pressed={page.meta(menu.id).tint === c}
            onClick={() => editor.act(() => page.compose(new Map(editor.menuGroup(menu.id).map((id) => [id, { tint: c }]))))}
          >
            <span className="tint-sample" data-color={c} aria-hidden="true" />
            <span className="menu-title">{t(colourNames[c]!)}</span>
            {page.meta(menu.id).tint === c ? <span className="menu-hint">✓</span> : null}
          </Button>
        ))}
      </div>
    );
  }
  return (
    <div className="block-menu" role="menu" aria-label={t('Block actions')} style={place(menu.point)} {...keys}>
      {editor.takes('onBoard') && !readOnly ? item('onBoard', 'Add to board') : null}
      {editor.takes('openTask') && task ? item('openTask', 'Open card') : null}
      {editor.takes('comment') ? item('comment', 'Comment') : null}
      {hosted ? item('linkToBlock', 'Copy block link') : null}
      {readOnly ? null : (
        <>
          {hosted ? <hr /> : null}
          {isInlineKind(block.kind) ? (
            <Button role="menuitem" className="menu-item" onClick={() => setSub('change')}>
              {t('Turn into')}
            </Button>
          ) : null}
          <Button role="menuitem" className="menu-item" onClick={() => setSub('tint')}>
            {t('Block color')}
          </Button>
          {item('selectBlock', 'Select block')}
          {item('duplicate', 'Duplicate')}
          {block.kind !== 'frontmatter' ? item('insertAbove', 'Insert above') : null}
          {item('insertBelow', 'Insert below')}
          <hr />
          {item('moveUp', 'Move up')}
          {item('moveDown', 'Move down')}
          <Button role="menuitem" className="menu-item" data-action-name="moveTo" onClick={() => editor.openMenu('move', menu.id, menu.point)}>
            {t('Move to block')}
          </Button>
          {hosted && block.kind === 'paragraph' ? item('moveBlocks', 'Move to page…') : null}
          {listKind ? item('indent', 'Indent') : null}
          {listKind ? item('outdent', 'Outdent') : null}
          {page.meta(menu.id).pair || editor['pairs'].some((p: { right: string }) => p.right === menu.id) ? item('unpair', 'Stack vertically') : null}
          <hr />
        </>
      )}
      {hosted ? item('editSource', readOnly ? 'Source' : 'Edit source') : null}
      {readOnly ? null : item('deleteBlock', 'Delete block', true)}
    </div>
  );
}

/** A menu item with its key shown beside it. */
function Keyed({ label, keys, run, name }: { label: string; keys?: string; run: () => void; name?: string }) {
  return (
    <Button className="menu-item" role="menuitem" data-action-name={name} aria-keyshortcuts={keys?.replace(/Ctrl/g, 'Control')} onClick={run}>
      <span className="menu-title">{label}</span>
      {keys ? <span className="menu-hint">{keys}</span> : null}
    </Button>
  );
}

/** Up and Down move between the menu's buttons; the format grid moves by its own rows. */
function menuArrows(e: React.KeyboardEvent<HTMLElement>): void {
  if ((e.key !== 'ArrowUp' && e.key !== 'ArrowDown') || e.ctrlKey || e.altKey || e.metaKey) return;
  const all = [...e.currentTarget.querySelectorAll<HTMLButtonElement>('button:not([disabled])')];
  const k = all.indexOf(document.activeElement as HTMLButtonElement);
  if (all.length === 0) return;
  e.preventDefault();
  all[k < 0 ? 0 : (k + (e.key === 'ArrowDown' ? 1 : all.length - 1)) % all.length]!.focus();
}

/** A menu opened from the keyboard takes the focus so its keys work at once; Up and Down walk
 * its buttons, Escape closes it and gives the focus back to the text. */
function useMenuKeys(editor: BlockEditor, menu: Menu) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if ('keyboard' in menu && menu.keyboard) ref.current?.querySelector<HTMLButtonElement>('button:not([disabled])')?.focus();
  }, [menu]);
  const onKeyDown = (e: React.KeyboardEvent<HTMLDivElement>) => {
    if (e.key === 'Escape') {
      e.preventDefault();
      editor.hideMenu();
      editor.view.focus();
    } else menuArrows(e);
  };
  return { ref, onKeyDown };
}

function ContextMenu({ editor, t, menu, readOnly }: { editor: BlockEditor; t: Translate; menu: Menu; readOnly: boolean }) {
  const selected = !editor.view.state.selection.empty;
  const run = (command: Parameters<BlockEditor['edit']>[0]) => {
    editor.hideMenu();
    void editor.edit(command);
  };
  const props = editor['props']();
  const page = props.doc;
  const block = page.block(menu.id);
  const state = editor.view.state;
  let rich = true;
  state.doc.nodesBetween(state.selection.from, state.selection.to, (node) => {
    if (node.type.name === 'row' && !isRichKind(node.attrs.kind as string)) rich = false;
    return node.type.name === 'doc' || node.type.name === 'chunk';
  });
  const link = editor.linkAtCaret();
  const task = props.describe?.(menu.id)?.task;
  const act = (action: string) => editor.blockAction(menu.id, action);
  const keys = useMenuKeys(editor, menu);
  return (
    <div className="text-menu" role="menu" aria-label={t('Text actions')} style={place(menu.point)} {...keys}>
      {block && !readOnly && isInlineKind(block.kind) ? (
        <Button className="menu-item" data-action-name="turnInto" onClick={() => editor.openMenu('change', menu.id, menu.point)}>
          {t('Turn into')} <span className="menu-hint">{kindTitles[block.kind] ? t(kindTitles[block.kind]!) : block.kind}</span>
        </Button>
      ) : block ? (
        <div className="menu-heading">{kindTitles[block.kind] ? t(kindTitles[block.kind]!) : block.kind}</div>
      ) : null}
      {rich && !readOnly ? (
        <FormatMenu
          t={t}
          context
          active={activeFormats(state)}
          format={(name) => editor.format(name)}
          link={editor.canLink() ? () => editor.openLink() : undefined}
          comment={editor.takes('comment') ? () => act('comment') : undefined}
          onBoard={editor.takes('onBoard') ? () => act('onBoard') : undefined}
        />
      ) : null}
      <hr />
      {link ? (
        <>
          <Button className="menu-item" onClick={() => { editor.hideMenu(); props.openLink?.(link); }}>{t('Open link')}</Button>
          {readOnly ? null : <Button className="menu-item" onClick={() => editor.openLink()}>{t('Edit link')}</Button>}
          {readOnly ? null : <Button className="menu-item" onClick={() => editor.unlink()}>{t('Remove link')}</Button>}
          <hr />
        </>
      ) : null}
      <Keyed label={t('Copy')} keys={selected ? 'Ctrl+C' : undefined} run={() => run('copy')} />
      {selected && !readOnly ? <Keyed label={t('Cut')} keys="Ctrl+X" run={() => run('cut')} /> : null}
      {readOnly ? null : <Keyed label={t('Paste')} keys="Ctrl+V" run={() => run('paste')} />}
      {readOnly ? null : <Keyed label={t('Paste as plain text')} run={() => run('pastePlain')} />}
      <Keyed label={t('Copy as Markdown')} run={() => run('copyMarkdown')} />
      <hr />
      <Keyed label={t('Select block')} run={() => run('selectRow')} />
      <Keyed label={t('Select all')} keys="Ctrl+A" run={() => run('selectAll')} />
      {props.onSearch ? (
        <Keyed
          label={t('Find in project')}
          name="search"
          run={() => {
            editor.hideMenu();
            props.onSearch!(editor.selectedText());
          }}
        />
      ) : null}
      {!readOnly && (page.canUndo || page.canRedo) ? (
        <>
          <hr />
          {page.canUndo ? <Keyed label={t('Undo')} keys="Ctrl+Z" run={() => run('undo')} /> : null}
          {page.canRedo ? <Keyed label={t('Redo')} keys="Ctrl+Shift+Z" run={() => run('redo')} /> : null}
        </>
      ) : null}
      {selected && rich && !readOnly ? (
        <Button className="menu-item" data-action-name="changeCase" onClick={() => editor.openMenu('case', menu.id, menu.point)}>{t('Change case')}</Button>
      ) : null}
      <hr />
      {editor.takes('comment') ? <Keyed label={t('Comment')} name="comment" run={() => act('comment')} /> : null}
      {editor.takes('onBoard') && !readOnly ? <Keyed label={t('Add to board')} name="onBoard" run={() => act('onBoard')} /> : null}
      {editor.takes('openTask') && task ? <Keyed label={t('Open card')} name="openTask" run={() => act('openTask')} /> : null}
      <Button className="menu-item" onClick={() => editor.openMenu('block', menu.id, menu.point)}>{t('Block actions')}</Button>
    </div>
  );
}

const OUTLINE_PAGE = 100;

/** The inline outline in a live marker's preview: a button per heading, a hundred at a time. */
function InlineOutline({ editor, t }: { editor: BlockEditor; t: Translate }) {
  const page = editor['props']().doc;
  const { entries } = outlineEntries(page);
  const [shown, setShown] = useState(OUTLINE_PAGE);
  const top = entries.reduce((m, e) => Math.min(m, e.level), 6);
  return (
    <nav className="inline-outline" aria-label={t('Table of contents')}>
      <div className="inline-outline-heading">
        <span aria-hidden="true">☰</span> {t('Table of contents')}
      </div>
      {entries.length === 0 ? <div className="inline-outline-empty">{t('Add headings to see links to sections here.')}</div> : null}
      {entries.slice(0, shown).map((e) => (
        <button
          key={e.id}
          type="button"
          className="inline-outline-entry"
          data-target={e.id}
          style={{ paddingLeft: `${0.5 + 0.875 * (e.level - top)}rem` }}
          onClick={() => {
            if (!editor.composing) editor.focusBlock(e.id);
          }}
        >
          {e.text}
        </button>
      ))}
      {entries.length > shown ? (
        <button type="button" className="inline-outline-more" onClick={() => setShown(shown + OUTLINE_PAGE)}>
          {t('More')}
        </button>
      ) : null}
    </nav>
  );
}

// A table redraws only when its own block's text (or what it is shown with) changes: every page
// change draws the editor again, and a long page holds many tables.
const TablePortal = memo(TableEditor);

/** What the portals show of the page: each block's kind and text, and the outline's entries. */
interface PortalsShow {
  blocks: Map<string, string>;
  outline: unknown;
}

function portalsShow(doc: PageDoc, portals: readonly Portal[]): PortalsShow {
  const blocks = new Map<string, string>();
  let outline: unknown = null;
  for (const p of portals) {
    if (p.key === 'outline') outline = outlineEntries(doc).entries;
    if (p.key === 'meta' || p.key === 'outline') continue;
    const block = doc.block(p.id);
    blocks.set(p.id, block ? `${block.kind}\n${block.raw}` : '');
  }
  return { blocks, outline };
}

export const VisualEditor = forwardRef<VisualEditorHandle, VisualEditorProps>(function VisualEditor(props, ref) {
  const mount = useRef<HTMLDivElement>(null);
  const latest = useRef(props);
  latest.current = props;
  const [editor, setEditor] = useState<BlockEditor | null>(null);
  const [menu, setMenu] = useState<Menu | null>(null);
  // Every menu but the selection bar (placed over the selection) stays inside the window: above
  // its anchor when it does not fit below, clamped at the edges.
  const menus = useRef<HTMLDivElement>(null);
  const placed = menu && menu.type !== 'selection' ? menu : null;
  useAnchoredPlacement(() => (menus.current?.firstElementChild as HTMLElement | null) ?? null, placed?.point ?? null, placed);
  const [portals, setPortals] = useState<Portal[]>([]);
  const [, setTick] = useState(0);
  const locale = useLocale();
  const t = props.t ?? (locale ? editorText(locale) : say);
  const current = useRef(t);
  current.current = t;
  const report = useCallback((code: string) => latest.current.onError(code), []);

  useImperativeHandle(ref, () => ({ editor, focus: () => editor?.focus(), format: (name) => editor?.format(name) }), [editor]);

  const shown = useRef({ portals, menu });
  shown.current = { portals, menu };
  // What the portals were drawn with last, so that the first change after they are drawn is told
  // from one that leaves them as they are.
  const drawnPortals = useRef<PortalsShow>({ blocks: new Map(), outline: null });
  useLayoutEffect(() => {
    drawnPortals.current = portalsShow(props.doc, portals);
  }, [props.doc, portals]);
  // What the editor's rows were last drawn with: one just made, or kept and shown again, drew
  // them with the props of its making, and a redraw of every row of a long page would only
  // hold its first frame back.
  const drawnWith = useRef<{ editor: BlockEditor | null; readOnly: boolean | undefined; t: Translate }>({ editor: null, readOnly: undefined, t });

  useEffect(() => {
    const host = () => latest.current;
    const translate = () => current.current;
    const kept = takeEditor(props.doc);
    kept?.attach(mount.current!, host, translate, setMenu, setPortals);
    const created = kept ?? new BlockEditor(mount.current!, host, translate, setMenu, setPortals);
    setEditor(created);
    warmLater();
    drawnWith.current = { editor: created, readOnly: latest.current.readOnly, t: current.current };
    // A page change draws the editor's own parts again only when they show what changed: an open
    // menu, or a portal whose block changed since it was drawn. A key typed into any other row
    // draws nothing here.
    const doc = props.doc;
    const unsubscribe = doc.onChange(() => {
      const { portals, menu } = shown.current;
      const was = drawnPortals.current;
      const next = portalsShow(doc, portals);
      drawnPortals.current = next;
      const changed = menu !== null || next.outline !== was.outline || next.blocks.size !== was.blocks.size || [...next.blocks].some(([id, seen]) => was.blocks.get(id) !== seen);
      if (changed) setTick((n) => n + 1);
    });
    return () => {
      unsubscribe();
      if (latest.current.keep?.() && latest.current.doc === doc) keepEditor(doc, created);
      else created.destroy();
      setEditor(null);
    };
    // A new page document makes a new controller.
  }, [props.doc]);

  // Read-only takes effect at once, so keys are not taken and then dropped.
  useEffect(() => {
    if (!editor) return;
    const was = drawnWith.current;
    drawnWith.current = { editor, readOnly: props.readOnly, t };
    if (was.editor === editor && was.readOnly === props.readOnly && was.t === t) return;
    editor.view.setProps({ editable: () => !latest.current.readOnly });
    editor.render();
    // The rows' own texts (placeholders, buttons) follow the language too.
  }, [editor, props.readOnly, t]);

  // New descriptions from the host (a comment, a card, a cursor) draw the rows whose badges changed.
  useLayoutEffect(() => editor?.redescribe(), [editor, props.describe, props.decoratedBlocks]);

  // Scrolling the page closes a menu, but not the dialogs being filled in.
  useEffect(() => {
    if (!editor || !menu || ['link', 'summary', 'language', 'move'].includes(menu.type)) return;
    // Only the page's own scrolling counts: not a menu's list, a side pane or a cell.
    const scrolled = (e: Event) => {
      const target = e.target as Element | Document;
      if (target instanceof Element && !target.contains(editor.view.dom)) return;
      editor.hideMenu();
    };
    window.addEventListener('scroll', scrolled, true);
    return () => window.removeEventListener('scroll', scrolled, true);
  }, [editor, menu]);

  const suggestions =
    editor && menu?.type === 'palette' && menu.kind !== 'slash' ? props.suggest?.(menu.kind, menu.query) ?? [] : [];

  return (
    <div className="visual-editor" data-readonly={props.readOnly ? 'true' : 'false'}>
      <div ref={mount} className="visual-editor-mount" />
      {editor && menu ? (
        <div ref={menus} className="editor-menus">
          {menu.type === 'palette' && menu.kind === 'slash' ? <KindList editor={editor} t={t} menu={menu} mode="palette" query={menu.query} /> : null}
          {menu.type === 'palette' && menu.kind !== 'slash' ? <Suggestions editor={editor} t={t} menu={menu} items={suggestions} /> : null}
          {menu.type === 'selection' ? <SelectionBar editor={editor} t={t} point={menu.point} command={props.command} /> : null}
          {menu.type === 'link' ? <LinkDialog editor={editor} t={t} menu={menu} /> : null}
          {menu.type === 'block' ? <BlockMenu editor={editor} t={t} menu={menu} readOnly={props.readOnly} /> : null}
          {menu.type === 'add' || menu.type === 'change' ? <KindList editor={editor} t={t} menu={menu} mode={menu.type} query="" /> : null}
          {menu.type === 'context' ? <ContextMenu editor={editor} t={t} menu={menu} readOnly={props.readOnly} /> : null}
          {menu.type === 'callout' ? <CalloutMenu editor={editor} t={t} menu={menu} /> : null}
          {menu.type === 'language' || menu.type === 'summary' ? <FieldDialog key={menu.type + menu.id} editor={editor} t={t} menu={menu} /> : null}
          {menu.type === 'case' ? <CaseMenu editor={editor} t={t} menu={menu} /> : null}
          {menu.type === 'move' ? <MoveDialog key={menu.id} editor={editor} t={t} menu={menu} /> : null}
        </div>
      ) : null}
      {editor
        ? portals.map((p) => {
            const key = `${p.id}:${p.key}`;
            if (p.key === 'outline') return createPortal(<InlineOutline editor={editor} t={t} />, p.element, key);
            if (p.key === 'meta') return props.afterTitle ? createPortal(props.afterTitle, p.element, key) : null;
            const block = props.doc.block(p.id);
            if (!block) return null;
            if (p.key.startsWith('table:')) {
              if (block.kind !== 'table') return null;
              return createPortal(<TablePortal doc={props.doc} block={p.id} raw={block.raw} readOnly={props.readOnly} report={report} t={t} />, p.element, key);
            }
            // The key is the kind and the view the row's layout names.
            const view = p.key.slice(p.key.indexOf(':') + 1) || undefined;
            const content = props.preview?.({ id: p.id, kind: block.kind, raw: block.raw, view });
            return content ? createPortal(content, p.element, key) : null;
          })
        : null}
    </div>
  );
});

export { kindTitles };
export type { BlockKind };
