// The one context value of an open project window that every view reads.

import { createContext, useContext } from 'react';
import type { Session } from '../../shell/session';
import type { PageIndexer } from '../indexer';
import type { Panel, PopupRecord } from './registry';
import type { Text } from './messages';
import type { MenuEntry } from './Menu';
import type { RoomWork, Tab } from './work';

/** What the window uses of the application session. */
export type RoomSession = Pick<
  Session,
  'api' | 'cloud' | 'work' | 'env' | 'projects' | 'desktop' | 'web' | 'host' | 'publicView' | 'user' | 'notice' | 'resume' | 'live' | 'close' | 'refresh' | 'notify' | 'opening' | 'run' | 'inboxWork' | 'personalProject' | 'personalInbox' | 'hasInbox' | 'openCloud' | 'openInboxCard' | 'subscribe' | 'snapshot' | 'updateProfile'
>;

export interface Toast {
  label: string;
  open?: () => unknown;
  undo?: () => unknown;
}

export interface EditorHandle {
  focus?: (block?: string) => void;
  composing?: () => boolean;
  /** "Text actions" of the source editor. */
  menu?: () => void;
  /** The block editor's insert menu at the caret. */
  insertMenu?: () => void;
  /** The block editor's block menu for the block at the caret. */
  blockMenu?: () => void;
  /** Applies a format of the format bar to the selection. */
  format?: (name: string) => void;
  /** Calls the listener with the selection's formats now and on every change; returns its end. */
  watchFormats?: (listener: (formats: string[]) => void) => () => void;
}

export interface RoomContextValue {
  s: RoomSession;
  w: RoomWork;
  t: Text;
  locale: string;
  plugins: unknown;
  mcp: unknown;
  /** The window's page indexer; null before the window's first effects ran. */
  index: PageIndexer | null;
  editor: { current: EditorHandle | null };
  mobile: boolean;
  drawer: boolean;
  panel: Panel | null;
  modal: PopupRecord | null;
  toast: (toast: Toast | null) => void;
  /** The toast shown now, for a panel that shows it inside itself. */
  toasted: Toast | null;
  side: (open: boolean) => void;
  show: (popup?: PopupRecord) => void;
  focus: (block?: string) => void;
  inspect: (panel?: Panel) => void;
  createPage: (options?: { folder?: string }) => void;
  open: (tab: Tab, block?: string, anchor?: { offset: number; text: string }) => Promise<void>;
  openPage: (page: string, mode?: 'full' | 'center' | 'side') => void;
  travel: (direction: 'back' | 'forward') => void;
  source: (mode?: 'canvas' | boolean, block?: string) => void;
  link: (target: string, page?: string, guard?: () => boolean) => Promise<void>;
  changeCard: (card: string, change: Record<string, unknown>) => Promise<void>;
  publications: ReadonlyMap<string, unknown> | undefined;
  /** Opens the window's one context menu; null closes it. */
  menu: (menu: { label: string; items: readonly MenuEntry[]; at: { x: number; y: number } } | null) => void;
  /** Sidebar customising (the window's own state). */
  customising: boolean;
  setCustomising: (on: boolean) => void;
}

export const RoomContext = createContext<RoomContextValue | null>(null);

export function useRoom(): RoomContextValue {
  const value = useContext(RoomContext);
  if (!value) throw new Error('useRoom outside the project window');
  return value;
}
