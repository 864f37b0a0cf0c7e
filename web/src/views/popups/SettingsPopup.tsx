// The shell's settings dialog as the project window's popup: `settings` and `versionInfo` open
// it at that view. Its rows that open another popup of the window are offered only once that
// popup is registered.

import type { Session } from '../../shell/session';
import { SettingsDialog } from '../../shell/settings/SettingsDialog';
import { useRoom } from '../room/context';
import { hasPopup, type PopupProps, type PopupRecord, type PopupType } from '../room/registry';

export default function SettingsPopup({ popup, close }: PopupProps<'settings' | 'versionInfo'>) {
  const c = useRoom();
  const { w } = c;
  const opener = (type: PopupType, record: Record<string, unknown> = {}) => (hasPopup(type) ? () => c.show({ type, ...record } as PopupRecord) : undefined);
  return (
    <SettingsDialog
      session={c.s as Session}
      initial={popup.type === 'versionInfo' ? 'versionInfo' : 'settings'}
      onClose={close}
      plugins={opener('plugins')}
      agents={opener('agents')}
      mcp={c.mcp ? opener('mcp') : undefined}
      emoji={opener('emoji', { target: { kind: 'project', id: w.data.id } })}
      notion={w.canEdit() ? opener('notion') : undefined}
    />
  );
}
