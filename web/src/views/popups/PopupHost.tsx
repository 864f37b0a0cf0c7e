// The window's one popup at a time, drawn from the registry, with the notice for a popup whose
// page or board is gone.

import { Suspense } from 'react';
import { useRoom } from '../room/context';
import { popupFor, type PopupRecord } from '../room/registry';
import { Dialog } from './Dialog';
import { Loading } from '../../shell/ui/controls';

export function PopupHost({ popup, close }: { popup: PopupRecord; close: () => void }) {
  const { w, t } = useRoom();
  const View = popupFor(popup.type);
  // Delete keeps its own snapshot of the page, so it is asked before the gone-item check.
  const page = popup.type !== 'deletePage' && 'page' in popup && typeof popup.page === 'string' ? popup.page : undefined;
  const board = 'board' in popup && typeof popup.board === 'string' ? popup.board : undefined;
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
  if (!View) return null;
  return (
    <Suspense
      fallback={
        <Dialog title="" close={close}>
          <Loading />
        </Dialog>
      }
    >
      <View popup={popup} close={close} />
    </Suspense>
  );
}
