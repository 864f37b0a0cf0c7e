// The application's own context menu. The web view's menu is refused by the host (its Reload
// would drop unsaved work); this one offers cut, copy, paste, copy link and select all.
import { useRef, useState, type ReactNode } from 'react';
import { useT } from './appearance/provider';
import { fail } from './host/errors';
import { readClipboardText } from './host/command';
import { Row } from './ui/controls';
import { Popover, type Anchor } from './ui/popover';

type Field = HTMLInputElement | HTMLTextAreaElement;

const TEXT_INPUTS = new Set(['text', 'search', 'url', 'tel', 'email', 'password']);
const LINK = /^(https?:|mailto:)/i;

function fieldOf(target: Element): Field | null {
  if (target instanceof HTMLTextAreaElement) return target;
  if (target instanceof HTMLInputElement && TEXT_INPUTS.has(target.type)) return target;
  return null;
}

interface Menu {
  anchor: Anchor;
  trigger: HTMLElement | null;
  field: Field | null;
  selection: string;
  link: string | null;
  /** The field as it was when the menu opened: a paste or cut applies only to that. */
  snapshot: { value: string; start: number; end: number } | null;
  target: Element;
}

function editable(field: Field): boolean {
  return field.isConnected && !field.readOnly && !field.disabled;
}

function unchanged(menu: Menu): boolean {
  const { field, snapshot } = menu;
  return !!field && !!snapshot && editable(field) && field.value === snapshot.value && field.selectionStart === snapshot.start && field.selectionEnd === snapshot.end;
}

/** Inserts as if typed, so the field's own undo sees it; else replaces with an input event. */
function insertText(field: Field, text: string, inputType: 'deleteByCut' | 'insertFromPaste'): void {
  field.focus();
  const typed = typeof document.execCommand === 'function' && (text === '' ? document.execCommand('delete') : document.execCommand('insertText', false, text));
  if (typed) return;
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  field.setRangeText(text, start, end, 'end');
  field.dispatchEvent(new InputEvent('input', { bubbles: true, inputType, data: text || null }));
}

function selectAllAround(target: Element): void {
  const scope = target.closest('.document-scroll, .file-page, dialog, main') ?? document.body;
  const range = document.createRange();
  range.selectNodeContents(scope);
  const selection = getSelection();
  selection?.removeAllRanges();
  selection?.addRange(range);
}

export function ContextSurface({ report, children }: { report(error: unknown): void; children: ReactNode }) {
  const t = useT();
  const [menu, setMenu] = useState<Menu | null>(null);
  const reportRef = useRef(report);
  reportRef.current = report;

  const onContextMenu = (event: React.MouseEvent) => {
    if (event.defaultPrevented) return;
    event.preventDefault();
    const target = event.target as Element;
    const field = fieldOf(target);
    let selection = '';
    if (field) {
      selection = field instanceof HTMLInputElement && field.type === 'password' ? '' : field.value.slice(field.selectionStart ?? 0, field.selectionEnd ?? 0);
    } else {
      const page = getSelection();
      if (page && page.rangeCount > 0 && target.contains(page.getRangeAt(0).startContainer)) selection = page.toString();
    }
    const href = target.closest('a[href]')?.getAttribute('href') ?? null;
    const at = field ?? target.closest<HTMLElement>('button, a, [tabindex]') ?? target.closest<HTMLElement>('dialog');
    setMenu({
      anchor: { left: event.clientX, top: event.clientY, right: event.clientX, bottom: event.clientY },
      trigger: at instanceof HTMLElement ? at : null,
      field,
      selection,
      link: href && LINK.test(href) ? href : null,
      snapshot: field ? { value: field.value, start: field.selectionStart ?? 0, end: field.selectionEnd ?? 0 } : null,
      target,
    });
  };

  const write = async (text: string) => {
    try {
      await navigator.clipboard.writeText(text);
    } catch {
      fail('clipboard_write');
    }
  };

  const act = (fn: (menu: Menu) => Promise<void> | void) => () => {
    const current = menu!;
    setMenu(null);
    Promise.resolve()
      .then(() => fn(current))
      .catch((e: unknown) => reportRef.current(e));
  };

  const cut = act(async (m) => {
    // The text is deleted only once the clipboard holds it.
    await write(m.selection);
    if (unchanged(m)) insertText(m.field!, '', 'deleteByCut');
  });
  const copy = act((m) => write(m.selection));
  const paste = act(async (m) => {
    let text: string;
    try {
      text = await readClipboardText();
    } catch {
      fail('clipboard_read');
    }
    if (unchanged(m)) insertText(m.field!, text, 'insertFromPaste');
  });
  const copyLink = act((m) => write(m.link!));
  const selectAll = act((m) => {
    if (m.field) {
      m.field.focus();
      m.field.select();
    } else selectAllAround(m.target);
  });

  const fieldEditable = menu?.field ? editable(menu.field) : false;
  return (
    <div className="context-surface" onContextMenu={onContextMenu}>
      {children}
      {menu && (
        <Popover anchor={menu.anchor} trigger={menu.trigger} onClose={() => setMenu(null)} label={t('menu')} className="action-dropdown context-menu" role="menu">
          {menu.field && <Row role="menuitem" label={t('cut')} disabled={!menu.selection || !fieldEditable} onClick={cut} />}
          <Row role="menuitem" label={t('copy')} disabled={!menu.selection} onClick={copy} />
          {menu.field && <Row role="menuitem" label={t('paste')} disabled={!fieldEditable} onClick={paste} />}
          {menu.link && <Row role="menuitem" label={t('copyLink')} onClick={copyLink} />}
          <Row role="menuitem" label={t('selectAll')} onClick={selectAll} />
        </Popover>
      )}
    </div>
  );
}
