// A menu of rows at a point or under a button: arrow keys move, Escape and a click outside
// close it, and choosing a row closes it before acting.

import { useEffect, useLayoutEffect, useMemo, useRef, type ReactNode } from 'react';
import { useAnchoredPlacement } from '../../shell/ui/popover';

export interface MenuItem {
  label: string;
  onSelect: () => void;
  disabled?: boolean;
  danger?: boolean;
  checked?: boolean;
  icon?: ReactNode;
  /** Said when the pointer rests on the row. */
  title?: string;
}

export type MenuEntry = MenuItem | 'separator' | null | false | undefined;

export interface MenuProps {
  label: string;
  items: readonly MenuEntry[];
  at: { x: number; y: number };
  onClose: () => void;
}

export function Menu({ label, items, at, onClose }: MenuProps) {
  const ref = useRef<HTMLDivElement>(null);
  // Placed as popovers are: below the point, above it where there is no room below.
  const anchor = useMemo(() => ({ left: at.x, right: at.x, top: at.y, bottom: at.y }), [at.x, at.y]);
  useAnchoredPlacement(() => ref.current, anchor, anchor);
  useLayoutEffect(() => {
    ref.current?.querySelector<HTMLElement>('[role="menuitem"]:not(:disabled), [role="menuitemcheckbox"]:not(:disabled)')?.focus();
  }, [anchor]);
  useEffect(() => {
    const outside = (event: PointerEvent) => {
      if (ref.current && !ref.current.contains(event.target as Node)) onClose();
    };
    const key = (event: KeyboardEvent) => {
      if (event.key === 'Escape') {
        event.preventDefault();
        event.stopPropagation();
        onClose();
      }
    };
    window.addEventListener('pointerdown', outside, true);
    window.addEventListener('keydown', key, true);
    window.addEventListener('blur', onClose);
    return () => {
      window.removeEventListener('pointerdown', outside, true);
      window.removeEventListener('keydown', key, true);
      window.removeEventListener('blur', onClose);
    };
  }, [onClose]);
  const move = (event: React.KeyboardEvent) => {
    const rows = [...(ref.current?.querySelectorAll<HTMLElement>('button:not(:disabled)') ?? [])];
    const at = rows.indexOf(document.activeElement as HTMLElement);
    const next =
      event.key === 'ArrowDown' ? (at + 1) % rows.length : event.key === 'ArrowUp' ? (at - 1 + rows.length) % rows.length : event.key === 'Home' ? 0 : event.key === 'End' ? rows.length - 1 : -1;
    if (next < 0 || rows.length === 0) return;
    event.preventDefault();
    rows[next]!.focus();
  };
  return (
    <div ref={ref} className="popover menu" role="menu" aria-label={label} style={{ left: at.x, top: at.y }} onKeyDown={move}>
      {items.map((item, index) => {
        if (!item) return null;
        if (item === 'separator') return <hr key={`s${index}`} className="menu-separator" />;
        return (
          <button
            key={`${item.label}${index}`}
            type="button"
            role={item.checked === undefined ? 'menuitem' : 'menuitemcheckbox'}
            aria-checked={item.checked}
            className={`row${item.danger ? ' danger' : ''}${item.checked ? ' active' : ''}`}
            disabled={item.disabled}
            title={item.title}
            onClick={() => {
              onClose();
              item.onSelect();
            }}
          >
            {item.icon}
            <span className="row-label">{item.label}</span>
          </button>
        );
      })}
    </div>
  );
}

/** Opens a menu below a button or at the pointer. */
export function menuPoint(event: React.MouseEvent | { currentTarget: Element }): { x: number; y: number } {
  if ('clientX' in event && event.clientX) return { x: event.clientX, y: event.clientY };
  const box = event.currentTarget.getBoundingClientRect();
  return { x: box.left, y: box.bottom + 4 };
}
