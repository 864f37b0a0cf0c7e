// What the review of one edit shows: the single changed span with a little unchanged context.
import { spanBetween } from '../workspace/document/edits';
import { isHighSurrogate, isLowSurrogate } from '../workspace/files/text';

export const CONTEXT = 160;

/** The last `count` code points of the text's last `count + 2` code units. */
function tail(text: string): string {
  if (text.length <= CONTEXT) return text;
  let part = text.slice(text.length - CONTEXT - 2);
  // A cut through a surrogate pair leaves its second half, which is no code point of its own.
  if (isLowSurrogate(part.charCodeAt(0))) part = part.slice(1);
  const points = [...part];
  return '…' + points.slice(Math.max(0, points.length - CONTEXT)).join('');
}

/** The first `count` code points of the text's first `count + 2` code units. */
function head(text: string): string {
  if (text.length <= CONTEXT) return text;
  let part = text.slice(0, CONTEXT + 2);
  if (isHighSurrogate(part.charCodeAt(part.length - 1))) part = part.slice(0, -1);
  return [...part].slice(0, CONTEXT).join('') + '…';
}

export interface ReviewPanes {
  lead: string;
  removed: string;
  inserted: string;
  trail: string;
}

export function reviewPanes(before: string, after: string): ReviewPanes {
  const span = spanBetween(before, after);
  return {
    lead: tail(before.slice(0, span.from)),
    removed: before.slice(span.from, span.to),
    inserted: span.insert,
    trail: head(before.slice(span.to)),
  };
}
