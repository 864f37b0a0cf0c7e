// The modal dialog and its two forms, confirmation and prompt. A native modal dialog keeps
// focus inside; this adds what it lacks: first focus, focus return, Escape that never reaches
// the page behind, a backdrop click that must start and end outside, and the busy lock.
import { TriangleAlert, X } from 'lucide-react';
import { useEffect, useId, useLayoutEffect, useRef, type MouseEvent, type PointerEvent, type ReactNode } from 'react';
import { useT } from '../appearance/provider';
import { fail } from '../host/errors';
import { useAction } from './action';
import { Button, ErrorLine, IconButton, type IconType } from './controls';

export interface DialogProps {
  title: ReactNode;
  children: ReactNode;
  onClose(): void;
  className?: string;
  size?: 'normal' | 'wide' | 'compact';
  hiddenHeading?: boolean;
  icon?: IconType;
  busy?: boolean;
  actions?: ReactNode;
  closeLabel?: string;
  focusClose?: boolean;
  /** Makes the content a form: Enter in a field submits it, and the dialog stays open. */
  onSubmit?(): void;
}

const FIRST_FIELD = 'input:not([type=hidden]):not([disabled]), textarea:not([disabled])';

/** What a dialog focuses first when it appears: the marked element, else its first field. */
export function firstFocus(root: HTMLElement): HTMLElement | null {
  const marked = root.querySelector<HTMLElement>('[data-autofocus]');
  if (marked) return marked;
  for (const field of root.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(FIRST_FIELD)) {
    if (field instanceof HTMLInputElement && field.type === 'radio' && !field.checked) continue;
    return field;
  }
  return null;
}

function fitToViewport(dialog: HTMLDialogElement): void {
  const viewport = window.visualViewport;
  if (!viewport || viewport.scale > 1.01) return;
  const top = Math.max(0, Math.min(viewport.offsetTop, window.innerHeight));
  const bottom = Math.max(0, window.innerHeight - viewport.height - top);
  dialog.style.setProperty('--dialog-top', `${top}px`);
  dialog.style.setProperty('--dialog-bottom', `${bottom}px`);
  dialog.style.setProperty('--dialog-height', `${viewport.height}px`);
  dialog.toggleAttribute('data-constrained', top + bottom > 1);
  dialog.toggleAttribute('data-short', viewport.height < 360);
  const focused = document.activeElement;
  const content = dialog.querySelector('.dialog-content');
  if (focused instanceof HTMLElement && content?.contains(focused)) {
    const box = focused.getBoundingClientRect();
    const area = content.getBoundingClientRect();
    if (box.top < area.top || box.bottom > area.bottom) focused.scrollIntoView({ block: 'nearest' });
  }
}

export function Dialog({ title, children, onClose, className, size = 'normal', hiddenHeading, icon: Icon, busy = false, actions, closeLabel, focusClose, onSubmit }: DialogProps) {
  const t = useT();
  const ref = useRef<HTMLDialogElement>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  const heading = useId();
  const state = useRef({ busy, onClose });
  state.current = { busy, onClose };
  const press = useRef<{ x: number; y: number; id: number } | null>(null);

  useLayoutEffect(() => {
    const dialog = ref.current!;
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    if (!dialog.open) {
      if (typeof dialog.showModal === 'function') dialog.showModal();
      else dialog.setAttribute('open', '');
    }
    const target = focusClose ? closeButton.current : firstFocus(dialog);
    target?.focus({ preventScroll: true });
    fitToViewport(dialog);
    const viewport = window.visualViewport;
    const fit = () => fitToViewport(dialog);
    viewport?.addEventListener('resize', fit);
    viewport?.addEventListener('scroll', fit);
    return () => {
      viewport?.removeEventListener('resize', fit);
      viewport?.removeEventListener('scroll', fit);
      if (dialog.open && typeof dialog.close === 'function') dialog.close();
      if (previous?.isConnected) previous.focus({ preventScroll: true });
    };
    // Focus is taken once, when the dialog appears.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  useEffect(() => {
    const dialog = ref.current!;
    // The native cancel (Escape) becomes our close, which a busy dialog refuses.
    const cancel = (event: Event) => {
      event.preventDefault();
      if (!state.current.busy) state.current.onClose();
    };
    dialog.addEventListener('cancel', cancel);
    return () => dialog.removeEventListener('cancel', cancel);
  }, []);

  const onKeyDown = (event: React.KeyboardEvent) => {
    if (event.key !== 'Escape' || event.nativeEvent.isComposing) return;
    // Escape never reaches the page behind; a popover inside handles it before us.
    event.stopPropagation();
    if (event.defaultPrevented) return;
    event.preventDefault();
    if (!busy) onClose();
  };

  const outside = (event: PointerEvent | MouseEvent) => {
    const box = ref.current!.getBoundingClientRect();
    return event.clientX < box.left || event.clientX > box.right || event.clientY < box.top || event.clientY > box.bottom;
  };
  const onPointerDown = (event: PointerEvent<HTMLDialogElement>) => {
    press.current = event.button === 0 && event.target === ref.current && outside(event) ? { x: event.clientX, y: event.clientY, id: event.pointerId } : null;
  };
  const onPointerMove = (event: PointerEvent<HTMLDialogElement>) => {
    const p = press.current;
    if (p && p.id === event.pointerId && Math.hypot(event.clientX - p.x, event.clientY - p.y) > 8) press.current = null;
  };
  const onClick = (event: MouseEvent<HTMLDialogElement>) => {
    const p = press.current;
    press.current = null;
    if (!p || event.target !== ref.current || !outside(event) || Math.hypot(event.clientX - p.x, event.clientY - p.y) > 8) return;
    if (!busy) onClose();
  };

  const classes = ['dialog', size === 'wide' ? 'wide' : size === 'compact' ? 'dialog-compact' : '', className].filter(Boolean).join(' ');
  return (
    <dialog
      ref={ref}
      className={classes}
      aria-labelledby={heading}
      // A plain-text title labels the dialog directly too, the name its popup is looked up by.
      aria-label={typeof title === 'string' ? title : undefined}
      aria-busy={busy || undefined}
      onKeyDown={onKeyDown}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerCancel={() => (press.current = null)}
      onClick={onClick}
    >
      <header className="dialog-header">
        {Icon && !hiddenHeading && <Icon className="dialog-icon" size={18} aria-hidden />}
        <h2 id={heading} className={hiddenHeading ? 'sr-only' : undefined}>
          {title}
        </h2>
        {!hiddenHeading && actions}
        {!hiddenHeading && <IconButton ref={closeButton} className="dialog-close" label={closeLabel ?? t('close')} icon={X} disabled={busy} onClick={onClose} />}
      </header>
      {onSubmit ? (
        <form
          className="dialog-content"
          method="dialog"
          onSubmit={(event) => {
            event.preventDefault();
            onSubmit();
          }}
        >
          {children}
        </form>
      ) : (
        <div className="dialog-content">{children}</div>
      )}
    </dialog>
  );
}

export interface ConfirmProps {
  title: ReactNode;
  message: ReactNode;
  confirmText: string;
  onSubmit(): unknown;
  onClose(): void;
  danger?: boolean;
  wide?: boolean;
  hiddenHeading?: boolean;
  disabled?: boolean;
  children?: ReactNode;
}

export function Confirm({ title, message, confirmText, onSubmit, onClose, danger = true, wide, hiddenHeading, disabled, children }: ConfirmProps) {
  const t = useT();
  const action = useAction();
  const confirm = async () => {
    if (await action.run(onSubmit)) onClose();
  };
  return (
    <Dialog
      title={title}
      onClose={onClose}
      size={wide ? 'wide' : 'compact'}
      hiddenHeading={hiddenHeading}
      icon={danger ? TriangleAlert : undefined}
      className={danger ? 'dialog-danger' : undefined}
      busy={action.busy}
    >
      <div className="dialog-message">{message}</div>
      {children}
      <ErrorLine error={action.error} />
      <div className="dialog-actions">
        <Button data-autofocus onClick={onClose} disabled={action.busy}>
          {t('cancel')}
        </Button>
        <Button tone={danger ? 'danger' : 'primary'} busy={action.busy} disabled={disabled} onClick={() => void confirm()}>
          {confirmText}
        </Button>
      </div>
    </Dialog>
  );
}

export interface PromptProps {
  title: ReactNode;
  label: ReactNode;
  initial?: string;
  hint?: ReactNode;
  onSubmit(value: string): unknown;
  onClose(): void;
  confirmText?: string;
  maxLength?: number;
  icon?: IconType;
  size?: DialogProps['size'];
  placeholder?: string;
}

export function Prompt({ title, label, initial = '', hint, onSubmit, onClose, confirmText, maxLength = 160, icon, size = 'compact', placeholder }: PromptProps) {
  const t = useT();
  const action = useAction();
  const submit = action.submit(async (data) => {
    const value = String(data.get('value') ?? '').trim();
    if (!value) fail('invalid_name');
    await onSubmit(value);
    onClose();
  });
  return (
    <Dialog title={title} onClose={onClose} size={size} icon={icon} busy={action.busy}>
      <form className="stack" onSubmit={submit} noValidate>
        <label className="field">
          <span className="field-label">{label}</span>
          <input
            name="value"
            required
            defaultValue={initial}
            maxLength={maxLength}
            placeholder={placeholder}
            readOnly={action.busy}
            onFocus={(e) => e.currentTarget.select()}
            autoComplete="off"
            spellCheck={false}
          />
          {hint !== undefined && <small className="field-hint">{hint}</small>}
        </label>
        <ErrorLine error={action.error} />
        <div className="dialog-actions">
          <Button onClick={onClose} disabled={action.busy}>
            {t('cancel')}
          </Button>
          <button type="submit" className="btn btn-primary size-md" disabled={action.busy} aria-busy={action.busy || undefined}>
            {confirmText ?? t('save')}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
