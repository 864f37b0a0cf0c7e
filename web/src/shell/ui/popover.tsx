// Popovers and menus: placed beside their anchor, closed by a press outside, Escape or Tab,
// and walked with the arrow keys. Rendered into the dialog that holds the trigger, so they
// stay above its backdrop.
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from 'react';
import { createPortal } from 'react-dom';
import { IconButton, type IconType } from './controls';
import { placePopover, type Box } from './placement';

export type Anchor = HTMLElement | Box;

export interface PopoverProps {
  anchor: Anchor;
  children: ReactNode;
  onClose(): void;
  align?: 'left' | 'right' | 'center';
  keyboard?: boolean;
  above?: boolean;
  label?: string;
  boundary?: HTMLElement | null;
  avoid?: HTMLElement | null;
  /** The element that opened it; focus returns there. */
  trigger?: HTMLElement | null;
  className?: string;
  role?: string;
}

function rectOf(anchor: Anchor): Box {
  return anchor instanceof HTMLElement ? anchor.getBoundingClientRect() : anchor;
}

function cssPixels(name: string): number {
  const value = parseFloat(getComputedStyle(document.documentElement).getPropertyValue(name));
  return Number.isFinite(value) ? value : 0;
}

function usableArea(boundary: HTMLElement | null | undefined): Box {
  const viewport = window.visualViewport;
  const left = (viewport?.offsetLeft ?? 0) + cssPixels('--safe-l');
  const top = (viewport?.offsetTop ?? 0) + cssPixels('--safe-t');
  const right = (viewport ? viewport.offsetLeft + viewport.width : window.innerWidth) - cssPixels('--safe-r');
  const bottom = (viewport ? viewport.offsetTop + viewport.height : window.innerHeight) - cssPixels('--safe-b');
  const area = { left, top, right, bottom };
  if (boundary) {
    const b = boundary.getBoundingClientRect();
    return { left: Math.max(left, b.left), top: Math.max(top, b.top), right: Math.min(right, b.right), bottom: Math.min(bottom, b.bottom) };
  }
  return area;
}

function compactLayout(): boolean {
  return window.innerWidth <= 760 || (typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches);
}

/**
 * Places a fixed element that draws itself (the editor's menus, which keep their own keys and
 * focus) as a popover is placed: beside its anchor inside the usable area, above it when it does
 * not fit below, and clamped into the area. Placed again whenever `key` changes, the element
 * changes size, or the window does. The element's height limit is `--popover-room`.
 */
export function useAnchoredPlacement(element: () => HTMLElement | null, anchor: Box | null, key: unknown): void {
  useLayoutEffect(() => {
    const el = element();
    if (!el || !anchor) return;
    let last = '';
    const place = () => {
      const box = el.getBoundingClientRect();
      const next = placePopover({ anchor, width: box.width, height: box.height, area: usableArea(null), align: 'left', compact: compactLayout() });
      const text = `${next.left}:${next.top}:${next.maxHeight}`;
      if (text === last) return;
      last = text;
      el.style.left = `${next.left}px`;
      el.style.top = `${next.top}px`;
      el.style.setProperty('--popover-room', `${next.maxHeight}px`);
    };
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(el);
    window.addEventListener('resize', place);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
    };
    // The anchor is part of what `key` names.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
}

const FOCUSABLE = 'button:not([disabled]), [role=menuitem]:not([aria-disabled=true]), [tabindex]:not([tabindex="-1"])';

function visibleItems(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => !el.closest('[inert]') && !el.hidden && (typeof el.checkVisibility !== 'function' || el.checkVisibility()),
  );
}

// Open popovers, innermost last: Escape belongs to the innermost one.
const open: HTMLElement[] = [];

export function Popover({ anchor, children, onClose, align = 'left', keyboard = true, above, label, boundary, avoid, trigger, className, role = 'dialog' }: PopoverProps) {
  const ref = useRef<HTMLDivElement>(null);
  const [position, setPosition] = useState<{ left: number; top: number; maxWidth: number; maxHeight: number } | null>(null);
  const closeRef = useRef(onClose);
  closeRef.current = onClose;
  const triggerRef = useRef(trigger ?? (anchor instanceof HTMLElement ? anchor : null));

  const close = useCallback((returnFocus: boolean) => {
    closeRef.current();
    const back = triggerRef.current;
    if (returnFocus && back?.isConnected) back.focus({ preventScroll: true });
  }, []);

  const place = useCallback(() => {
    const el = ref.current;
    if (!el) return;
    if (anchor instanceof HTMLElement && !anchor.isConnected) return close(false);
    if (triggerRef.current && !triggerRef.current.isConnected) return close(false);
    const compact = compactLayout();
    const box = el.getBoundingClientRect();
    const avoidBox = avoid?.getBoundingClientRect();
    const next = placePopover({
      anchor: rectOf(anchor),
      width: box.width,
      height: el.scrollHeight || box.height,
      area: usableArea(boundary),
      align,
      above,
      compact,
      avoidBottom: avoidBox?.bottom,
    });
    setPosition((old) =>
      old && old.left === next.left && old.top === next.top && old.maxHeight === next.maxHeight && old.maxWidth === next.maxWidth ? old : next,
    );
  }, [anchor, boundary, avoid, align, above, close]);

  useLayoutEffect(() => {
    place();
    const el = ref.current!;
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    for (const watched of [el, boundary, avoid]) if (watched) observer?.observe(watched);
    window.addEventListener('resize', place);
    window.addEventListener('scroll', place, true);
    window.visualViewport?.addEventListener('resize', place);
    window.visualViewport?.addEventListener('scroll', place);
    return () => {
      observer?.disconnect();
      window.removeEventListener('resize', place);
      window.removeEventListener('scroll', place, true);
      window.visualViewport?.removeEventListener('resize', place);
      window.visualViewport?.removeEventListener('scroll', place);
    };
  }, [place, boundary, avoid]);

  useEffect(() => {
    if (keyboard && ref.current) visibleItems(ref.current)[0]?.focus({ preventScroll: true });
    const press = (event: PointerEvent) => {
      const target = event.target as Node;
      if (ref.current?.contains(target)) return;
      if (anchor instanceof HTMLElement && anchor.contains(target)) return;
      if (triggerRef.current?.contains(target)) return;
      close(false);
    };
    document.addEventListener('pointerdown', press, true);
    // Escape closes the menu wherever focus is (a menu opened by the pointer may not hold
    // it), and stops there, so a dialog behind stays open.
    const root = ref.current!;
    open.push(root);
    const escape = (event: KeyboardEvent) => {
      if (event.key !== 'Escape' || event.isComposing || open[open.length - 1] !== root) return;
      event.preventDefault();
      event.stopPropagation();
      const expanded = root.querySelector<HTMLElement>('[aria-expanded=true]');
      if (expanded && expanded !== triggerRef.current && root.contains(document.activeElement)) {
        expanded.click();
        expanded.focus();
        return;
      }
      close(true);
    };
    window.addEventListener('keydown', escape, true);
    return () => {
      document.removeEventListener('pointerdown', press, true);
      window.removeEventListener('keydown', escape, true);
      open.splice(open.indexOf(root), 1);
    };
  }, [anchor, keyboard, close]);

  const onKeyDown = (event: React.KeyboardEvent<HTMLDivElement>) => {
    if (event.nativeEvent.isComposing) return;
    const root = ref.current!;
    if (!keyboard) return;
    if (event.key === 'Tab') {
      event.preventDefault();
      close(true);
      return;
    }
    const target = event.target as HTMLElement;
    if (target.closest('[data-own-arrows], input, textarea, select')) return;
    const items = visibleItems(root);
    if (items.length === 0) return;
    const at = items.indexOf(document.activeElement as HTMLElement);
    const moves: Record<string, number> = {
      ArrowDown: at < 0 || at === items.length - 1 ? 0 : at + 1,
      ArrowUp: at <= 0 ? items.length - 1 : at - 1,
      Home: 0,
      End: items.length - 1,
    };
    const next = moves[event.key];
    if (next === undefined) return;
    event.preventDefault();
    items[next]!.focus();
  };

  const host = (trigger ?? (anchor instanceof HTMLElement ? anchor : null) ?? boundary)?.closest('dialog') ?? document.body;
  const style = position
    ? ({ left: position.left, top: position.top, '--popover-width': `${position.maxWidth}px`, '--popover-room': `${position.maxHeight}px` } as React.CSSProperties)
    : // Transparent, not hidden, until placed: the first item must be able to take focus.
      ({ left: 0, top: 0, opacity: 0 } as React.CSSProperties);
  return createPortal(
    <div ref={ref} className={['popover', className].filter(Boolean).join(' ')} role={role} aria-label={label} style={{ position: 'fixed', ...style }} onKeyDown={onKeyDown}>
      {children}
    </div>,
    host,
  );
}

export interface MenuButtonProps {
  label: string;
  icon: IconType;
  /** The menu's rows; `close` ends the menu. */
  children: (close: () => void) => ReactNode;
  align?: PopoverProps['align'];
  className?: string;
  size?: 'sm' | 'md';
  /** A pointer position to open at, for a context-menu click on the row. */
  openAt?: { x: number; y: number; seq: number } | null;
  tabIndex?: number;
  /** Shown beside the icon. */
  text?: ReactNode;
}

/** An icon button that opens an action menu; choosing an enabled item closes it. */
export function MenuButton({ label, icon, children, align = 'right', className, size, openAt, tabIndex, text }: MenuButtonProps) {
  const button = useRef<HTMLButtonElement>(null);
  const [anchor, setAnchor] = useState<Anchor | null>(null);
  useEffect(() => {
    if (openAt) setAnchor({ left: openAt.x, top: openAt.y, right: openAt.x, bottom: openAt.y });
  }, [openAt]);
  const close = useCallback(() => setAnchor(null), []);
  const onClick = (event: React.MouseEvent<HTMLDivElement>) => {
    const item = (event.target as HTMLElement).closest('button');
    if (item && !item.disabled && !item.hasAttribute('aria-expanded')) {
      const inside = document.activeElement && event.currentTarget.contains(document.activeElement);
      close();
      if (inside) button.current?.focus({ preventScroll: true });
    }
  };
  return (
    <>
      <IconButton
        ref={button}
        label={label}
        icon={icon}
        size={size}
        className={className}
        aria-haspopup="menu"
        aria-expanded={anchor !== null}
        tabIndex={tabIndex}
        onClick={() => setAnchor((open) => (open ? null : button.current))}
      >
        {text}
      </IconButton>
      {anchor && (
        <Popover anchor={anchor} trigger={button.current} onClose={close} align={align} label={label} className="action-dropdown" role="menu">
          <div onClick={onClick} onContextMenu={(e) => e.preventDefault()}>
            {children(close)}
          </div>
        </Popover>
      )}
    </>
  );
}

/** Object address of a blob, released when the blob changes or the view goes away. */
export function useObjectUrl(blob: Blob | null | undefined): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    if (!blob) return setUrl(null);
    const made = URL.createObjectURL(blob);
    setUrl(made);
    return () => URL.revokeObjectURL(made);
  }, [blob]);
  return url;
}
