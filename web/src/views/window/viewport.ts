// The phone frame follows the visual viewport, so an on-screen keyboard shortens the window
// instead of covering its bottom bar; the frame is marked while the keyboard shows and while
// the viewport is short.

import { useEffect, type RefObject } from 'react';

/** A viewport this much shorter than the window (or the height seen without keyboard) has one. */
export const KEYBOARD_PX = 96;
export const SHORT_PX = 420;

export interface ViewportMemory {
  width: number;
  /** The viewport height last seen while no keyboard showed; 0 when forgotten. */
  remembered: number;
  keyboard: boolean;
}

export interface ViewportInput {
  width: number;
  innerHeight: number;
  height: number;
  /** An editable element (content-editable, text area, text-like input not read-only) has focus. */
  editable: boolean;
}

export function nextViewport(held: ViewportMemory, input: ViewportInput): ViewportMemory & { short: boolean; covered: number } {
  // A new width is another window shape: what was remembered no longer says anything.
  const remembered = input.width === held.width ? held.remembered : 0;
  const wasKeyboard = input.width === held.width && held.keyboard;
  const full = Math.max(input.innerHeight, remembered);
  const keyboard = (input.editable || wasKeyboard) && input.height < full - KEYBOARD_PX;
  return {
    width: input.width,
    remembered: keyboard ? remembered : input.height,
    keyboard,
    short: input.height < SHORT_PX,
    covered: keyboard ? Math.max(0, Math.round(full - input.height)) : 0,
  };
}

const TEXT_INPUTS = new Set(['text', 'search', 'email', 'url', 'tel', 'password', 'number', '']);

export function isEditable(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLTextAreaElement) return !element.readOnly && !element.disabled;
  if (element instanceof HTMLInputElement) return TEXT_INPUTS.has(element.type) && !element.readOnly && !element.disabled;
  return element instanceof HTMLElement && element.isContentEditable;
}

/** While `on`, keeps the frame's height, top and marks in step with the visual viewport. */
export function usePhoneViewport(frame: RefObject<HTMLElement | null>, on: boolean): void {
  useEffect(() => {
    const root = frame.current;
    if (!on || !root) return;
    const viewport = window.visualViewport;
    let memory: ViewportMemory = { width: window.innerWidth, remembered: 0, keyboard: false };
    const update = () => {
      // A pinch-zoomed page keeps its frame: the viewport then shows only a part of it.
      if (viewport && viewport.scale !== 1) return;
      const height = viewport?.height ?? window.innerHeight;
      const next = nextViewport(memory, { width: window.innerWidth, innerHeight: window.innerHeight, height, editable: isEditable(document.activeElement) });
      memory = next;
      root.style.height = `${Math.round(height)}px`;
      root.style.top = `${Math.round(viewport?.offsetTop ?? 0)}px`;
      root.toggleAttribute('data-keyboard', next.keyboard);
      root.toggleAttribute('data-short', next.short);
      if (next.keyboard) root.style.setProperty('--keyboard', `${next.covered}px`);
      else root.style.removeProperty('--keyboard');
    };
    update();
    viewport?.addEventListener('resize', update);
    viewport?.addEventListener('scroll', update);
    window.addEventListener('resize', update);
    document.addEventListener('focusin', update);
    return () => {
      viewport?.removeEventListener('resize', update);
      viewport?.removeEventListener('scroll', update);
      window.removeEventListener('resize', update);
      document.removeEventListener('focusin', update);
      root.style.removeProperty('height');
      root.style.removeProperty('top');
      root.style.removeProperty('--keyboard');
      root.removeAttribute('data-keyboard');
      root.removeAttribute('data-short');
    };
  }, [frame, on]);
}
