// A scope's boards under its tree: each open board (ordered by drag, Alt+↑/↓ and its menu), the
// saved views pinned under it, then "New board" and "Closed boards" in the default scope. Boards
// open in the board view; while no board view is registered none of this is shown.

import { useEffect } from 'react';
import { Archive, Eye, LayoutGrid, Plus } from 'lucide-react';
import { moveByStep, type OrderHandlers } from '../../shell/order';
import { useRoom } from '../room/context';
import { preloadBoards } from '../boards/entries';
import { hasPopup, hasView } from '../room/registry';
import { sameTab, type Tab } from '../room/work';
import { itemMenu } from '../tabs/itemMenu';
import { activePreset, anyClosed, applySavedView, scopeBoards, type BoardRow } from './boards';
import type { SidebarLayout } from './layout';
import { defaultScope } from './source';
import type { TreeScope } from './tree';

/** The group the ordering helper knows a scope's boards by. */
export const boardGroup = (scope: TreeScope): string => `boards:${scope}`;

/** The boards the sidebar shows for the scope; none while boards cannot be opened. */
export function shownBoards(c: ReturnType<typeof useRoom>, layout: SidebarLayout, scope: TreeScope): BoardRow[] {
  if (!hasView('board')) return [];
  return scopeBoards(c.w, layout, scope, (id) => !!c.publications?.has(`board:${id}`), c.locale);
}

export function BoardList({ scope, layout, order }: { scope: TreeScope; layout: SidebarLayout; order: OrderHandlers }) {
  const c = useRoom();
  const { w, t } = c;
  const rows = shownBoards(c, layout, scope);
  const home = scope === defaultScope(w);
  const newBoard = home && w.canEdit(scope === 'shared') && hasPopup('newBoard');
  const closedBoards = home && anyClosed(w) && hasPopup('closedBoards');
  // A board listed is a board soon opened: its view's code loads while the window is idle.
  const listed = rows.length > 0;
  useEffect(() => {
    if (listed) void preloadBoards();
  }, [listed]);
  if (rows.length === 0 && !newBoard && !closedBoards) return null;
  const group = boardGroup(scope);
  return (
    <div className="rows nav-boards">
      {rows.map((row, at) => {
        const tab: Tab = { kind: 'board', id: row.id };
        const current = sameTab(w.active, tab);
        const preset = current ? activePreset(w, row.id) : undefined;
        return (
          <div key={row.id} className="nav-item board-item" data-order-group={group} data-order-key={row.id}>
            <button
              type="button"
              className={`nav-row${current ? ' active' : ''}`}
              data-order-handle
              aria-current={current ? 'page' : undefined}
              onClick={() => w.action(() => c.open(tab))}
              onContextMenu={(event) => {
                event.preventDefault();
                event.stopPropagation();
                c.menu({
                  label: row.name,
                  at: { x: event.clientX, y: event.clientY },
                  items: [
                    rows.length > 1 && { label: t('moveUp'), disabled: at === 0, onSelect: () => moveByStep(order, group, row.id, -1) },
                    rows.length > 1 && { label: t('moveDown'), disabled: at === rows.length - 1, onSelect: () => moveByStep(order, group, row.id, 1) },
                    rows.length > 1 && 'separator',
                    ...itemMenu(c, tab),
                  ],
                });
              }}
            >
              <LayoutGrid aria-hidden />
              <span className="nav-label">{row.name}</span>
            </button>
            {row.views.length > 0 && (
              <div className="nav-board-views" role="group" aria-label={row.name}>
                {row.views.map((view) => (
                  <button
                    key={view.id}
                    type="button"
                    className={`nav-row nav-view${preset === view.id ? ' active' : ''}`}
                    aria-current={preset === view.id ? 'true' : undefined}
                    onClick={() => {
                      applySavedView(w, row.id, view);
                      w.action(() => c.open(tab));
                    }}
                  >
                    <Eye aria-hidden />
                    <span className="nav-label">{view.name}</span>
                  </button>
                ))}
              </div>
            )}
          </div>
        );
      })}
      {newBoard && (
        <button type="button" className="nav-row nav-add" onClick={() => c.show({ type: 'newBoard', shared: scope === 'shared' })}>
          <Plus aria-hidden />
          <span className="nav-label">{t('newBoard')}</span>
        </button>
      )}
      {closedBoards && (
        <button type="button" className="nav-row" onClick={() => c.show({ type: 'closedBoards' })}>
          <Archive aria-hidden />
          <span className="nav-label">{t('closedBoards')}</span>
        </button>
      )}
    </div>
  );
}
