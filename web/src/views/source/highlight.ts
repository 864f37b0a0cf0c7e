// Markdown highlighting by class names, so the window's sheet colours the source in both themes.

import { HighlightStyle } from '@codemirror/language';
import { tags } from '@lezer/highlight';

export const sourceHighlight = HighlightStyle.define([
  { tag: [tags.heading, tags.heading1, tags.heading2, tags.heading3, tags.heading4, tags.heading5, tags.heading6], class: 'cm-heading' },
  { tag: [tags.link, tags.url, tags.tagName], class: 'cm-link' },
  { tag: [tags.monospace, tags.string, tags.attributeName], class: 'cm-code' },
  { tag: [tags.meta, tags.processingInstruction, tags.quote, tags.comment], class: 'cm-muted' },
  { tag: tags.emphasis, class: 'cm-em' },
  { tag: tags.strong, class: 'cm-strong' },
  { tag: [tags.list, tags.keyword], class: 'cm-keyword' },
]);
