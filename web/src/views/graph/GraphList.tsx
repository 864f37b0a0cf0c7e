// The graph's list mode: its nodes 48 at a time with their folder and links, each with a way
// back into the graph.
import { useEffect, useState } from 'react';
import { ChevronLeft, ChevronRight } from 'lucide-react';
import { IconButton } from '../../shell/ui/controls';
import { formatCount } from '../../shell/i18n/format';
import type { Network } from '../../workspace/links/network';
import type { Scene } from './geometry';
import { nodeLabel } from './geometry';
import type { GraphText } from './messages';
import { isFileNode, isTagNode } from './nodes';

export const LIST_PAGE = 48;

export interface GraphListProps {
  t: GraphText;
  locale: string;
  scene: Scene | null;
  network?: Network;
  empty: string | null;
  onOpen(id: string): void;
  onLocate(id: string): void;
  onPageGraph(id: string): void;
}

export function GraphList({ t, locale, scene, network, empty, onOpen, onLocate, onPageGraph }: GraphListProps) {
  const [start, setStart] = useState(0);
  const count = scene?.dots.length ?? 0;
  useEffect(() => {
    if (start >= count) setStart(0);
  }, [start, count]);
  if (!scene || count === 0) return <p className="graph-empty">{empty}</p>;
  const rows = scene.dots.slice(start, start + LIST_PAGE);
  const end = Math.min(count, start + LIST_PAGE);
  return (
    <div className="graph-list">
      <ul>
        {rows.map((dot) => {
          const id = dot.node.id;
          const special = isTagNode(id) || isFileNode(id);
          const page = network?.get(id);
          const slash = dot.node.path.lastIndexOf('/');
          const folder = special || slash < 0 ? '' : dot.node.path.slice(0, slash);
          const links = special ? formatCount(locale, dot.node.degree, 'pages') : t('degrees', page?.incoming.size ?? 0, page?.outgoing.size ?? 0);
          return (
            <li key={id} className="graph-row" data-node={id}>
              <button type="button" className="graph-row-name" onClick={() => onOpen(id)}>
                {nodeLabel(dot.node)}
              </button>
              {folder && <span className="graph-row-folder">{folder}</span>}
              <span className="graph-row-links">{links}</span>
              <button type="button" className="btn btn-quiet size-sm" onClick={() => onLocate(id)}>
                {t('locate')}
              </button>
              {!special && (
                <button type="button" className="btn btn-quiet size-sm" onClick={() => onPageGraph(id)}>
                  {t('pageGraph')}
                </button>
              )}
            </li>
          );
        })}
      </ul>
      {count > LIST_PAGE && (
        <nav className="graph-paging">
          <IconButton size="sm" icon={ChevronLeft} label={t('previous')} disabled={start === 0} onClick={() => setStart(Math.max(0, start - LIST_PAGE))} />
          <span>{t('range', start + 1, end)}</span>
          <IconButton size="sm" icon={ChevronRight} label={t('next')} disabled={end >= count} onClick={() => setStart(start + LIST_PAGE)} />
        </nav>
      )}
    </div>
  );
}
