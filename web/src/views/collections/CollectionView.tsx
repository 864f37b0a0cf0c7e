// The window's view of a collection: the collection page as its tab, or, drawn inside another
// page, the linked view its row names.

import type { ViewProps } from '../room/registry';
import { CollectionPage } from './CollectionPage';
import { LinkedCollection } from './LinkedCollection';

export function CollectionView({ tab, embed }: ViewProps) {
  if (embed?.row) return <LinkedCollection row={embed.row} instance={embed.instance} />;
  return <CollectionPage tab={tab} />;
}
