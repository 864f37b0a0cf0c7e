// What copies and moves of page trees use of the workspace: the state its parts share and the
// parts they call, declared here so that trees/ never imports the object that composes them.

import type { PageDoc } from '../document/pagedoc';
import type { PageRecord } from '../records/records';
import type { Documents } from '../work/documents';
import type { Source } from '../work/model';
import type { PathIndex } from '../work/pages';
import type { Workspace } from '../work/ports';
import type { Saver } from '../work/save';

export interface TreesHost extends Workspace {
  readonly documents: Documents;
  readonly saver: Saver;
  readonly pathIndex: PathIndex;
  load(id: string): Promise<PageDoc>;
  text(id: string): string;
  changed(scope?: 'text'): void;
  inUse(path: string, holder?: string): boolean;
  availableName(path: string, taken?: (path: string) => boolean): string;
  addPage(page: PageRecord, doc: PageDoc, source?: Source): void;
  dropPage(id: string): void;
}
