// For component tests in jsdom: render into the document inside act, with the appearance
// provider around, and send the few events jsdom lacks.
import { act, type ReactNode } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { AppearanceProvider } from '../appearance/provider';
import type { Messages } from '../i18n/dictionary';

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

export interface Rendered {
  host: HTMLElement;
  root: Root;
  rerender(node: ReactNode): void;
  unmount(): void;
}

export function render(node: ReactNode, options: { table?: Messages; forcedLocale?: string } = {}): Rendered {
  const host = document.createElement('div');
  document.body.append(host);
  const root = createRoot(host);
  const wrap = (inner: ReactNode) => (
    <AppearanceProvider forcedLocale={options.forcedLocale ?? 'en'} table={options.table}>
      {inner}
    </AppearanceProvider>
  );
  act(() => root.render(wrap(node)));
  return {
    host,
    root,
    rerender: (next) => act(() => root.render(wrap(next))),
    unmount: () => {
      act(() => root.unmount());
      host.remove();
    },
  };
}

/** Lets pending promises and effects run. */
export async function settle(): Promise<void> {
  await act(async () => {
    for (let k = 0; k < 5; k++) await new Promise((r) => setTimeout(r, 0));
  });
}

export function key(target: Element, key: string, init: KeyboardEventInit = {}): KeyboardEvent {
  const event = new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...init });
  act(() => {
    target.dispatchEvent(event);
  });
  return event;
}

export function pointer(target: Element, type: string, x: number, y: number, init: MouseEventInit & { pointerId?: number; pointerType?: string; isPrimary?: boolean } = {}): void {
  const event = new MouseEvent(type, { bubbles: true, cancelable: true, clientX: x, clientY: y, button: 0, buttons: type === 'pointerup' ? 0 : 1, ...init });
  Object.defineProperty(event, 'pointerId', { value: init.pointerId ?? 1 });
  Object.defineProperty(event, 'pointerType', { value: init.pointerType ?? 'mouse' });
  Object.defineProperty(event, 'isPrimary', { value: init.isPrimary ?? true });
  act(() => {
    target.dispatchEvent(event);
  });
}

export function click(target: Element, x = 0, y = 0): void {
  act(() => {
    target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, clientX: x, clientY: y }));
  });
}

export function rect(element: Element, left: number, top: number, width: number, height: number): void {
  element.getBoundingClientRect = () => ({ left, top, right: left + width, bottom: top + height, width, height, x: left, y: top, toJSON: () => ({}) }) as DOMRect;
}
