// The window's in-app reminders: one scheduler per open project window that raises a toast for
// each reminder whose moment came and records it on this device, so it is not raised again
// unless its moment changes. Reminders are toasts only; nothing reaches the system.

import { useEffect, useRef } from 'react';
import { showReminders } from '../../../../workspace/cards/schedule';
import type { Work } from '../../../../workspace/work/work';
import { useRoom } from '../../../room/context';
import { hasView } from '../../../room/registry';
import { cardText, type CardText } from '../messages';
import { reminderScope, reminderToast } from './reminders';
import { ReminderScheduler } from './scheduler';

// A window mounted twice over (React's strict mode) still runs one scheduler for its project.
const running = new WeakMap<object, ReminderScheduler>();

/** Whether anything in the window is in the user's way: a dialog, the drawer, a toast or a drag. */
function busyWindow(): boolean {
  return !!document.querySelector('dialog[open], .workspace.with-drawer, .toast, .dragging, [data-dragging]');
}

export function ReminderHost() {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const ref = useRef(c);
  ref.current = c;
  useEffect(() => {
    if (running.has(w)) return;
    const t: CardText = cardText(ref.current.locale, ref.current.t as CardText);
    const scope = reminderScope(w);
    const scheduler = new ReminderScheduler(
      { now: () => Date.now(), set: (run, ms) => setTimeout(run, ms), clear: (handle) => clearTimeout(handle as ReturnType<typeof setTimeout>) },
      {
        hidden: () => document.visibilityState === 'hidden',
        blocked: () => {
          if (w.closed) return 'stop';
          const session = ref.current.s as { opening?: unknown };
          if (session.opening || w.state === 'syncing' || w.awaitingDisk || busyWindow()) return 'wait';
          return null;
        },
        pass: (now) =>
          showReminders(
            scope,
            (due) => {
              const room = ref.current;
              const shown = reminderToast(scope, due, t, (card) => w.cardLabel(card));
              const card = shown.card;
              const open = card ? () => room.inspect({ kind: 'task', id: card }) : hasView('day') ? () => room.open({ kind: 'day', id: 'day' }) : undefined;
              room.toast({ label: shown.label, open });
            },
            now,
          ),
      },
    );
    running.set(w, scheduler);
    const off = w.subscribe(() => scheduler.changed());
    const wake = () => scheduler.wake();
    document.addEventListener('visibilitychange', wake);
    window.addEventListener('focus', wake);
    window.addEventListener('pageshow', wake);
    scheduler.start();
    return () => {
      scheduler.stop();
      off();
      document.removeEventListener('visibilitychange', wake);
      window.removeEventListener('focus', wake);
      window.removeEventListener('pageshow', wake);
      if (running.get(w) === scheduler) running.delete(w);
    };
    // The scheduler reads the window through `ref`; it lives as long as the project does.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [w]);
  return null;
}
