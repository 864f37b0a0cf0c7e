// Which row is a page's title: its first row that is neither front matter nor blank, when that
// row is a level-1 heading. The editor and the page header must agree, or the page shows two
// titles (or none).

import type { PageDoc } from '../../workspace/document/pagedoc';
import { HEADING_NAME_KEY } from '../../workspace/files/sidefiles';

/**
 * The id of the page's first row that is neither front matter nor blank. An empty heading (the
 * "# " a new page starts with) is not blank: it is the title still to be written, shown with its
 * placeholder, and no second title is drawn above it.
 */
export function leadingRow(doc: PageDoc): { id: string; kind: string } | null {
  for (let k = 0; k < doc.rowCount; k++) {
    const row = doc.rowAt(k)!;
    if (row.kind === 'frontmatter' || row.raw.trim() === '') continue;
    return row;
  }
  return null;
}

/** The id of the page's title row, if it has one. */
export function titleRowId(doc: PageDoc): string | null {
  const row = leadingRow(doc);
  return row?.kind === 'h1' ? row.id : null;
}

/** The name a page was made with, which its empty title row shows (none for most pages). */
export function headingName(doc: PageDoc): string | undefined {
  const props = (doc.meta('page') as { props?: Record<string, unknown> }).props;
  const name = props?.[HEADING_NAME_KEY];
  return typeof name === 'string' && name.trim() !== '' ? name : undefined;
}
