// The project window's popup `sync`: a linked project shows its status; a folder project
// without a link offers "Sync with cloud".
import { lazy } from 'react';
import { SyncDialog, type SyncSession } from '../../cloud/link/SyncDialog';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';

const StatusDialog = lazy(() => import('../status/StatusDialog').then((module) => ({ default: module.StatusDialog })));

export default function SyncPopup({ close }: PopupProps<'sync'>) {
  const c = useRoom();
  if (c.w.connection || !c.w.folder) return <StatusDialog popup={{ type: 'status' }} close={close} />;
  return <SyncDialog session={c.s as unknown as SyncSession} work={c.w as unknown as Work} onClose={close} onStatus={() => c.show({ type: 'status' })} />;
}
