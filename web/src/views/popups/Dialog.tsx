// A modal dialog on the platform's own <dialog>: focus stays inside, Escape closes.

import { useEffect, useRef, type ReactNode } from 'react';
import { X } from 'lucide-react';
import { useRoom } from '../room/context';

export interface DialogProps {
  title: string;
  children: ReactNode;
  close: () => void;
  size?: 'compact' | 'normal' | 'wide';
  danger?: boolean;
  onSubmit?: () => void;
}

export function Dialog({ title, children, close, size = 'normal', danger, onSubmit }: DialogProps) {
  const ref = useRef<HTMLDialogElement>(null);
  const { t } = useRoom();
  useEffect(() => {
    const dialog = ref.current;
    if (dialog && !dialog.open) dialog.showModal();
    // The dialog opens on its field, or on the choice it marks, rather than on its close button.
    dialog?.querySelector<HTMLElement>('[data-autofocus], input:not([type=hidden]):not([readonly]), select, textarea')?.focus();
    return () => dialog?.close();
  }, []);
  const className = `dialog${size === 'compact' ? ' dialog-compact' : size === 'wide' ? ' wide' : ''}${danger ? ' dialog-danger' : ''}`;
  return (
    <dialog
      ref={ref}
      className={className}
      aria-label={title}
      onCancel={(event) => {
        event.preventDefault();
        close();
      }}
    >
      <form
        method="dialog"
        onSubmit={(event) => {
          event.preventDefault();
          onSubmit?.();
        }}
      >
        <div className="dialog-header">
          <h2>{title}</h2>
          <button type="button" className="icon-button size-sm" aria-label={t('close')} onClick={close}>
            <X aria-hidden />
          </button>
        </div>
        <div className="dialog-content">{children}</div>
      </form>
    </dialog>
  );
}

export function ErrorLine({ error }: { error: string | null }) {
  const { t } = useRoom();
  if (!error) return null;
  return (
    <p className="form-error" role="alert">
      {t(error)}
    </p>
  );
}

/** The foot of a form dialog: a way back and the submit button. */
export function FormActions({ back, backText, submit, disabled, danger }: { back: () => void; backText?: string; submit: ReactNode; disabled?: boolean; danger?: boolean }) {
  const { t } = useRoom();
  return (
    <div className="dialog-actions">
      {/* A destructive dialog opens on its safe choice. */}
      <button type="button" className="btn btn-secondary" data-autofocus={danger || undefined} onClick={back}>
        {backText ?? t('cancel')}
      </button>
      <button type="submit" className={danger ? 'btn btn-danger' : 'btn btn-primary'} disabled={disabled}>
        {submit}
      </button>
    </div>
  );
}
