// Presses and clicks in the block editor: a right-click's context menu, a press on rows not built
// yet or on a control, and the clicks on a row's controls (fold, checkbox, toggle, copy, menus)
// and links.

import { TextSelection } from 'prosemirror-state';
import type { BlockSelection } from './blockselection';
import type { Building } from './building';
import type { EditorCore } from './core';
import { toggleFold } from './folds';
import type { MenuType } from './menucontrol';
import type { Rect } from './menus';

/** What presses and clicks need of the editor. */
export interface ClickHost extends EditorCore {
  readonly building: Building;
  readonly selected: BlockSelection;
  toggleCheck(id: string): void;
  takes(action: string): boolean;
  openMenu(type: MenuType, id: string, point: Rect, keyboard?: boolean): void;
  /** Whether the last press on a handle became a drag. */
  dragged(): boolean;
}

export class Clicks {
  constructor(private readonly host: ClickHost) {}

  /** A right-click: the caret to the point unless it is in the selection, then the context menu. */
  context(e: MouseEvent): void {
    const pos = this.host.view.posAtCoords({ left: e.clientX, top: e.clientY });
    const { from, to } = this.host.view.state.selection;
    if (pos && (pos.pos < from || pos.pos > to)) {
      this.host.dispatch(this.host.view.state.tr.setSelection(TextSelection.create(this.host.view.state.doc, pos.pos)));
    }
    const row = (e.target as HTMLElement).closest?.('[data-block]') as HTMLElement | null;
    this.host.openMenu('context', row?.dataset.block ?? this.host.current() ?? '', { left: e.clientX, top: e.clientY, right: e.clientX, bottom: e.clientY });
  }

  /** A press: whether the view leaves it alone. */
  pointerDown(e: MouseEvent): boolean {
    const target = e.target as HTMLElement;
    // A press on rows not built yet builds them first, so that it lands among them.
    const pending = target.closest('.chunk-pending');
    if (pending && this.host.building.isPending(pending)) this.host.building.build([pending]);
    if (this.host.selected.blocks && !target.closest('button')) this.host.selected.end();
    // A right-button press or a press on a control leaves the caret where it is.
    if (e.button === 2 || target.closest('button,[data-action]')) {
      e.preventDefault();
      return true;
    }
    return false;
  }

  /** A click on a row's control or link: whether it was taken. */
  click(e: MouseEvent): boolean {
    const target = e.target as HTMLElement;
    // A portal's own buttons and fields (previews, the table, the outline) act for themselves.
    if (target.closest('.block-preview, .page-meta')) return false;
    const control = target.closest('[data-action]') as HTMLElement | null;
    const row = target.closest('[data-block]') as HTMLElement | null;
    const id = row?.dataset.block ?? '';
    if (control) {
      const action = control.dataset.action!;
      const rect = control.getBoundingClientRect();
      const point = { left: rect.left, top: rect.top, right: rect.right, bottom: rect.bottom };
      switch (action) {
        case 'headingFold':
          if (!this.host.composing() && !this.host.stale()) this.host.view.dispatch(toggleFold(this.host.view.state, id));
          break;
        case 'check':
          this.host.toggleCheck(id);
          break;
        case 'toggle':
          if (!this.host.props().readOnly) this.host.act(() => this.host.page().configure(id, { collapsed: this.host.page().meta(id).collapsed ? undefined : true }));
          else row?.classList.toggle('collapsed');
          break;
        case 'copyCode': {
          const b = this.host.page().block(id);
          if (b) void navigator.clipboard.writeText(b.text.replace(/\r\n?/g, '\n')).then(() => this.host.props().onCopy?.(), () => this.host.props().onError('clipboard_write'));
          break;
        }
        case 'openTask':
        case 'comment':
          if (this.host.takes(action)) this.host.props().command?.(action, id);
          break;
        case 'menu':
        case 'add':
        case 'language':
        case 'callout':
        case 'summary':
          if (action === 'menu' && this.host.dragged()) break;
          // A click the keyboard made (Enter or Space on the button) opens a menu that takes the focus.
          this.host.openMenu(action === 'menu' ? 'block' : (action as 'add'), id, point, e.detail === 0);
          break;
      }
      return true;
    }
    const link = target.closest('[data-link]') as HTMLElement | null;
    if (link && !e.altKey) {
      e.preventDefault();
      this.host.props().openLink?.(link.dataset.link!);
      return true;
    }
    return false;
  }
}
