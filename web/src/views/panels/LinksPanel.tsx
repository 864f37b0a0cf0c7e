// The links panel: the pages linking to a page and the pages it links to, from the indexer's
// link network, following it as pages are indexed.

import { useMemo, useSyncExternalStore } from 'react';
import { Panel } from '../../shell/ui/panel';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { hasView, type PanelProps } from '../room/registry';
import { Name } from '../../shell/ui/name';
import { panelText } from './messages';
import { useGonePage } from './useGonePage';
import './panels.css';

const NO_SUBSCRIPTION = () => () => {};
const NO_SNAPSHOT = () => 0;

/** A page's shown name: the file name without its extension. */
export function pageName(path: string): string {
  return (path.split('/').pop() ?? path).replace(/\.(md|markdown|txt)$/i, '');
}

export function LinksPanel({ panel, close }: PanelProps<'links'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => panelText(c.locale, c.t), [c.locale, c.t]);
  const id = String(panel.page ?? '');
  const page = useGonePage(w, id, close);
  const index = c.index;
  const version = useSyncExternalStore(index?.subscribe.bind(index) ?? NO_SUBSCRIPTION, index?.snapshot ?? NO_SNAPSHOT);
  const tree = w.treeVersion;
  const links = useMemo(() => {
    const node = index?.graph().get(id);
    const rows = (ids: Set<string> | undefined) =>
      [...(ids ?? [])]
        .map((other) => w.data.pages[other])
        .filter((other) => !!other && !other.missing)
        .map((other) => ({ id: other!.id, path: other!.path }))
        .sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    return { incoming: rows(node?.incoming), outgoing: rows(node?.outgoing) };
    // `version` and `tree` stand for the indexer's texts and the page tree the network is built from.
  }, [index, id, version, tree, w]);
  if (!page) return null;

  const list = (title: string, rows: { id: string; path: string }[], kind: string) =>
    rows.length > 0 && (
      <section className={`links-section ${kind}`}>
        <h3>{title}</h3>
        <ul className="links-list">
          {rows.map((row) => (
            <li key={row.id}>
              <button type="button" className="row" title={row.path.replace(/\.(md|markdown|txt)$/i, '')} onClick={() => w.action(() => c.open({ kind: 'page', id: row.id }))}>
                <Name className="row-label" text={pageName(row.path)} />
              </button>
            </li>
          ))}
        </ul>
      </section>
    );
  return (
    <Panel title={c.t('links')} onClose={close} className="links-panel">
      {hasView('graph') && (
        <button type="button" className="btn btn-secondary size-sm" onClick={() => w.action(() => c.open({ kind: 'graph', id }))}>
          {t('localGraph')}
        </button>
      )}
      {list(c.t('backlinks'), links.incoming, 'backlinks')}
      {list(t('outgoingLinks'), links.outgoing, 'outgoing')}
      {links.incoming.length === 0 && links.outgoing.length === 0 && <p className="panel-empty">{t('noLinks')}</p>}
    </Panel>
  );
}
