// The window's one popup at a time: its own small dialogs, and the slots later parts fill.

import { lazy, Suspense } from 'react';
import { useRoom } from '../room/context';
import { Loading } from '../room/RoomWindow';
import { hasPopup, popupFor, registerPopup, type PopupProps } from '../room/registry';
import { TabStrip } from '../tabs/TabStrip';
import { Dialog } from './Dialog';
import { DeletePage, NestedPage, NewFolder, NewMenu, NewPage, ProjectsPopup, RenamePage, SelectTarget } from './dialogs';
import type { PopupRecord } from './keys';
import { SidebarPin } from '../sidebar/SidebarPin';
import { DeleteBoard, DeleteTask, EmbedBoard, LinkPage, RenameBoard, RenameColumn, RestoreRevision } from './writing';

const OWN: Record<string, (props: PopupProps) => React.ReactNode> = {
  new: NewMenu,
  newPage: NewPage,
  newFolder: NewFolder,
  nested: NestedPage,
  rename: RenamePage,
  selectTarget: SelectTarget,
  tabs: TabsPopup,
  projects: ProjectsPopup,
  linkPage: LinkPage,
  embed: EmbedBoard,
  restore: RestoreRevision,
  renameBoard: RenameBoard,
  renameColumn: RenameColumn,
  deleteBoard: DeleteBoard,
  deleteTask: DeleteTask,
  sidebarPin: SidebarPin,
};

registerPopup('search', lazy(() => import('../search/SearchPopup')));

/** Whether the host can show a popup of the type: its own or a registered one. */
export const hostsPopup = (type: string): boolean => Object.hasOwn(OWN, type) || hasPopup(type);

function TabsPopup({ close }: PopupProps) {
  const { t } = useRoom();
  return (
    <Dialog title={t('tabs')} close={close}>
      <TabStrip mode="list" />
    </Dialog>
  );
}

export function PopupHost({ popup, close }: { popup: PopupRecord; close: () => void }) {
  const { w, t } = useRoom();
  // Delete keeps its own snapshot of the page, so it is asked before the gone-item check.
  if (popup.type === 'deletePage') return <DeletePage popup={popup} close={close} />;
  const page = typeof popup.page === 'string' ? popup.page : undefined;
  const board = typeof popup.board === 'string' ? popup.board : undefined;
  if ((page !== undefined && !w.data.pages[page]) || (board !== undefined && !w.data.boards[board])) {
    return (
      <Dialog title={t('deletedElsewhere')} close={close} size="compact">
        <p className="dialog-message">{t('deletedElsewhere')}</p>
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" onClick={close}>
            {t('close')}
          </button>
        </div>
      </Dialog>
    );
  }
  const Own = OWN[popup.type];
  if (Own) return <Own popup={popup} close={close} />;
  const slot = popupFor(popup.type);
  if (!slot) return null;
  const View = slot.component;
  return (
    <Suspense
      fallback={
        <Dialog title={slot.title ?? ''} close={close}>
          <Loading />
        </Dialog>
      }
    >
      <View popup={popup} close={close} />
    </Suspense>
  );
}
