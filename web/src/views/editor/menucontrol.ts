// The block editor's menus: the one open (block, context, insert, change, link, the palette and
// the selection's toolbar), the palette worked out from the text before the caret once a frame,
// and what the menus' items do to the page.

import { fail } from '../../shell/host/errors';
import type { BlockKind } from '../../workspace/document/blocks';
import type { Suggestion } from './props';
import type { BlockSelection } from './blockselection';
import { EditorPart, type EditorCore } from './core';
import { groupIds, hiddenIn } from './input';
import { closesLink, HOST_KINDS, paletteMatch, rememberKind, type InsertKind, type Menu, type Rect } from './menus';
import { insertInlineOutline } from './outline';
import { pageOffset, rowOffset, rowsOf, rowStart } from './positions';
import type { BlockView } from './rowview';
import { isInlineKind, isRichKind } from './schema';
import { changeKind, changeKinds, copyBlocksAfter, deleteBlocks, indentBlocks, insertBeside, moveGroup, unpair } from './structure';
import { replaceSpan } from './transactions';

/** The menus opened for a block. */
export type MenuType = 'block' | 'context' | 'add' | 'change' | 'tint' | 'callout' | 'language' | 'summary' | 'case' | 'move';

/** What the menus need of the editor. */
export interface MenuHost extends EditorCore {
  /** The row views drawn, by block id. */
  readonly rows: ReadonlyMap<string, BlockView>;
  readonly selected: BlockSelection;
  /** Tells the editor's listener which menu is open now. */
  announce(menu: Menu | null): void;
}

export class MenuControl extends EditorPart<MenuHost> {
  currentMenu: Menu | null = null;

  /** Palette keys, supplied by the view that draws the palette. */
  paletteKey: ((e: KeyboardEvent) => boolean) | null = null;

  show(menu: Menu): void {
    cancelAnimationFrame(this.menuFrame);
    this.currentMenu = menu;
    if ('id' in menu && ['block', 'context', 'change', 'move', 'tint'].includes(menu.type)) this.host.rows.get(menu.id)?.dom.classList.add('block-menu-open');
    this.host.announce(menu);
  }

  hideMenu(): void {
    cancelAnimationFrame(this.menuFrame);
    if (!this.currentMenu) return;
    for (const row of this.host.rows.values()) row.dom.classList.remove('block-menu-open');
    this.currentMenu = null;
    this.host.announce(null);
  }

  openMenu(type: MenuType, id: string, point: Rect, keyboard = false): void {
    if (this.props().readOnly && type !== 'context' && type !== 'block') return;
    this.show({ type, id, point, keyboard });
  }

  caretRect(): Rect {
    try {
      const c = this.view.coordsAtPos(this.view.state.selection.head);
      return { left: c.left, top: c.top, right: c.right, bottom: c.bottom };
    } catch {
      return { left: 0, top: 0, right: 0, bottom: 0 };
    }
  }

  private menuPending = false;
  private menuFrame = 0;

  /** The menu for the selection worked out at the next frame. */
  scheduleMenu(): void {
    cancelAnimationFrame(this.menuFrame);
    this.menuPending = true;
    this.menuFrame = requestAnimationFrame(() => {
      this.menuPending = false;
      this.requestMenu();
    });
  }

  /** A menu still waiting for its frame is worked out now, before a key acts on it. */
  beforeKey(): void {
    if (this.menuPending && this.currentMenu?.type === 'palette') {
      cancelAnimationFrame(this.menuFrame);
      this.menuPending = false;
      this.requestMenu();
    }
  }

  cancelFrame(): void {
    cancelAnimationFrame(this.menuFrame);
  }

  requestMenu(): void {
    const menu = this.currentMenu;
    if (this.host.selected.blocks || (menu && menu.type !== 'palette' && menu.type !== 'selection')) return;
    if (this.props().readOnly || !this.view.hasFocus() || this.host.composing()) return;
    const state = this.view.state;
    const { from, to, empty } = state.selection;
    const doc = state.doc;
    // Where the create-page item was taken, the palette stays shut until the text moves on.
    const dismissed = this.dismissedWiki;
    if (empty && dismissed && dismissed.revision === this.page.revision && dismissed.offset === pageOffset(this.page, doc, from)) {
      if (menu) this.hideMenu();
      return;
    }
    if (!empty) {
      const a = rowOffset(doc, from).row;
      const b = rowOffset(doc, to).row;
      let rich = true;
      for (let k = a; k <= b; k++) if (!isRichKind(rowsOf(doc).child(k).attrs.kind as string)) rich = false;
      if (rich && window.innerWidth > 760) {
        const start = this.view.coordsAtPos(from);
        const end = this.view.coordsAtPos(to);
        const point = { left: Math.min(start.left, end.left), top: start.top, right: Math.max(start.right, end.right), bottom: end.bottom };
        if (point.bottom - point.top > window.innerHeight * 0.45) Object.assign(point, this.caretRect());
        this.show({ type: 'selection', id: this.host.current() ?? '', point });
        return;
      }
    } else {
      const { row, offset } = rowOffset(doc, from);
      const node = rowsOf(doc).child(row);
      if (isInlineKind(node.attrs.kind as string)) {
        const text = node.textContent;
        const m = paletteMatch(text.slice(0, offset));
        if (m && !(m.kind === 'page' && closesLink(text.slice(offset)))) {
          const start = rowStart(doc, row) + 1 + m.start;
          const page = this.page;
          this.show({
            type: 'palette',
            kind: m.kind,
            query: m.query,
            from: pageOffset(page, doc, start, 0),
            to: pageOffset(page, doc, from, 0),
            revision: page.revision,
            id: node.attrs.id as string,
            point: this.caretRect(),
          });
          return;
        }
      }
    }
    if (menu) this.hideMenu();
  }

  /** Kinds a dialog of the host inserts are offered only while the host can open that dialog. */
  offersKind(kind: InsertKind): boolean {
    if (!HOST_KINDS.has(kind)) return true;
    const { command, offers } = this.props();
    return !!command && (offers?.(kind) ?? true);
  }

  /** The host's own actions show only while the host can carry them out. */
  takes(action: string): boolean {
    const { command, performs } = this.props();
    return !!command && (performs?.(action) ?? true);
  }

  /** A kind chosen from the palette or the insert and change menus. */
  choose(kind: InsertKind, id: string, mode: 'palette' | 'add' | 'change'): void {
    if (this.props().readOnly) return;
    rememberKind(kind);
    const menu = this.currentMenu;
    const page = this.page;
    const dropTrigger = () => {
      if (mode === 'palette' && menu?.type === 'palette' && menu.revision === page.revision) {
        const current = page.text;
        if (menu.to >= menu.from && menu.to <= current.length) {
          page.edit(current.slice(0, menu.from) + current.slice(menu.to), { span: { from: menu.from, to: menu.to, insert: '' } });
        }
      }
    };
    if (kind === 'inlineOutline') {
      if (mode === 'change' || this.host.composing() || this.host.stale()) return;
      let query: { revision: number; from: number; to: number; query: string } | null = null;
      if (mode === 'palette') {
        const caret = pageOffset(page, this.view.state.doc, this.view.state.selection.head, 0);
        if (menu?.type !== 'palette' || menu.kind !== 'slash' || menu.id !== id || !this.view.state.selection.empty || caret !== menu.to) {
          this.props().onError('stale_edit');
          return;
        }
        query = { revision: menu.revision, from: menu.from, to: menu.to, query: menu.query };
      }
      this.host.act(() => insertInlineOutline(this.host.ctx(), id, query));
      return;
    }
    if (HOST_KINDS.has(kind)) {
      this.host.act(dropTrigger);
      this.props().command?.(kind, id);
      return;
    }
    const group = mode === 'change' ? this.menuGroup(id) : [id];
    if (group.length > 1) {
      // A group turned into another kind in one step, and selected again for the next action.
      if (hiddenIn(this.view, group)) return;
      if (this.host.act(() => changeKinds(this.host.ctx(), group, kind as BlockKind))) this.host.selected.select(group[0]!, group[group.length - 1]!);
      return;
    }
    this.host.act(() => {
      page.boundary();
      dropTrigger();
      let target = id;
      const block = page.block(id) ?? fail('missing_block');
      if ((mode === 'add' && (block.text !== '' || block.kind !== 'paragraph')) || (mode === 'palette' && kind === 'rule' && block.text !== '')) {
        target = insertBeside(this.host.ctx(), [id], false);
      }
      const caret = changeKind(this.host.ctx(), target, kind as BlockKind);
      page.boundary();
      const now = page.block(target);
      return caret ?? (now ? now.start + now.prefix.length + now.text.length : undefined);
    });
  }

  /** A page or mention suggestion chosen from the palette. */
  selectSuggestion(s: Suggestion): void {
    const menu = this.currentMenu;
    if (!menu || menu.type !== 'palette' || menu.revision !== this.page.revision) {
      this.props().onError('stale_edit');
      return;
    }
    const caret = pageOffset(this.page, this.view.state.doc, this.view.state.selection.head);
    if (caret !== menu.to) {
      this.props().onError('stale_edit');
      return;
    }
    this.page.boundary();
    this.host.act(() => replaceSpan(this.page, menu.from, menu.to, s.insert));
    this.page.boundary();
  }

  private dismissedWiki: { revision: number; offset: number } | null = null;

  /** The host's create-page item for the open page palette, while it is still current. */
  wikiItem(): { title: string; open: () => void } | undefined {
    const menu = this.currentMenu;
    const create = this.props().wikiCreate;
    if (!create || !menu || menu.type !== 'palette' || menu.kind !== 'page') return undefined;
    return create({ kind: 'page', query: menu.query, block: menu.id, from: menu.from, to: menu.to, revision: menu.revision, left: menu.point.left, top: menu.point.bottom });
  }

  /** The create-page item chosen: the palette closes for this place and the host takes over. */
  createSuggestion(item: { open: () => void }): void {
    const menu = this.currentMenu;
    const state = this.view.state;
    const caret = pageOffset(this.page, state.doc, state.selection.head);
    if (!menu || menu.type !== 'palette' || menu.kind !== 'page' || menu.revision !== this.page.revision || !state.selection.empty || caret !== menu.to || this.host.stale() || this.host.composing() || this.props().readOnly) {
      this.props().onError('stale_edit');
      return;
    }
    this.hideMenu();
    this.dismissedWiki = { revision: this.page.revision, offset: caret };
    item.open();
  }

  blockAction(id: string, action: string): void {
    const menu = this.currentMenu;
    const group = menu && 'id' in menu && menu.id === id ? this.menuGroup(id) : [id];
    if (hiddenIn(this.view, group) && action !== 'selectBlock') return;
    const ctx = this.host.ctx();
    switch (action) {
      case 'selectBlock':
        this.hideMenu();
        this.host.selected.select(group[0]!, group[group.length - 1]!);
        return;
      case 'insertAbove':
      case 'insertBelow':
        this.host.act(() => {
          const nid = insertBeside(ctx, group, action === 'insertAbove');
          const b = this.page.block(nid)!;
          return b.start;
        });
        return;
      case 'duplicate':
        this.host.act(() => void copyBlocksAfter(ctx, group, group[group.length - 1]!));
        return;
      case 'deleteBlock':
        this.host.act(() => deleteBlocks(ctx, group, id));
        return;
      case 'indent':
      case 'outdent':
        this.host.act(() => void indentBlocks(ctx, group, action === 'outdent'));
        return;
      case 'unpair':
        this.host.act(() => unpair(ctx, id));
        return;
      case 'moveUp':
      case 'moveDown':
        // A group moved from the menu stays selected, so the next move takes it again.
        if (this.host.act(() => void moveGroup(ctx, group, action === 'moveDown')) && group.length > 1) this.host.selected.select(group[0]!, group[group.length - 1]!);
        return;
      default:
        this.hideMenu();
        this.props().command?.(action, id);
    }
  }

  /** The rows covered by the selection when the block is among them, else the block alone. */
  menuGroup(id: string): string[] {
    const ids = groupIds(this.view);
    return ids.includes(id) ? ids : [id];
  }

  changeKinds(kind: BlockKind, id: string): void {
    this.choose(kind, id, 'change');
  }
}
