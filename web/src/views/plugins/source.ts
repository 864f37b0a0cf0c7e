// What a records view shows: a section, its folder and, for a collection, its columns.

import type { RecordValue } from '../records/format';
import type { Column } from '../records/save';
import type { SectionDef } from '../records/section';

export interface SectionSource {
  id: string;
  section: SectionDef;
  columns?: readonly Column[];
  defaults?: ReadonlyMap<string, RecordValue>;
  shared?: boolean;
  folder: string;
  /** A collection's definition page as read: the records' save checks it is unchanged. */
  definition?: { page: string; path: string; text: string };
}
