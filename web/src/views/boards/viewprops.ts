// What the board view hands each of its other views.

import type { PageLoads } from './board/loads';

export interface SubViewProps {
  /** Loads the pages of the linked cards a view draws. */
  readonly loads: PageLoads;
  /** The minute clock's time. */
  readonly now: number;
}
