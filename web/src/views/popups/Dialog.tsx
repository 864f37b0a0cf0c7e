// The window's popups as the one modal dialog of shell/ui: a form whose Enter submits, with
// the room's shorthands for size and danger.

import { type ReactNode } from 'react';
import { Dialog as Modal } from '../../shell/ui/dialog';
import { useRoom } from '../room/context';

export interface DialogProps {
  title: string;
  children: ReactNode;
  close: () => void;
  size?: 'compact' | 'normal' | 'wide';
  danger?: boolean;
  onSubmit?: () => void;
  /** A class of the dialog's own, beside the frame's. */
  className?: string;
}

const nothing = () => {};

export function Dialog({ title, children, close, size = 'normal', danger, onSubmit, className: own }: DialogProps) {
  const className = [danger ? 'dialog-danger' : '', own].filter(Boolean).join(' ') || undefined;
  return (
    <Modal title={title} onClose={close} size={size} className={className} onSubmit={onSubmit ?? nothing}>
      {children}
    </Modal>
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
