// A side panel: takes focus when shown, closes on Escape, gives focus back when it goes.
import { X } from 'lucide-react';
import { useLayoutEffect, useRef, type ReactNode } from 'react';
import { useT } from '../appearance/provider';
import { IconButton } from './controls';

export function Panel({ title, children, onClose, className, actions }: { title: ReactNode; children: ReactNode; onClose(): void; className?: string; actions?: ReactNode }) {
  const t = useT();
  const ref = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const previous = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    ref.current?.focus({ preventScroll: true });
    const panel = ref.current;
    return () => {
      const focused = document.activeElement;
      const lost = !focused || focused === document.body || (panel?.contains(focused) ?? false);
      if (lost && previous?.isConnected) previous.focus({ preventScroll: true });
    };
  }, []);
  return (
    <aside
      ref={ref}
      className={['panel', className].filter(Boolean).join(' ')}
      tabIndex={-1}
      onKeyDown={(e) => {
        if (e.key === 'Escape' && !e.defaultPrevented) {
          e.preventDefault();
          onClose();
        }
      }}
    >
      <header className="panel-title">
        <h2>{title}</h2>
        {actions}
        <IconButton label={t('closePanel')} icon={X} onClick={onClose} />
      </header>
      <div className="panel-body">{children}</div>
    </aside>
  );
}
