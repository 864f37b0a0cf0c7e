// Names of pages, files and folders as the user sees them. A name comes from the disk and may
// hold bidirectional controls: U+202E in "invoice\u202Efdp.md" makes it read as "invoicedm.pdf".
// Every drawn name is isolated from the text around it (so right-to-left letters cannot pull a
// size or a separator into their order) and every control in it shows as its code point.

import type { ReactNode } from 'react';

/** Marks, embeddings, overrides and isolates: every character that reorders text around it. */
const CONTROLS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

const codePoint = (control: string) => `⟨U+${control.charCodeAt(0).toString(16).toUpperCase().padStart(4, '0')}⟩`;

/** The name as plain text (labels, tooltips, the window title): each control as ⟨U+XXXX⟩. */
export function shownName(text: string): string {
  return text.replace(CONTROLS, codePoint);
}

function parts(text: string, key: string): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const found of text.matchAll(CONTROLS)) {
    if (found.index > at) out.push(text.slice(at, found.index));
    out.push(
      <span key={`${key}${found.index}`} className="name-control">
        {codePoint(found[0])}
      </span>,
    );
    at = found.index + found[0].length;
  }
  if (at < text.length) out.push(text.slice(at));
  return out;
}

/**
 * A drawn name: isolated, its controls shown. `mark` highlights a range of the name's own
 * offsets (a search match), which the shown controls do not shift.
 */
export function Name({ text, mark, className }: { text: string; mark?: readonly [number, number] | null; className?: string }) {
  const classes = className ? `name ${className}` : 'name';
  if (!mark) return <bdi className={classes}>{parts(text, 'c')}</bdi>;
  return (
    <bdi className={classes}>
      {parts(text.slice(0, mark[0]), 'b')}
      <mark>{parts(text.slice(mark[0], mark[1]), 'm')}</mark>
      {parts(text.slice(mark[1]), 'a')}
    </bdi>
  );
}
