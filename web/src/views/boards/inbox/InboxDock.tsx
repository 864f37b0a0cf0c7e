// "Personal cards" beside a board: the personal inbox in a side pane, or in a dialog on narrow
// screens.

import { useMemo } from 'react';
import { X } from 'lucide-react';
import { Dialog } from '../../popups/Dialog';
import { useRoom } from '../../room/context';
import { boardText } from '../board/messages';
import { setDock } from './dock';
import { inboxText } from './messages';
import { openInboxCard, PersonalInbox } from './PersonalInbox';

export function InboxDock() {
  const c = useRoom();
  const t = useMemo(() => inboxText(c.locale, boardText(c.locale, c.t)), [c.locale, c.t]);
  const close = () => setDock(false);
  const openCard = openInboxCard(c);
  if (c.mobile) {
    return (
      <Dialog title={t('personalCards')} close={close} className="inbox-dock-dialog">
        <PersonalInbox openCard={openCard} />
      </Dialog>
    );
  }
  return (
    <aside className="inbox-dock" aria-label={t('personalCards')}>
      <header className="inbox-dock-head">
        <h2>{t('personalCards')}</h2>
        <button type="button" className="icon-button size-sm" aria-label={t('close')} onClick={close}>
          <X aria-hidden />
        </button>
      </header>
      <PersonalInbox openCard={openCard} />
    </aside>
  );
}
