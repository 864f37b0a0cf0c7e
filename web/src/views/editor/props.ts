// What the block editor is handed by its host and hands back: its props, the places it
// remembers, palette suggestions, previews and portals.

import type { ReactNode } from 'react';
import type { PageDoc } from '../../workspace/document/pagedoc';
import type { InsertKind, Menu } from './menus';
import type { Description } from './rowview';

export interface Bookmark {
  block: string;
  offset: number;
  relative: string;
  anchor?: Bookmark;
}

export interface Suggestion {
  id: string;
  title: string;
  description?: string;
  insert: string;
}

export interface EditorProps {
  doc: PageDoc;
  readOnly: boolean;
  position?: Bookmark | null;
  autoFocus?: boolean;
  headingFolds?: { closed: readonly string[]; save: (closed: string[]) => void };
  describe?: (id: string) => Description | undefined;
  /** The blocks `describe` gives badges (a card, open comments, another person's cursor). */
  decoratedBlocks?: Iterable<string>;
  onError: (code: string) => void;
  onCursor?: (bookmark: Bookmark) => void;
  toggle?: (id: string) => void;
  command?: (name: string, id: string) => void;
  /** Whether the host's `command` carries out an inserted kind it is handed; all when absent. */
  offers?: (kind: InsertKind) => boolean;
  /** Whether the host's `command` carries out an action of the menus (`onBoard`, `openTask`, `comment`); all when absent. */
  performs?: (action: string) => boolean;
  openLink?: (target: string) => void;
  onCopy?: () => void;
  suggest?: (kind: 'page' | 'mention', query: string) => Suggestion[];
  /** A file pasted or dropped onto a block: the host opens its media dialog. */
  onPasteFile?: (file: File, block: string) => void;
  /** "Find in project" with the selected text. */
  onSearch?: (text: string) => void;
  /** The "Create page" item for the page link being typed; the host re-checks the range when it acts. */
  wikiCreate?: (menu: PageLinkMenu) => { title: string; open: () => void } | undefined;
  /** What the host shows in the portal of a media row or an embedded view (the view draws it). */
  preview?: (block: PreviewBlock) => ReactNode;
}

/** A previewed row as the host is handed it. */
export interface PreviewBlock {
  id: string;
  kind: string;
  raw: string;
  /** The embedded board or linked view the row's layout names. */
  view?: string;
}

/** A `[[` being typed: its query and page range at a page revision, and where the list stands. */
export interface PageLinkMenu {
  kind: 'page';
  query: string;
  block: string;
  from: number;
  to: number;
  revision: number;
  /** Where the list stands, in window coordinates. */
  left: number;
  top: number;
}

export type MenuListener = (menu: Menu | null) => void;

export interface Portal {
  id: string;
  element: HTMLElement;
  /** What it shows: `outline`, `table:`, `meta` (the title row's page meta area), or the kind and view of a host preview. */
  key: string;
}
