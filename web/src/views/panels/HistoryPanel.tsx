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
import { projectPeople } from '../boards/model/guards';
import { cloudRevisions, deviceRevisions, mergeRevisions, type Revision } from './history';
import { lineDiff, lineDiffer, type DiffRun, type LineDiffer } from './linediff';
import { LineDiffView } from './LineDiffView';
import { panelText } from './messages';
import { useGonePage } from './useGonePage';
import './panels.css';

/** `cloud` is null while the service's list loads (or when the page has none to ask for). */
type Listing = { path: string; device: Revision[] | null; cloud: Revision[] | null; error: string | null };

/** The service keeps the history of shared pages; people who may edit them read it. */
function hasCloudHistory(w: Work, page: string): boolean {
  const role = w.connection?.role;
  return !!w.connection && w.data.pages[page]?.shared === true && typeof role === 'number' && role >= 3;
}

export function HistoryPanel({ panel, close }: PanelProps<'history'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => panelText(c.locale, c.t), [c.locale, c.t]);
  const id = String(panel.page ?? '');
  const page = useGonePage(w, id, close);
  const path = page?.path ?? null;
  const [listing, setListing] = useState<Listing | null>(null);
  const [chosen, setChosen] = useState<Revision | null>(null);
  // Started with the list, so a revision's diff does not wait for its worker to load.
  const [differ, setDiffer] = useState<LineDiffer | null>(null);
  useEffect(() => {
    const made = lineDiffer();
    setDiffer(made);
    return () => made.close();
  }, []);
  const when = useMemo(() => new Intl.DateTimeFormat(c.locale, { dateStyle: 'full', timeStyle: 'medium' }), [c.locale]);

  const api = c.s.api;
  const cloud = !!api && hasCloudHistory(w, id);
  useEffect(() => {
    setChosen(null);
    if (path === null) return;
    let live = true;
    const current = () => live && w.data.pages[id]?.path === path;
    const listing: Listing = { path, device: null, cloud: null, error: null };
    const show = (change: Partial<Listing>) => {
      Object.assign(listing, change);
      setListing({ ...listing });
    };
    setListing({ ...listing });
    const folder = w.folder;
    const device = folder ? folder.history(path) : Promise.resolve([]);
    device.then(
      (entries) => current() && show({ device: deviceRevisions(entries, path) }),
      (caught: unknown) => current() && show({ device: [], error: errorCode(caught) }),
    );
    if (cloud) {
      const names = new Map(projectPeople(w).map((person) => [person.id, person.name ?? '']));
      api!.history(w.connection!.id, id).then(
        (answer: unknown) => current() && show({ cloud: cloudRevisions(answer, id, names) }),
        (caught: unknown) => current() && show({ cloud: [], error: errorCode(caught) }),
      );
    }
    return () => {
      live = false;
    };
  }, [w, id, path, cloud]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!page) return null;
  const shown = listing?.path === path ? listing : null;
  // Device revisions show while the service's list loads; a failure of either is said above the rest.
  const loading = !shown || (shown.device === null && (!cloud || shown.cloud === null));
  const revisions = shown ? mergeRevisions(shown.device ?? [], shown.cloud ?? []) : [];
  const pending = cloud && shown?.cloud === null;
  return (
    <Panel title={c.t('history')} onClose={close} className="history-panel">
      {chosen ? (
        <RevisionView key={chosen.key} page={id} revision={chosen} differ={differ} heading={c.t('revision', when.format(chosen.at))} back={() => setChosen(null)} t={t} />
      ) : loading ? (
        <Loading />
      ) : (
        <>
          {shown!.error && (
            <p className="form-error" role="alert">
              {c.t(shown!.error)}
            </p>
          )}
          {revisions.length === 0 ? (
            pending ? <Loading /> : !shown!.error && <p className="panel-empty">{c.t('noHistory')}</p>
          ) : (
            <ul className="revision-list">
              {revisions.map((revision) => (
                <li key={revision.key}>
                  <button type="button" className="row revision" onClick={() => setChosen(revision)}>
                    <span className="row-label">{when.format(revision.at)}</span>
                    <span className="row-sub">{[revision.author, revision.source === 'local' ? c.t('onDisk') : c.t('cloud')].filter(Boolean).join(' · ')}</span>
                  </button>
                </li>
              ))}
              {pending && (
                <li>
                  <Loading />
                </li>
              )}
            </ul>
          )}
        </>
      )}
    </Panel>
  );
}

function RevisionView({ page, revision, differ, heading, back, t }: { page: string; revision: Revision; differ: LineDiffer | null; heading: string; back: () => void; t: (key: string, ...args: unknown[]) => string }) {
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
      .then(() => (differ ? differ.diff(w.text(page), revision.text) : lineDiff(w.text(page), revision.text)))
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
  }, [w, page, revision, revisionOfDoc, differ]);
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
