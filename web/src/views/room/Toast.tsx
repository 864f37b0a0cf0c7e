// The window's toast: its label, or the project's or session's notice, with "Open" and "Undo"
// run through the workspace's action runner. The window shows it; a card's detail shows it
// inside itself, since a modal dialog makes everything outside it inert.

import { useRoom, type Toast } from './context';

/** `words` reads the notice's code where the panel words it itself. */
export function ToastView({ toast, close, words }: { toast: Toast | null; close: () => void; words?: (code: string) => string }) {
  const c = useRoom();
  const { w, s, t } = c;
  const label = toast?.label ?? (words ?? t)(w.notice ?? s.notice ?? '');
  const run = (fn: () => unknown) => {
    close();
    w.action(fn);
  };
  const dismiss = () => {
    close();
    (w as { notice: string | null }).notice = null;
    if (s.notice) {
      s.notice = null;
      s.notify?.();
    }
    w.render();
  };
  return (
    <div className="toast" role="status">
      <span className="toast-label">{label}</span>
      {toast?.open && (
        <button type="button" className="btn btn-plain size-sm" onClick={() => run(toast.open!)}>
          {t('open')}
        </button>
      )}
      {toast?.undo && (
        <button type="button" className="btn btn-plain size-sm" onClick={() => run(toast.undo!)}>
          {t('undo')}
        </button>
      )}
      <button type="button" className="btn btn-quiet size-sm" onClick={dismiss}>
        {t('close')}
      </button>
    </div>
  );
}

/** Whether the open panel shows the toast itself: the card's detail does. */
export function panelShowsToast(panel: { kind: string } | null): boolean {
  return panel?.kind === 'task';
}
