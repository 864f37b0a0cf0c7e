// The sharing dialog as the project window's popup `share`: the cloud client's dialog over the
// open project, syncing through the session's engine. A folder project not yet linked is first
// offered "Sync with cloud".
import type { GuestSession } from '../../cloud/guest/GuestScreen';
import { SharingDialog, type ShareWork } from '../../cloud/share/SharingDialog';
import { SyncDialog, type SyncSession } from '../../cloud/link/SyncDialog';
import type { Work } from '../../workspace/work/work';
import type { Session } from '../../shell/session';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';

export default function SharePopup({ close }: PopupProps<'share'>) {
  const c = useRoom();
  const session = c.s as Session;
  if (!c.w.connection && c.w.folder) {
    return <SyncDialog session={session as unknown as SyncSession} work={c.w as unknown as Work} onClose={close} onStatus={() => c.show({ type: 'status' })} />;
  }
  return <SharingDialog session={session as GuestSession} work={c.w as unknown as ShareWork} sync={async () => session.live?.sync()} onClose={close} />;
}
