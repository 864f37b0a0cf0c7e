// The history panel: earlier revisions of a page, newest first; a chosen one shows its line diff
// from the current text and can be restored. History belongs to a path: a rename loads the new
// path's list, and an answer for the old one is dropped.

import { useEffect, useLayoutEffect, useMemo, useState } from 'react';
import { ArrowLeft } from 'lucide-react';
import { errorCode } from '../../shell/host/errors';
import { Panel } from '../../shell/ui/panel';
import type { Work } from '../../workspace/work/work';
import { useRoom } from '../room/context';
import { Loading } from '../../shell/ui/controls';
import type { PanelProps } from '../room/registry';
import { deviceRevisions, mergeRevisions, type Revision } from './history';
import { lineDiff, type DiffRun } from './linediff';
import { LineDiffView } from './LineDiffView';
import { panelText } from './messages';
import { useGonePage } from './useGonePage';
import './panels.css';

type Listing = { path: string; revisions: Revision[] | null; error: string | null };

export function HistoryPanel({ panel, close }: PanelProps<'history'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => panelText(c.locale, c.t), [c.locale, c.t]);
  const id = String(panel.page ?? '');
  const page = useGonePage(w, id, close);
  const path = page?.path ?? null;
  const [listing, setListing] = useState<Listing | null>(null);
  const [chosen, setChosen] = useState<Revision | null>(null);
  const when = useMemo(() => new Intl.DateTimeFormat(c.locale, { dateStyle: 'full', timeStyle: 'medium' }), [c.locale]);

  useEffect(() => {
    setChosen(null);
    if (path === null) return;
    let live = true;
    setListing({ path, revisions: null, error: null });
    const folder = w.folder;
    const device = folder ? folder.history(path) : Promise.resolve([]);
    device.then(
      (entries) => {
        if (live && w.data.pages[id]?.path === path) setListing({ path, revisions: mergeRevisions(deviceRevisions(entries, path)), error: null });
      },
      (caught: unknown) => {
        if (live) setListing({ path, revisions: null, error: errorCode(caught) });
      },
    );
    return () => {
      live = false;
    };
  }, [w, id, path]);

  if (!page) return null;
  const shown = listing?.path === path ? listing : null;
  return (
    <Panel title={c.t('history')} onClose={close} className="history-panel">
      {chosen ? (
        <RevisionView key={chosen.key} page={id} revision={chosen} heading={c.t('revision', when.format(chosen.at))} back={() => setChosen(null)} t={t} />
      ) : !shown || (!shown.revisions && !shown.error) ? (
        <Loading />
      ) : shown.error ? (
        <p className="form-error" role="alert">
          {c.t(shown.error)}
        </p>
      ) : shown.revisions!.length === 0 ? (
        <p className="panel-empty">{c.t('noHistory')}</p>
      ) : (
        <ul className="revision-list">
          {shown.revisions!.map((revision) => (
            <li key={revision.key}>
              <button type="button" className="row revision" onClick={() => setChosen(revision)}>
                <span className="row-label">{when.format(revision.at)}</span>
                <span className="row-sub">{[revision.author, revision.source === 'local' ? c.t('onDisk') : c.t('cloud')].filter(Boolean).join(' · ')}</span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Panel>
  );
}

function RevisionView({ page, revision, heading, back, t }: { page: string; revision: Revision; heading: string; back: () => void; t: (key: string, ...args: unknown[]) => string }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const [diff, setDiff] = useState<DiffRun[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const doc = w.docs.get(page);
  const revisionOfDoc = doc?.revision;
  // Started before the first paint, so the diff does not wait a frame behind "Loading".
  useLayoutEffect(() => {
    let live = true;
    w.load(page)
      .then(() => lineDiff(w.text(page), revision.text))
      .then(
        (runs) => {
          if (live) setDiff(runs);
        },
        (caught: unknown) => {
          if (live) setError(errorCode(caught));
        },
      );
    return () => {
      live = false;
    };
  }, [w, page, revision, revisionOfDoc]);
  const writable = w.canWritePage(page);
  return (
    <div className="revision-view">
      <div className="revision-head">
        <button type="button" className="btn btn-quiet size-sm" onClick={back}>
          <ArrowLeft aria-hidden />
          {c.t('back')}
        </button>
        {writable && (
          <button type="button" className="btn btn-primary size-sm" onClick={() => c.show({ type: 'restore', page, text: revision.text })}>
            {c.t('restore')}
          </button>
        )}
      </div>
      <h3 className="revision-title">{heading}</h3>
      {error ? (
        <p className="form-error" role="alert">
          {c.t(error)}
        </p>
      ) : diff ? (
        <LineDiffView runs={diff} label={t('historyDiff')} />
      ) : (
        <Loading />
      )}
    </div>
  );
}
