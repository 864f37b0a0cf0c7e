// Files dragged onto a card: a tile, gallery card or list row that can take them is highlighted,
// and a drop hands the files to the card's detail, which opens its attach dialog with them.
// Files dropped anywhere else on a board are refused with a word of where to drop them.

import { useEffect, useRef, type RefObject } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import type { Work } from '../../../../workspace/work/work';
import { ATTACHMENTS, attachPoint, checkAttachPoint, hasAttachments } from './model';

type Taker = (card: string, files: File[]) => boolean;

const waiting = new WeakMap<object, { card: string; files: File[] }>();
const takers = new WeakMap<object, Set<Taker>>();

/** A drag that carries files from outside the page. */
export function carriesFiles(event: DragEvent): boolean {
  return !!event.dataTransfer && [...event.dataTransfer.types].includes('Files');
}

/** Hands dropped files to the card's detail: an open one takes them now, else the next one mounted. */
export function handFiles(work: object, card: string, files: File[]): void {
  for (const take of takers.get(work) ?? []) if (take(card, files)) return;
  waiting.set(work, { card, files });
}

/** Lets a card's detail take the files dropped on its card; returns the function that stops. */
export function takeFiles(work: object, take: Taker): () => void {
  const held = waiting.get(work);
  if (held && take(held.card, held.files)) waiting.delete(work);
  let set = takers.get(work);
  if (!set) takers.set(work, (set = new Set()));
  set.add(take);
  return () => set.delete(take);
}

/** Why the card cannot take files now (an error code), or null when it can. */
export function fileRefusal(work: Work, id: string): string | null {
  const card = work.data.tasks[id];
  if (!card || !hasAttachments(work, card)) return 'card_file_unavailable';
  try {
    checkAttachPoint(work, attachPoint(work, card));
  } catch (caught) {
    return errorCode(caught);
  }
  return Array.isArray(card.data.attachments) && card.data.attachments.length >= ATTACHMENTS ? 'attachment_limit' : null;
}

export interface FileDrop {
  /** Why the card cannot take files (an error code), or null. */
  refusal(card: string): string | null;
  drop(card: string, files: File[]): void;
  /** Says a refusal: an error code, or `elsewhere` for a drop beside the cards. */
  refuse(code: string): void;
}

const OVER = 'file-over';

/**
 * Takes files dragged over the view's cards (elements with `data-card`). Every drag of files is
 * taken over the view, so a file dropped beside the cards is never opened by the web view itself.
 * Drops inside a dialog belong to the dialog.
 */
export function useFileDrop(view: RefObject<HTMLElement | null>, drop: FileDrop): void {
  const latest = useRef(drop);
  latest.current = drop;
  useEffect(() => {
    const element = view.current;
    if (!element) return;
    let over: HTMLElement | null = null;
    const mark = (next: HTMLElement | null) => {
      if (next === over) return;
      over?.classList.remove(OVER);
      next?.classList.add(OVER);
      over = next;
    };
    const cardAt = (event: DragEvent) => {
      const target = event.target as Element | null;
      if (!target || target.closest('dialog')) return undefined;
      return target.closest<HTMLElement>('[data-card]');
    };
    const dragover = (event: DragEvent) => {
      const card = cardAt(event);
      if (card === undefined || !carriesFiles(event)) return;
      event.preventDefault();
      const taken = card !== null && latest.current.refusal(card.dataset.card!) === null;
      event.dataTransfer!.dropEffect = taken ? 'copy' : 'none';
      mark(taken ? card : null);
    };
    const dragleave = (event: DragEvent) => {
      if (!event.relatedTarget || !element.contains(event.relatedTarget as Node)) mark(null);
    };
    const dropped = (event: DragEvent) => {
      const card = cardAt(event);
      if (card === undefined || !carriesFiles(event)) return;
      event.preventDefault();
      mark(null);
      const files = [...(event.dataTransfer?.files ?? [])];
      if (files.length === 0) return;
      if (card === null) return latest.current.refuse('elsewhere');
      const id = card.dataset.card!;
      const refusal = latest.current.refusal(id);
      if (refusal !== null) latest.current.refuse(refusal);
      else latest.current.drop(id, files);
    };
    element.addEventListener('dragover', dragover);
    element.addEventListener('dragleave', dragleave);
    element.addEventListener('drop', dropped);
    return () => {
      mark(null);
      element.removeEventListener('dragover', dragover);
      element.removeEventListener('dragleave', dragleave);
      element.removeEventListener('drop', dropped);
    };
  }, [view]);
}
