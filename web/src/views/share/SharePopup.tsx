// The sharing dialog as the project window's popup `share`: the cloud client's dialog over the
// open project, syncing through the session's engine.
import type { GuestSession } from '../../cloud/guest/GuestScreen';
import { SharingDialog, type ShareWork } from '../../cloud/share/SharingDialog';
import type { Session } from '../../shell/session';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';

export default function SharePopup({ close }: PopupProps<'share'>) {
  const c = useRoom();
  const session = c.s as Session;
  return <SharingDialog session={session as GuestSession} work={c.w as unknown as ShareWork} sync={async () => session.live?.sync()} onClose={close} />;
}
