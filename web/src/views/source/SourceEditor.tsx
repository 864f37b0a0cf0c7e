// The page as its raw Markdown in a code editor (controller.ts), with its page-link list, link
// prompt and "Text actions" popovers.

import { forwardRef, useEffect, useImperativeHandle, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import type { EditorView } from '@codemirror/view';
import type { Bookmark, PageLinkMenu } from '../editor/BlockEditor';
import { LINK_LIMIT } from './link';
import { FormatMenu } from '../editor/FormatMenu';
import { Kept } from '../editor/kept';
import { typingElsewhere } from '../editor/autofocus';
import { SourceController, type SourceEditorProps, type SourcePopover } from './controller';
import { drawHidden, inInputPause, WARM_PAGE } from '../editor/warm';
import { PageDoc } from '../../workspace/document/pagedoc';

export { bareSourceView, pageLinkAt, type SourceEditorProps, type SourcePopover } from './controller';

export interface SourceEditorHandle {
  position(): Bookmark | null;
  focus(bookmark?: Bookmark | null): void;
  composing(): boolean;
  insert(text: string): void;
  add(): void;
  /** Formats the selection (the phone's text bar). */
  format(name: string): void;
  /** Opens "Text actions" at the caret. */
  menu(): void;
  /** The code editor, for tests and the find bar. */
  view(): EditorView | null;
}

function PageLinks({ editor, menu, props }: { editor: SourceController; menu: PageLinkMenu; props: SourceEditorProps }) {
  const [highlight, setHighlight] = useState(0);
  const items: { key: string; title: string; hint?: string; run: () => void }[] = (props.suggest?.('page', menu.query) ?? []).map((s) => ({
    key: s.id,
    title: s.title,
    hint: s.description,
    run: () => editor.chooseLink(s.insert),
  }));
  const create = props.wikiCreate?.(menu);
  if (create) {
    items.push({
      key: 'create',
      title: create.title,
      run: () => {
        editor.setLinkMenu(null);
        create.open();
      },
    });
  }
  const at = items.length ? Math.min(highlight, items.length - 1) : 0;
  useEffect(() => {
    editor.linkKeys = (key) => {
      if (key === 'ArrowDown' || key === 'ArrowUp') {
        if (items.length) setHighlight((at + (key === 'ArrowDown' ? 1 : items.length - 1)) % items.length);
        return true;
      }
      if (key === 'Escape') {
        editor.setLinkMenu(null);
        return true;
      }
      if (!items[at]) return false;
      items[at]!.run();
      return true;
    };
    return () => {
      editor.linkKeys = null;
    };
  });
  return (
    <div className="insert-menu kind-menu suggestions" role="menu" aria-label={props.locale === 'ru' ? 'Ссылка на страницу' : 'Page link'} style={{ position: 'fixed', left: menu.left, top: menu.top + 4 }}>
      {items.map((item, k) => (
        <button
          key={item.key}
          type="button"
          role="menuitem"
          className={k === at ? 'menu-item highlighted' : 'menu-item'}
          onMouseDown={(event) => event.preventDefault()}
          onMouseMove={() => setHighlight(k)}
          onClick={item.run}
        >
          <span className="menu-title">{item.title}</span>
          {item.hint ? <span className="menu-hint">{item.hint}</span> : null}
        </button>
      ))}
    </div>
  );
}

const say = (locale: string, ru: string, en: string) => (locale === 'ru' ? ru : en);

function LinkPrompt({ editor, popover, props, close }: { editor: SourceController; popover: SourcePopover; props: SourceEditorProps; close: () => void }) {
  const [address, setAddress] = useState('');
  const l = props.locale;
  return (
    <form
      className="source-link-prompt popover"
      role="dialog"
      aria-label={say(l, 'Вставь ссылку', 'Insert link')}
      style={{ position: 'fixed', left: popover.left, top: popover.top + 4 }}
      onSubmit={(event) => {
        event.preventDefault();
        try {
          editor.link(popover, address.trim());
          close();
        } catch (error) {
          props.onError?.(errorCode(error));
          close();
          editor.view.focus();
        }
      }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          event.preventDefault();
          close();
          editor.view.focus();
        }
      }}
    >
      <label>
        {say(l, 'Адрес ссылки', 'Link address')}
        <input className="input size-sm" autoFocus maxLength={LINK_LIMIT} value={address} onChange={(event) => setAddress(event.target.value)} />
      </label>
      <button type="submit" className="btn btn-primary size-sm">
        {say(l, 'Вставить', 'Insert')}
      </button>
    </form>
  );
}

function TextActions({ editor, popover, props, close }: { editor: SourceController; popover: SourcePopover; props: SourceEditorProps; close: () => void }) {
  const l = props.locale;
  const editable = !props.readOnly;
  const run = (command: Parameters<SourceController['edit']>[0]) => {
    close();
    void editor.edit(command, popover.generation).catch((error: unknown) => props.onError?.(errorCode(error)));
  };
  const item = (label: string, action: () => void, keys?: string) => (
    <button type="button" role="menuitem" className="menu-item" aria-keyshortcuts={keys?.replace(/Ctrl/g, 'Control')} onMouseDown={(event) => event.preventDefault()} onClick={action}>
      <span className="menu-title">{label}</span>
      {keys ? <span className="menu-hint">{keys}</span> : null}
    </button>
  );
  const selected = popover.from !== popover.to;
  useEffect(() => {
    const away = (event: PointerEvent) => {
      if (!(event.target as HTMLElement).closest('.source-text-menu')) close();
    };
    document.addEventListener('pointerdown', away, true);
    return () => document.removeEventListener('pointerdown', away, true);
  }, [close]);
  const page = props.doc;
  return (
    <div
      className="text-menu source-text-menu"
      role="menu"
      aria-label={say(l, 'Действия с текстом', 'Text actions')}
      style={{ position: 'fixed', left: popover.left, top: popover.top }}
      onKeyDown={(event) => {
        if (event.key === 'Escape') {
          close();
          editor.view.focus();
        }
      }}
    >
      {!props.plain && editable && (
        <>
          <FormatMenu
            context
            active={editor.formats()}
            format={(name) => {
              close();
              if (editor.current(popover.generation, true)) editor.format(name);
              else props.onError?.('stale_edit');
              editor.view.focus();
            }}
            link={() => editor.popover('link')}
          />
          <hr />
        </>
      )}
      {item(say(l, 'Копировать', 'Copy'), () => run('copy'), selected ? 'Ctrl+C' : undefined)}
      {editable && selected && item(say(l, 'Вырезать', 'Cut'), () => run('cut'), 'Ctrl+X')}
      {editable && item(say(l, 'Вставить', 'Paste'), () => run('paste'), 'Ctrl+V')}
      <hr />
      {item(say(l, 'Выделить строку', 'Select line'), () => run('selectLine'))}
      {item(say(l, 'Выделить всё', 'Select all'), () => run('selectAll'), 'Ctrl+A')}
      {props.onSearch &&
        item(say(l, 'Найти в проекте', 'Find in project'), () => {
          close();
          props.onSearch!(editor.clipText());
        })}
      {editable && (page.canUndo || page.canRedo) && <hr />}
      {editable && page.canUndo && item(say(l, 'Отменить', 'Undo'), () => run('undo'), 'Ctrl+Z')}
      {editable && page.canRedo && item(say(l, 'Повторить', 'Redo'), () => run('redo'), 'Ctrl+Shift+Z')}
    </div>
  );
}

/** A code editor has run in this session (the warm-up's or a page's), or the warm-up is planned. */
let warmed = false;
/** A page's code editor has run: a warm-up still waiting has nothing left to compile. */
let ran = false;

/** Once a session, in a pause of input: a hidden code editor of a page, so the first switch to source finds its code compiled. */
export function warmSource(): void {
  if (warmed) return;
  warmed = true;
  inInputPause(() => {
    if (ran) return;
    drawHidden((mount) => {
      mount.className = 'source-editor';
      const editor = new SourceController(mount, { doc: PageDoc.open(WARM_PAGE), locale: 'en' });
      return () => editor.destroy();
    });
  }, 0);
}

/** The source editors of pages shown lately, alive while their tabs live (see editor/kept.ts). */
const kept = new Kept<SourceController>();

export const SourceEditor = forwardRef<SourceEditorHandle, SourceEditorProps>(function SourceEditor(props, ref) {
  const host = useRef<HTMLDivElement>(null);
  const controller = useRef<SourceController | null>(null);
  const [menu, setMenu] = useState<PageLinkMenu | null>(null);
  const [popover, setPopover] = useState<SourcePopover | null>(null);
  const latest = useRef(props);
  latest.current = props;
  useEffect(() => {
    const doc = props.doc;
    const held = kept.take(doc);
    if (held && held.plain !== !!props.plain) held.destroy();
    const editor = held && held.plain === !!props.plain ? held.attach(host.current!, props) : new SourceController(host.current!, props);
    warmed = ran = true;
    controller.current = editor;
    editor.onLinkMenu = setMenu;
    editor.onPopover = setPopover;
    if (props.autoFocus && !typingElsewhere(host.current!)) editor.focus();
    return () => {
      if (latest.current.keep?.() && latest.current.doc === doc && !editor.composing) kept.keep(doc, editor);
      else editor.destroy();
      controller.current = null;
      setMenu(null);
      setPopover(null);
    };
    // A new page or mode makes a new editor; other properties are applied in place.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.doc, props.plain]);
  useEffect(() => controller.current?.update(props));
  useImperativeHandle(ref, () => ({
    position: () => controller.current?.position() ?? null,
    focus: (bookmark) => controller.current?.focus(bookmark),
    composing: () => controller.current?.composing ?? false,
    insert: (text) => controller.current?.insert(text),
    add: () => {},
    format: (name) => void controller.current?.format(name),
    menu: () => void controller.current?.popover('menu'),
    view: () => controller.current?.view ?? null,
  }));
  return (
    <>
      <div ref={host} className={`source-editor${props.plain ? ' plain' : ''}`} />
      {menu && controller.current && <PageLinks editor={controller.current} menu={menu} props={props} />}
      {popover?.kind === 'link' && controller.current && <LinkPrompt editor={controller.current} popover={popover} props={props} close={() => setPopover(null)} />}
      {popover?.kind === 'menu' && controller.current && <TextActions editor={controller.current} popover={popover} props={props} close={() => setPopover(null)} />}
    </>
  );
});
