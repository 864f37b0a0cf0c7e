// Linked cards show their line's text: a view asks for the pages of the linked cards it draws.

import { useEffect } from 'react';
import type { CardRecord } from '../../workspace/cards/cards';
import { hasTitle } from '../../workspace/cards/cards';
import type { PageLoads } from './board/loads';

export function useLinkedPages(loads: PageLoads, drawn: readonly CardRecord[]): void {
  const pages = drawn.filter((card) => card.page !== null && !hasTitle(card)).map((card) => card.page!);
  const key = pages.join(' ');
  useEffect(() => {
    loads.want(pages);
    // The pages are named by `key`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [loads, key]);
}
