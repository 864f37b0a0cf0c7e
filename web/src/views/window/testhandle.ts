// The mounted project window, for the hooks of a testing program: they open its popups as the
// views that offer them do. A program without the testing mark never keeps a handle.

import type { RoomContextValue } from '../room/context';

let mounted: { readonly current: RoomContextValue } | null = null;

/** Keeps the window's context for the hooks while it is mounted; the returned function lets go. */
export function attachRoom(context: { readonly current: RoomContextValue }): () => void {
  if (window.__QUILLFEN_TESTING__ !== true) return () => {};
  mounted = context;
  return () => {
    if (mounted === context) mounted = null;
  };
}

export function mountedRoom(): RoomContextValue | null {
  return mounted?.current ?? null;
}
