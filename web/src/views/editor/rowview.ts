// The drawing of one row: tools, lead controls, the editable content and the aside. Page text
// reaches the DOM only as text and attribute values.

import type { Node } from 'prosemirror-model';
import type { NodeView, ViewMutationRecord } from 'prosemirror-view';
import { checkState } from '../../workspace/document/blocks';
import { isPaletteColor } from '../../workspace/document/inline';
import type { BlockLayout } from '../../workspace/files/sidefiles';
import { lineIcon } from './icons';
import { decodeSummary } from './structure';
import type { Translate } from './text';

export interface Description {
  task?: string;
  hint?: string;
  checked?: boolean;
  comments?: number;
  cursor?: { name: string; offset: number };
}

export interface RowState {
  layout: BlockLayout;
  description: Description | undefined;
  t: Translate;
  column: { side: 'left' | 'right'; width: number } | null;
  title: boolean;
  /** What an empty title row shows: the page's name as it was made (a new page's "Untitled 2"). */
  titleHint?: string | undefined;
  readOnly: boolean;
  fold: { closed: boolean; text: string } | null;
  /** Inside a closed section. */
  hidden: boolean;
  /** A live inline outline marker. */
  outline: boolean;
  /** The host draws previews of media rows and embedded views. */
  previews: boolean;
}

export interface RowBridge {
  /** The row's state besides its node; `kind` is the row's own. */
  state(id: string, kind: string): RowState;
  rows: Map<string, BlockView>;
  /** Asks for the preview portals to be drawn again. */
  updated(): void;
}

/**
 * The preview a row carries, by which its portal is kept or made anew: the inline outline of a
 * live marker, the table editor, and the host's previews of media rows and embedded views (the
 * kind and the view the layout names). None where nothing fills it.
 */
export function previewKey(kind: string, layout: BlockLayout, outline: boolean, previews: boolean): string | null {
  if (outline) return 'outline';
  const view = layout.view ?? '';
  if (kind === 'table') return `table:${view}`;
  if (previews && (kind === 'image' || kind === 'attachment' || view)) return `${kind}:${view}`;
  return null;
}

const calloutNames: Record<string, string> = {
  note: 'Callout',
  tip: 'Tip',
  warning: 'Warning',
  important: 'Important',
  caution: 'Caution',
};

export function calloutType(prefix: string): string {
  const m = /\[!([^\]]*)\]/.exec(prefix);
  const word = (m?.[1] ?? '').toLowerCase();
  return word in calloutNames && word !== 'note' ? word : 'note';
}

export function indentOf(kind: string, prefix: string): number {
  if (kind !== 'bullet' && kind !== 'number' && kind !== 'check') return 0;
  const lead = /^[ \t]*/.exec(prefix)![0];
  let width = 0;
  for (const c of lead) width += c === '\t' ? 2 : 1;
  return Math.min(14, Math.floor(width / 2));
}

/** The width of a column row taking `span` percent of the pair, the gap between them left out. */
export function columnWidth(span: number): string {
  return `calc(${span}% - 0.5rem)`;
}

function button(action: string, cls: string, label: string): HTMLButtonElement {
  const b = document.createElement('button');
  b.type = 'button';
  b.className = cls;
  b.dataset.action = action;
  b.title = label;
  b.setAttribute('aria-label', label);
  b.contentEditable = 'false';
  b.addEventListener('mousedown', (e) => e.preventDefault());
  return b;
}


export class BlockView implements NodeView {
  dom: HTMLDivElement;
  contentDOM: HTMLDivElement;
  private readonly tools: HTMLDivElement;
  private readonly lead: HTMLDivElement;
  private readonly aside: HTMLDivElement;
  private key = '';
  private leadKind = '';
  private fold: HTMLButtonElement | null = null;
  /** The portal the editor or the host fills, and what it shows (`previewKey`). */
  preview: HTMLDivElement | null = null;
  portalKey: string | null = null;
  /** The title block's page meta area after its text, which the host fills (the page fields). */
  meta: HTMLDivElement | null = null;

  constructor(
    private node: Node,
    private readonly bridge: RowBridge,
  ) {
    const id = node.attrs.id as string;
    this.dom = document.createElement('div');
    this.dom.className = 'block';
    this.dom.dataset.block = id;
    this.tools = document.createElement('div');
    this.tools.className = 'block-tools';
    this.tools.contentEditable = 'false';
    this.lead = document.createElement('div');
    this.lead.className = 'block-lead';
    this.lead.contentEditable = 'false';
    this.contentDOM = document.createElement('div');
    this.contentDOM.className = 'block-content';
    this.aside = document.createElement('div');
    this.aside.className = 'block-aside';
    this.aside.contentEditable = 'false';
    this.dom.append(this.tools, this.lead, this.contentDOM, this.aside);
    bridge.rows.set(id, this);
    this.refresh();
  }

  get id(): string {
    return this.node.attrs.id as string;
  }

  update(node: Node): boolean {
    if (node.type !== this.node.type || node.attrs.id !== this.node.attrs.id) return false;
    this.node = node;
    this.refresh();
    return true;
  }

  /** Redraws the parts of the row whose status changed. */
  refresh(): void {
    const node = this.node;
    const s = this.bridge.state(this.id, node.attrs.kind as string);
    const kind = node.attrs.kind as string;
    const prefix = node.attrs.prefix as string;
    const empty = node.content.size === 0;
    const key = JSON.stringify([kind, prefix, s.layout, s.description, s.t('Insert block'), s.column, s.title, s.titleHint, s.readOnly, empty, s.fold, s.hidden, s.outline, s.previews]);
    if (key === this.key) return;
    this.key = key;
    const dom = this.dom;
    const content = this.contentDOM;
    dom.dataset.kind = kind;
    if (s.layout.tint && isPaletteColor(s.layout.tint)) dom.dataset.tint = s.layout.tint;
    else delete dom.dataset.tint;
    const level = /^h([1-6])$/.exec(kind);
    if (level) {
      content.setAttribute('role', 'heading');
      content.setAttribute('aria-level', level[1]!);
    } else {
      content.removeAttribute('role');
      content.removeAttribute('aria-level');
    }
    dom.classList.toggle('page-heading', s.title && kind === 'h1');
    dom.classList.toggle('fold-hidden', s.hidden);
    if (s.fold) dom.dataset.fold = s.fold.closed ? 'closed' : 'open';
    else delete dom.dataset.fold;
    dom.classList.toggle('empty-block', empty);
    dom.classList.toggle('collapsed', kind === 'toggle' && s.layout.collapsed === true);
    const checked = kind === 'check' ? (s.description?.task ? s.description.checked === true : checkState({ raw: prefix }) === true) : false;
    dom.classList.toggle('is-checked', checked);
    // The indent is an attribute and a column's width a plain property, never inline custom
    // properties: the engine keeps ~14 KB for every element given one that goes into the
    // document again, and never gives it back (rows are built anew as a long page scrolls).
    const indent = indentOf(kind, prefix);
    if (indent > 0) dom.dataset.indent = String(indent);
    else delete dom.dataset.indent;
    content.dataset.placeholder =
      s.title && kind === 'h1' ? s.titleHint || s.t('Untitled') : kind === 'code' ? s.t('Type code') : s.t('Write or type /');

    this.tools.replaceChildren();
    this.tools.hidden = s.readOnly;
    if (!s.readOnly) {
      const add = button('add', 'block-add', s.t('Insert block'));
      add.textContent = '+';
      const handle = button('menu', 'block-handle', s.t('Block actions'));
      handle.setAttribute('aria-haspopup', 'menu');
      handle.textContent = '⋮⋮';
      this.tools.append(add, handle);
    }

    if (s.column) {
      dom.dataset.column = s.column.side;
      dom.style.width = columnWidth(Math.round(s.column.side === 'left' ? s.column.width : 100 - s.column.width));
    } else {
      delete dom.dataset.column;
      dom.style.removeProperty('width');
    }
    dom.querySelector(':scope > .column-divider')?.remove();
    if (s.column?.side === 'left' && !s.readOnly) {
      const divider = button('resize', 'column-divider', s.t('Column width'));
      divider.setAttribute('role', 'slider');
      divider.setAttribute('aria-valuemin', '20');
      divider.setAttribute('aria-valuemax', '80');
      divider.setAttribute('aria-valuenow', String(s.column.width));
      divider.setAttribute('aria-valuetext', `${s.column.width}%`);
      dom.append(divider);
    }

    if (kind !== this.leadKind) this.leadKind = kind;
    this.drawLead(kind, prefix, s, checked);

    this.fold?.remove();
    this.fold = null;
    if (s.fold) {
      const text = s.fold.text.slice(0, 120);
      const fold = button(
        'headingFold',
        'heading-fold',
        s.fold.closed ? s.t('Expand section: {0}', text) : s.t('Collapse section: {0}', text),
      );
      fold.dataset.fold = s.fold.closed ? 'closed' : 'open';
      fold.setAttribute('aria-expanded', String(!s.fold.closed));
      fold.textContent = s.fold.closed ? '▸' : '▾';
      this.tools.append(fold);
      this.fold = fold;
    }

    const portalKey = previewKey(kind, s.layout, s.outline, s.previews);
    if (portalKey !== this.portalKey) {
      this.preview?.remove();
      this.preview = null;
      this.portalKey = portalKey;
      if (portalKey) {
        this.preview = document.createElement('div');
        this.preview.className = 'block-preview';
        this.preview.contentEditable = 'false';
        dom.insertBefore(this.preview, content);
      }
      dom.classList.toggle('has-preview', portalKey !== null);
      dom.classList.toggle('has-outline', portalKey === 'outline');
      this.bridge.updated();
    }

    const titled = s.title && kind === 'h1';
    if (titled !== (this.meta !== null)) {
      this.meta?.remove();
      this.meta = null;
      if (titled) {
        this.meta = document.createElement('div');
        this.meta.className = 'page-meta';
        this.meta.contentEditable = 'false';
        content.after(this.meta);
      }
      this.bridge.updated();
    }

    this.aside.replaceChildren();
    const d = s.description;
    if (d?.task) {
      const badge = button('openTask', 'task-badge', d.hint || s.t('Open card'));
      badge.dataset.task = d.task;
      this.aside.append(badge);
    }
    if (d?.comments) {
      const badge = button('comment', 'comment-badge', s.t('Discussion: {0}', d.comments));
      const count = document.createElement('span');
      count.textContent = String(d.comments);
      badge.append(lineIcon('comment'), count);
      this.aside.append(badge);
    }
    if (d?.cursor) {
      const marker = document.createElement('div');
      marker.className = 'remote-marker';
      marker.textContent = d.cursor.name;
      marker.title = d.cursor.name;
      this.aside.append(marker);
    }
  }

  private drawLead(kind: string, prefix: string, s: RowState, checked: boolean): void {
    const lead = this.lead;
    lead.replaceChildren();
    delete this.dom.dataset.callout;
    lead.hidden = !['check', 'bullet', 'number', 'note', 'toggle', 'code'].includes(kind);
    switch (kind) {
      case 'check': {
        const b = button('check', 'prefix-control', checked ? s.t('Reopen') : s.t('Complete'));
        b.setAttribute('role', 'checkbox');
        b.setAttribute('aria-checked', String(checked));
        b.disabled = s.readOnly;
        lead.append(b);
        break;
      }
      case 'toggle': {
        const m = /<summary>([\s\S]*?)<\/summary>/i.exec(prefix);
        const collapsed = s.layout.collapsed === true;
        const b = button('toggle', 'prefix-control', collapsed ? s.t('Expand') : s.t('Collapse'));
        b.setAttribute('aria-expanded', String(!collapsed));
        const label = document.createElement('span');
        label.className = 'block-label';
        label.textContent = m ? decodeSummary(m[1]!) : s.t('Toggle section');
        b.append(label);
        lead.append(b);
        if (!s.readOnly) {
          const edit = button('summary', 'block-summary', s.t('Section title'));
          edit.setAttribute('aria-haspopup', 'dialog');
          edit.append(lineIcon('edit'));
          lead.append(edit);
        }
        break;
      }
      case 'note': {
        const type = calloutType(prefix);
        this.dom.dataset.callout = type;
        const name = s.t(calloutNames[type]!);
        const b = button('callout', 'block-callout', s.readOnly ? name : s.t('Callout type: {0}', name));
        b.setAttribute('aria-haspopup', 'menu');
        b.disabled = s.readOnly;
        const label = document.createElement('span');
        label.className = 'block-label';
        label.textContent = name;
        b.append(lineIcon(type), label);
        lead.append(b);
        break;
      }
      case 'code': {
        const info = /^[ \t]*(?:`{3,}|~{3,})([^\r\n]*)/.exec(prefix)?.[1]?.trim() || s.t('Code');
        const b = button('language', 'block-language', s.t('Code language: {0}', info));
        b.setAttribute('aria-haspopup', 'dialog');
        const label = document.createElement('span');
        label.className = 'block-label';
        label.textContent = info;
        b.append(lineIcon('code'), label);
        const copy = button('copyCode', 'block-copy', s.t('Copy code'));
        copy.append(lineIcon('copy'));
        lead.append(b, copy);
        break;
      }
      case 'bullet':
        lead.textContent = '•';
        break;
      case 'number':
        lead.textContent = prefix.trim();
        break;
    }
  }

  ignoreMutation(m: ViewMutationRecord): boolean {
    if (m.type === 'selection') return !this.contentDOM.contains(m.target);
    // Text and child changes inside the content are the user's (or an input method's); our
    // own attributes on the content element and every other part of the row are not.
    if (m.target === this.contentDOM) return m.type === 'attributes';
    return !this.contentDOM.contains(m.target);
  }

  stopEvent(e: Event): boolean {
    const target = e.target as globalThis.Node | null;
    // Events inside the preview (the table's inputs) and the controls are not the editor's.
    return !!target && !this.contentDOM.contains(target) && this.dom.contains(target);
  }

  get text(): string {
    return this.node.textContent;
  }

  destroy(): void {
    if (this.bridge.rows.get(this.id) === this) this.bridge.rows.delete(this.id);
    if (this.preview || this.meta) this.bridge.updated();
  }
}
