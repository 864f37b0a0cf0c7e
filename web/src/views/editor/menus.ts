// The floating menus of the editor: which one is open, and what opens the palette while typing.

import type { BlockKind } from '../../workspace/document/blocks';
import { editorText } from './messages';

export type PaletteKind = 'slash' | 'page' | 'mention';

export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export type Menu =
  | { type: 'palette'; kind: PaletteKind; query: string; from: number; to: number; revision: number; id: string; point: Rect }
  | { type: 'selection'; id: string; point: Rect }
  | { type: 'block' | 'context' | 'add' | 'change' | 'tint' | 'callout' | 'language' | 'summary' | 'case' | 'move'; id: string; point: Rect; keyboard?: boolean }
  | { type: 'link'; from: number; to: number; revision: number; target: string | null; id: string; point: Rect };

/**
 * Characters before the caret that a palette trigger can span: longer than any match with its
 * character before, so a match at the start of the cut text is never one only the cut made.
 */
const TRIGGER_SPAN = 124;

/** The palette a caret opens, from the block's text up to the caret. */
export function paletteMatch(before: string): { kind: PaletteKind; start: number; query: string } | null {
  // The patterns end at the caret; tried at every start of a long row they would walk it all.
  const tail = before.length > TRIGGER_SPAN ? before.slice(-TRIGGER_SPAN) : before;
  const slash = /(?:^|\s)(\/)([^/\n]{0,40})$/.exec(tail);
  if (slash) return { kind: 'slash', start: before.length - slash[2]!.length - 1, query: slash[2]! };
  const page = /(?:^|[^!\\[])(\[\[)([^[\]\n]{0,120})$/.exec(tail);
  if (page) return { kind: 'page', start: before.length - page[2]!.length - 2, query: page[2]! };
  const mention = /(?:^|\s)(@)([^\s@]{0,48})$/.exec(tail);
  if (mention) return { kind: 'mention', start: before.length - mention[2]!.length - 1, query: mention[2]! };
  return null;
}

/** Whether the text after the caret already closes a page link. */
export function closesLink(after: string): boolean {
  return /^[^[\]\n]*\]\]/.test(after);
}

export type InsertKind = BlockKind | 'linkPage' | 'embed' | 'collectionEmbed' | 'nested' | 'inlineOutline';

export interface KindItem {
  kind: InsertKind;
  title: string;
  hint: string;
  words: string;
}

export const kindGroups: { group: string; heading: string; kinds: InsertKind[] }[] = [
  { group: 'basicBlocks', heading: 'Basic blocks', kinds: ['paragraph', 'h1', 'h2', 'h3', 'check', 'note', 'quote', 'toggle', 'rule'] },
  { group: 'lists', heading: 'Lists', kinds: ['bullet', 'number', 'table', 'inlineOutline'] },
  { group: 'mediaBlocks', heading: 'Media and pages', kinds: ['nested', 'linkPage', 'image', 'attachment', 'embed', 'collectionEmbed'] },
  { group: 'specialBlocks', heading: 'More', kinds: ['code', 'h4', 'h5', 'h6'] },
];

export const kindTitles: Record<string, string> = {
  paragraph: 'Text',
  h1: 'Heading 1',
  h2: 'Heading 2',
  h3: 'Heading 3',
  h4: 'Heading 4',
  h5: 'Heading 5',
  h6: 'Heading 6',
  bullet: 'Bulleted list',
  number: 'Numbered list',
  check: 'Checklist',
  quote: 'Quote',
  note: 'Callout',
  toggle: 'Toggle section',
  code: 'Code',
  table: 'Table',
  rule: 'Divider',
  image: 'Image',
  attachment: 'Attachment',
  linkPage: 'Page link',
  embed: 'Embedded board',
  collectionEmbed: 'Linked collection',
  nested: 'Nested page',
  inlineOutline: 'Table of contents',
};

const hints: Record<string, string> = {
  h1: '#', h2: '##', h3: '###', h4: '####', h5: '#####', h6: '######',
  bullet: '-', number: '1.', check: '[ ]', quote: '>', note: '> [!note]', rule: '---', code: '```', linkPage: '[[',
};

const searchWords: Record<string, string> = {
  paragraph: 'текст text p',
  check: 'todo задача чек бокс checkbox task',
  image: 'фото картинка picture photo',
  bullet: 'ul list список',
  number: 'ol номер order',
  note: 'подсказка tip',
  nested: 'документ child вложенная подстраница subpage page',
  embed: 'kanban карточки канбан',
  code: 'snippet код',
  toggle: 'скрыть раскрыть свернуть спойлер collapse details',
  linkPage: 'связать перейти wiki',
  table: 'ячейки сетка grid',
  attachment: 'pdf file файл',
  rule: 'линия line ---',
  quote: 'цитирование blockquote',
  inlineOutline: 'toc содержание outline',
  collectionEmbed: 'collection database linked view база коллекция представление',
};

export const RECENT_KEY = 'qf:blocks';
const allKinds = new Set(kindGroups.flatMap((g) => g.kinds));

export function recentKinds(): InsertKind[] {
  try {
    const list = JSON.parse(localStorage.getItem(RECENT_KEY) ?? '[]') as unknown;
    if (!Array.isArray(list)) return [];
    return list.filter((k): k is InsertKind => typeof k === 'string' && allKinds.has(k as InsertKind)).slice(0, 4);
  } catch {
    return [];
  }
}

export function rememberKind(kind: InsertKind): void {
  try {
    localStorage.setItem(RECENT_KEY, JSON.stringify([kind, ...recentKinds().filter((k) => k !== kind)].slice(0, 4)));
  } catch {
    // Storage full or refused: the recent list is a convenience.
  }
}

const changeless = new Set(['embed', 'collectionEmbed', 'image', 'attachment', 'linkPage', 'nested', 'inlineOutline']);
/** Kinds the editor hands to its host, which opens a dialog for them. */
export const HOST_KINDS: ReadonlySet<InsertKind> = new Set(['nested', 'embed', 'collectionEmbed', 'image', 'attachment', 'linkPage']);

/** The items of the slash palette or the insert and change menus, grouped while the query is empty. */
export function kindItems(
  query: string,
  t: (text: string) => string,
  mode: 'palette' | 'add' | 'change',
  hasText = false,
  offered: (kind: InsertKind) => boolean = () => true,
): { heading: string | null; items: KindItem[] }[] {
  const q = query.trim().toLowerCase();
  const keep = (k: InsertKind) => offered(k) && (mode !== 'change' || (!changeless.has(k) && !(k === 'rule' && hasText)));
  const item = (kind: InsertKind): KindItem => ({ kind, title: t(kindTitles[kind]!), hint: hints[kind] ?? '', words: searchWords[kind] ?? '' });
  // Either language's title finds a kind, whichever the interface speaks.
  const titles = (kind: InsertKind) => `${editorText('ru')(kindTitles[kind]!)} ${editorText('en')(kindTitles[kind]!)}`;
  const matches = (i: KindItem) => q === '' || `${titles(i.kind)} ${i.kind} ${i.hint} ${i.words}`.toLowerCase().includes(q);
  const out: { heading: string | null; items: KindItem[] }[] = [];
  if (q === '') {
    const recent = recentKinds().filter(keep).map(item);
    if (recent.length) out.push({ heading: t('Recent'), items: recent });
  }
  for (const g of kindGroups) {
    const items = g.kinds.filter(keep).map(item).filter(matches);
    if (items.length) out.push({ heading: q === '' ? t(g.heading) : null, items });
  }
  return out;
}
