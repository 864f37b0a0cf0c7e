// The editor's document schema: one `row` textblock per Markdown block (held in chunks of rows),
// with the inline kinds of the page's syntax as marks. Rows carry the block's id, kind and Markdown prefix and suffix;
// the page text stays the truth and rows are only its view.

import { Schema, type Mark, type MarkSpec, type Node } from 'prosemirror-model';
import type { BlockKind } from '../../workspace/document/blocks';
import { isPaletteColor } from '../../workspace/document/inline';

/** Twelve kinds whose text is one flowing line of inline Markdown. */
export const inlineKinds: ReadonlySet<string> = new Set<BlockKind>([
  'paragraph',
  'h1',
  'h2',
  'h3',
  'h4',
  'h5',
  'h6',
  'quote',
  'note',
  'check',
  'bullet',
  'number',
]);

const plainKinds: ReadonlySet<string> = new Set<BlockKind>([
  'code',
  'frontmatter',
  'raw',
  'table',
  'image',
  'attachment',
  'rule',
]);

export const isInlineKind = (kind: string): boolean => inlineKinds.has(kind);
/** Kinds whose inline syntax shows as marks; the text of the others is shown literally. */
export const isRichKind = (kind: string): boolean => !plainKinds.has(kind);

export type MarkName =
  | 'link'
  | 'bold'
  | 'italic'
  | 'strike'
  | 'underline'
  | 'highlight'
  | 'superscript'
  | 'subscript'
  | 'color'
  | 'background'
  | 'inlineCode'
  | 'mention';

function simple(name: string, tag = 'span'): MarkSpec {
  return {
    parseDOM: [{ tag: `${tag}.inline-${name}` }],
    toDOM: () => [tag, { class: `inline-${name}` }, 0],
  };
}

function colored(name: 'color' | 'background'): MarkSpec {
  return {
    attrs: { color: { default: '' } },
    parseDOM: [
      {
        tag: `span.inline-${name}`,
        getAttrs: (dom) => {
          const color = (dom as HTMLElement).getAttribute('data-color');
          return isPaletteColor(color) ? { color } : false;
        },
      },
    ],
    toDOM: (mark) => ['span', { class: `inline-${name}`, 'data-color': mark.attrs.color as string }, 0],
  };
}

// Order matters: marks nest in this order when drawn.
const marks: Record<MarkName, MarkSpec> = {
  link: {
    attrs: { target: { default: '' }, wiki: { default: false } },
    inclusive: false,
    parseDOM: [
      {
        tag: 'span[data-link]',
        getAttrs: (dom) => {
          const el = dom as HTMLElement;
          const target = el.getAttribute('data-link');
          return target ? { target, wiki: el.getAttribute('data-wiki') === 'true' } : false;
        },
        contentElement: (dom) => (dom as HTMLElement).querySelector('.inline-link-label') ?? (dom as HTMLElement),
      },
    ],
    toDOM: (mark) => {
      const target = mark.attrs.target as string;
      return [
        'span',
        {
          class: 'inline-link',
          'data-link': target,
          'data-wiki': mark.attrs.wiki ? 'true' : 'false',
          title: target,
          role: 'link',
          tabindex: '0',
        },
        ['span', { class: 'inline-link-label' }, 0],
      ];
    },
  },
  bold: simple('bold'),
  italic: simple('italic'),
  strike: simple('strike'),
  underline: simple('underline'),
  highlight: simple('highlight'),
  superscript: simple('superscript'),
  subscript: simple('subscript'),
  color: colored('color'),
  background: colored('background'),
  inlineCode: { ...simple('code', 'code'), code: true },
  mention: { ...simple('mention'), inclusive: false },
};

export const blockSchema = new Schema({
  nodes: {
    // Rows in chunks: a key redraws one chunk, and the engine skips the chunks out of view (see chunks.ts).
    doc: { content: 'chunk+' },
    chunk: {
      content: 'row+',
      parseDOM: [{ tag: 'div.block-chunk' }],
      toDOM: () => ['div', { class: 'block-chunk' }, 0],
    },
    row: {
      content: 'text*',
      marks: '_',
      whitespace: 'pre',
      attrs: {
        id: { default: '' },
        kind: { default: 'paragraph' },
        prefix: { default: '' },
        suffix: { default: '' },
      },
      parseDOM: [
        {
          tag: 'div[data-block]',
          preserveWhitespace: 'full',
          contentElement: (dom) => (dom as HTMLElement).querySelector('.block-content') ?? (dom as HTMLElement),
          // Ids come only from the editor's own rows: pasted markup naming a block would
          // otherwise hand that block's identity (card link, comments, layout) to the copy.
          getAttrs: (dom) => ({ id: '', kind: (dom as HTMLElement).getAttribute('data-kind') || 'paragraph' }),
        },
      ],
      toDOM: (node) => [
        'div',
        { 'data-block': node.attrs.id as string, 'data-kind': node.attrs.kind as string },
        ['div', { class: 'block-content' }, 0],
      ],
    },
    text: {},
  },
  marks,
});

export const markOrder: readonly MarkName[] = Object.keys(marks) as MarkName[];

export interface RowAttrs {
  id: string;
  kind: string;
  prefix: string;
  suffix: string;
}

export function rowAttrs(row: Node): RowAttrs {
  return row.attrs as RowAttrs;
}

export function markName(mark: Mark): MarkName {
  return mark.type.name as MarkName;
}
