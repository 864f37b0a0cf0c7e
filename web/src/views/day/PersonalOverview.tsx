// "Personal overview" in My day of a personal space: the chosen projects' tasks from the
// service's summary, asked again every 18 s, on window focus and when the network comes or goes;
// an item opens its own project there.

import { useEffect, useMemo, useState } from 'react';
import { FileText, SquareKanban } from 'lucide-react';
import { errorCode } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import { Dialog, ErrorLine, FormActions } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { Text } from '../room/messages';
import { chosenProjects, OVERVIEW_MS, overviewItems, overviewProjects, overviewTarget, type OverviewItem } from './overview';

const online = () => typeof navigator === 'undefined' || navigator.onLine !== false;

export function PersonalOverview({ showCompleted, t }: { showCompleted: boolean; t: Text }) {
  const c = useRoom();
  const s = c.s;
  const projects = overviewProjects(s.projects);
  const chosen = chosenProjects(s.user?.preferences);
  const chosenKey = chosen.join();
  const [answer, setAnswer] = useState<unknown>(null);
  const [offline, setOffline] = useState(!online());
  const [choosing, setChoosing] = useState(false);
  const api = s.api;
  const asking = !!api && !!s.user && chosen.length > 0;
  const account = s.user ? `${s.user.id}:${s.user.session}` : '';

  useEffect(() => {
    setAnswer(null);
    if (!asking) return;
    let live = true;
    let run = 0;
    const ask = () => {
      if (!online()) {
        setAnswer(null);
        setOffline(true);
        return;
      }
      const mine = ++run;
      api!.summary().then(
        (list: unknown) => {
          if (!live || mine !== run) return;
          setOffline(false);
          setAnswer(list);
        },
        () => {
          if (!live || mine !== run) return;
          setAnswer(null);
          setOffline(true);
        },
      );
    };
    ask();
    const timer = setInterval(ask, OVERVIEW_MS);
    for (const event of ['focus', 'online', 'offline']) window.addEventListener(event, ask);
    return () => {
      live = false;
      clearInterval(timer);
      for (const event of ['focus', 'online', 'offline']) window.removeEventListener(event, ask);
    };
  }, [asking, api, account, chosenKey]); // eslint-disable-line react-hooks/exhaustive-deps

  const items = useMemo(() => overviewItems(answer, chosen, s.projects, showCompleted), [answer, chosenKey, s.projects, showCompleted]); // eslint-disable-line react-hooks/exhaustive-deps
  const names = new Map(projects.map((project) => [project.id, project.name]));
  const due = new Intl.DateTimeFormat(c.locale, { day: 'numeric', month: 'short' });
  const open = (item: OverviewItem) => {
    const project = s.projects.find((entry) => entry.id === item.project);
    if (!project) return;
    const target = overviewTarget(item);
    s.run(() => s.openCloud(project, target.tab, target.card ?? undefined, target.block ?? undefined));
  };
  const empty = chosen.length === 0 ? t('chooseOverview') : offline ? t('overviewOffline') : answer === null ? null : t('overviewEmpty');

  return (
    <section className="day-section day-summary" data-section="overview">
      <h2>
        <span>{t('personalOverview')}</span>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setChoosing(true)}>
          {c.t('includeProjects')}
        </button>
      </h2>
      {items.length > 0 && !offline ? (
        <ul className="card-lines">
          {items.map((item) => (
            <li key={item.key} className="card-line summary-item">
              {item.kind === 'page' ? <FileText className="card-line-check" aria-hidden /> : <SquareKanban className="card-line-check" aria-hidden />}
              <div className="card-line-body">
                <button type="button" className="card-line-name" onClick={() => open(item)}>
                  {item.title || (item.kind === 'page' ? t('sourceUnavailable') : t('untitled'))}
                </button>
                <div className="card-line-meta">
                  <Name className="card-line-place" text={[names.get(item.project) ?? '', item.status ? c.t(item.status) : ''].filter(Boolean).join(' · ')} />
                  {item.due && !Number.isNaN(Date.parse(item.due)) && <span className="card-line-due">{due.format(Date.parse(item.due))}</span>}
                </div>
              </div>
            </li>
          ))}
        </ul>
      ) : (
        empty && <p className="day-empty summary-empty">{empty}</p>
      )}
      {choosing && <IncludeProjects chosen={chosen} close={() => setChoosing(false)} t={t} />}
    </section>
  );
}

function IncludeProjects({ chosen, close, t }: { chosen: readonly string[]; close: () => void; t: Text }) {
  const c = useRoom();
  const s = c.s;
  const projects = overviewProjects(s.projects);
  const [picked, setPicked] = useState(() => new Set(chosen.filter((id) => projects.some((project) => project.id === id))));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const save = () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    const summary = projects.map((project) => project.id).filter((id) => picked.has(id));
    s.updateProfile({ preferences: { ...(s.user?.preferences ?? {}), summary } }).then(close, (caught: unknown) => {
      setBusy(false);
      setError(errorCode(caught));
    });
  };
  const toggle = (id: string, on: boolean) =>
    setPicked((held) => {
      const next = new Set(held);
      if (on) next.add(id);
      else next.delete(id);
      return next;
    });
  return (
    <Dialog title={c.t('includeProjects')} close={close} className="summary-dialog" onSubmit={save}>
      <ul className="summary-projects">
        {projects.map((project) => (
          <li key={project.id}>
            <label className="check-row">
              <input type="checkbox" checked={picked.has(project.id)} onChange={(event) => toggle(project.id, event.target.checked)} />
              <Name text={project.name} />
            </label>
          </li>
        ))}
      </ul>
      <ErrorLine error={error} />
      <FormActions back={close} submit={c.t('save')} disabled={busy} />
    </Dialog>
  );
}
