// The window's toast and the project's or session's notice, each in its own row, so neither
// takes the other's place: a notice a change raised stands beside the toast of that change.
// "Open" and "Undo" run through the workspace's action runner. The window shows them; a card's
// detail shows them inside itself, since a modal dialog makes everything outside it inert.

import { useRoom, type Toast } from './context';

/** `words` reads the notice's code where the panel words it itself. */
export function ToastView({ toast, close, words }: { toast: Toast | null; close: () => void; words?: (code: string) => string }) {
  const c = useRoom();
  const { w, s, t } = c;
  const notice = w.notice ?? s.notice ?? null;
  const run = (fn: () => unknown) => {
    close();
    w.action(fn);
  };
  const dismiss = () => {
    (w as { notice: string | null }).notice = null;
    if (s.notice) {
      s.notice = null;
      s.notify?.();
    }
    w.render();
  };
  if (!toast && notice === null) return null;
  return (
    <div className="toasts">
      {toast && (
        <div className="toast" role="status">
          <span className="toast-label">{toast.label}</span>
          {toast.open && (
            <button type="button" className="btn btn-plain size-sm" onClick={() => run(toast.open!)}>
              {t('open')}
            </button>
          )}
          {toast.undo && (
            <button type="button" className="btn btn-plain size-sm" onClick={() => run(toast.undo!)}>
              {t('undo')}
            </button>
          )}
          <button type="button" className="btn btn-quiet size-sm" onClick={close}>
            {t('close')}
          </button>
        </div>
      )}
      {notice !== null && (
        <div className="toast notice" role="status">
          <span className="toast-label">{(words ?? t)(notice)}</span>
          <button type="button" className="btn btn-quiet size-sm" onClick={dismiss}>
            {t('close')}
          </button>
        </div>
      )}
    </div>
  );
}

/** Whether the open panel shows the toast itself: the card's detail does. */
export function panelShowsToast(panel: { kind: string } | null): boolean {
  return panel?.kind === 'task';
}
