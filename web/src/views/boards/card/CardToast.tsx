// The window's toast and notices shown inside the card, where the window's own would sit under
// the modal dialog, out of reach.

import type { RoomContextValue } from '../../room/context';
import { ToastView } from '../../room/Toast';
import type { CardText } from './messages';

export function CardToast({ c, t }: { c: RoomContextValue; t: CardText }) {
  if (!c.toasted && !c.w.notice && !c.s.notice) return null;
  return <ToastView toast={c.toasted} close={() => c.toast(null)} words={t} />;
}
