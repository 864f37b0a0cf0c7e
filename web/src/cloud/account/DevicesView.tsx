// "Devices": the account's sign-ins; any but this one can be ended.
import { useEffect, useState } from 'react';
import { useAppearance } from '../../shell/appearance/provider';
import { formatDate } from '../../shell/i18n/format';
import type { ActionRunner } from '../../shell/ui/action';
import { Button } from '../../shell/ui/controls';
import { accountApi, type AccountSession, type DeviceSession } from './calls';
import { useAccountTexts } from './texts';

export function DevicesView({ session, action }: { session: AccountSession; action: ActionRunner }) {
  const x = useAccountTexts();
  const { locale } = useAppearance();
  const [list, setList] = useState<DeviceSession[] | null>(null);
  const api = accountApi(session);
  useEffect(() => {
    let live = true;
    void action.run(async () => {
      const answer = await api.sessions();
      if (live) setList(Array.isArray(answer) ? answer : []);
    });
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  if (!list) return null;
  return (
    <ul className="device-list">
      {list.map((device) => (
        <li key={device.id} className="device-row">
          <span className="device-name">{device.device}</span>
          <span className="device-seen">{formatDate(locale, device.seen, true)}</span>
          {device.current ? (
            <span className="device-current">{x('thisDevice')}</span>
          ) : (
            <Button
              size="sm"
              disabled={action.busy}
              onClick={() =>
                void action.run(async () => {
                  await api.revokeSession(device.id);
                  setList((old) => old?.filter((d) => d.id !== device.id) ?? null);
                })
              }
            >
              {x('endSession')}
            </Button>
          )}
        </li>
      ))}
    </ul>
  );
}
