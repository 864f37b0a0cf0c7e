// A new board from a Trello export: a board JSON or one board of a Workspace ZIP, read and
// checked on the device; the review says what will be created and what stays behind, and only
// "Create board" writes.

import { useEffect, useMemo, useRef, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { TrelloError, trelloErrorText } from '../../workspace/trello/errors';
import { installTrello, prepareTrello, type PreparedTrello } from '../../workspace/trello/install';
import type { TrelloPlan } from '../../workspace/trello/plan';
import { parseTrelloJson, parseTrelloZip, type TrelloZip } from '../../workspace/trello/read';
import type { Work } from '../../workspace/work/work';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { importText, type ImportText } from './messages';
import './imports.css';

interface Source {
  file: string;
  zip: TrelloZip | null;
  /** The chosen board's plan and, for a ZIP, its path. */
  plan: TrelloPlan | null;
  path: string | null;
}

function failureText(e: unknown, locale: string, t: ImportText): string {
  if (e instanceof TrelloError) return trelloErrorText(e, locale);
  return t(errorCode(e));
}

/** The dialog starts over when the project, its access, the account or the language changes. */
export default function TrelloDialog(props: PopupProps<'trello'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const user = (w.user as { id?: string } | null | undefined)?.id ?? '';
  const available = !w.closed && !w.awaitingDisk && w.canEdit(!w.folder);
  return <TrelloDialogSteps key={`${w.data.id}:${w.accessVersion}:${user}:${c.locale}:${available}`} {...props} />;
}

function TrelloDialogSteps({ close }: PopupProps<'trello'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => importText(c.locale, c.t), [c.locale, c.t]);
  const [source, setSource] = useState<Source | null>(null);
  const [checking, setChecking] = useState(false);
  const [name, setName] = useState('');
  const [prepared, setPrepared] = useState<PreparedTrello | null>(null);
  const [error, setError] = useState<string | null>(null);
  const reading = useRef(0);
  const open = useRef(true);
  const abort = useRef<AbortController | null>(null);
  useEffect(
    () => () => {
      open.current = false;
      abort.current?.abort();
    },
    [],
  );

  const pickBoard = (plan: TrelloPlan | null, path: string | null, zip: TrelloZip | null, file: string) => {
    setSource({ file, zip, plan, path });
    setName(plan?.name ?? '');
  };

  const choose = async (file: File | undefined, kind: 'json' | 'zip') => {
    const mine = ++reading.current;
    abort.current?.abort();
    const controller = new AbortController();
    abort.current = controller;
    setError(null);
    setSource(null);
    if (!file) return;
    setChecking(true);
    try {
      if (kind === 'json') {
        const plan = await parseTrelloJson(file, c.locale);
        if (mine === reading.current && open.current) pickBoard(plan, null, null, file.name);
      } else {
        const zip = await parseTrelloZip(file, c.locale, controller.signal);
        const only = zip.boards.length === 1 ? zip.boards[0]! : null;
        if (mine === reading.current && open.current) pickBoard(only?.plan ?? null, only?.path ?? null, zip, file.name);
      }
    } catch (e) {
      if (mine === reading.current && open.current && !controller.signal.aborted) setError(failureText(e, c.locale, t));
    } finally {
      if (mine === reading.current && open.current) setChecking(false);
    }
  };

  const preview = () => {
    if (!source?.plan) return;
    setError(null);
    try {
      setPrepared(prepareTrello(w, source.plan, name));
    } catch (e) {
      setError(failureText(e, c.locale, t));
    }
  };

  if (prepared && source) {
    return <TrelloReview prepared={prepared} source={source} w={w} t={t} locale={c.locale} email={c.s.user?.email ?? null} close={close} back={() => setPrepared(null)} opened={(id) => void c.open({ kind: 'board', id })} open={open} />;
  }

  return (
    <Dialog title={t('trelloTitle')} close={close} size="wide" className="import-dialog" onSubmit={preview}>
      <p className="import-note">{t('trelloIntro')}</p>
      <p className="import-note">{t('trelloLimits')}</p>
      <details className="import-note">
        <summary>{t('trelloZipLimits')}</summary>
        <p>{t('trelloZipRead')}</p>
        <p>{t('trelloZipFormat')}</p>
      </details>
      <div className="import-file">
        <label className="field">
          <span className="field-label">{t('chooseJson')}</span>
          <input type="file" accept=".json,application/json" data-testid="trello-json" onChange={(event) => void choose(event.target.files?.[0], 'json')} />
        </label>
        <label className="field">
          <span className="field-label">{t('chooseZip')}</span>
          <input type="file" accept=".zip,application/zip" data-testid="trello-zip" onChange={(event) => void choose(event.target.files?.[0], 'zip')} />
        </label>
      </div>
      {checking && <p className="import-note">{t('checkingFile')}</p>}
      {source && !checking && (
        <p className="import-note" data-testid="trello-loaded">
          {source.file} · {source.zip ? t('boardsCount', source.zip.boards.length) : t('cardsCount', source.plan?.cards.length ?? 0)}
        </p>
      )}
      {source?.zip && !checking && (
        <>
          {source.zip.boards.length > 0 ? (
            <fieldset className="field import-boards">
              <legend className="field-label">{t('chooseBoard')}</legend>
              {source.zip.boards.map((board) => (
                <label key={board.path} className="choice">
                  <input type="radio" name="trello-board" checked={source.path === board.path} onChange={() => pickBoard(board.plan, board.path, source.zip, source.file)} />
                  <span>
                    {board.plan.name} · {t('listsAndCards', board.plan.lists.length, board.plan.cards.length)}
                    {board.plan.closed ? t('closedMark') : ''} · {board.path}
                  </span>
                </label>
              ))}
            </fieldset>
          ) : (
            <p className="form-error">{t('noBoards')}</p>
          )}
          {source.zip.skipped.length > 0 && (
            <details className="import-note" data-testid="trello-skipped">
              <summary>{t('skippedFiles', source.zip.skipped.length)}</summary>
              <ul>
                {source.zip.skipped.map((skip) => (
                  <li key={skip.path}>
                    {skip.path}: {trelloErrorText(skip.error, c.locale)}
                  </li>
                ))}
              </ul>
            </details>
          )}
          {source.zip.ignored > 0 && <p className="import-note">{t('otherFiles', source.zip.ignored)}</p>}
        </>
      )}
      {source?.plan && !checking && (
        <label className="field">
          <span className="field-label">{t('boardName')}</span>
          <input value={name} maxLength={320} onChange={(event) => setName(event.target.value)} />
        </label>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!source?.plan || checking}>
          {t('preview')}
        </button>
      </div>
    </Dialog>
  );
}

function TrelloReview({ prepared, source, w, t, locale, email, close, back, opened, open }: { prepared: PreparedTrello; source: Source; w: Work; t: ImportText; locale: string; email: string | null; close: () => void; back: () => void; opened: (id: string) => void; open: { current: boolean } }) {
  const plan = prepared.plan;
  const [confirmed, setConfirmed] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const changed = w.treeVersion !== prepared.audience.tree || w.accessVersion !== prepared.audience.access || w.data.id !== prepared.audience.project;
  const connection = w.connection as { personal?: boolean } | null | undefined;
  const audience = !prepared.shared ? 'trelloLocal' : connection?.personal ? 'trelloPersonal' : 'trelloShared';
  const project = w.folder?.selection.name ?? w.data.name ?? '';
  const dated = plan.cards.some((card) => card.due || card.start);
  const create = () => {
    if (busy || !confirmed || changed) return;
    setBusy(true);
    setError(null);
    installTrello(w, prepared, () => open.current).then(
      (id) => {
        if (!open.current) return;
        close();
        opened(id);
      },
      (e: unknown) => {
        if (!open.current) return;
        setBusy(false);
        setError(failureText(e, locale, t));
      },
    );
  };
  const counts: [string, number][] = [
    ['countLists', plan.lists.length],
    ['countCards', plan.cards.length],
    ['countArchived', plan.counts.archived],
    ['countLabels', plan.labels.length],
    ['countChecklists', plan.counts.checklists],
    ['countItems', plan.counts.items],
  ];
  return (
    <Dialog title={t('trelloTitle')} close={close} size="wide" className="import-dialog" onSubmit={create}>
      <dl className="import-summary">
        <dt>{t('target')}</dt>
        <dd>
          {project} / {prepared.name}
        </dd>
        <dt />
        <dd>{prepared.shared && email ? `${t(audience)} · ${email}` : t(audience)}</dd>
        {source.path && (
          <>
            <dt>{t('sourcePath')}</dt>
            <dd>{source.path}</dd>
          </>
        )}
      </dl>
      {source.zip && source.zip.boards.length > 1 && <p className="import-note">{t('otherBoardsExcluded', source.zip.boards.length - 1)}</p>}
      <p className="import-note">{t('trelloCreates')}</p>
      <dl className="import-summary" data-testid="trello-counts">
        {counts.map(([key, value]) => (
          <div key={key} style={{ display: 'contents' }}>
            <dt>{t(key)}</dt>
            <dd>{value}</dd>
          </div>
        ))}
      </dl>
      {plan.description && <p className="import-note import-description">{plan.description}</p>}
      {plan.closed && <p className="import-note">{t('sourceClosed')}</p>}
      {plan.counts.closedLists > 0 && <p className="import-note">{t('listsArchived', plan.counts.closedLists)}</p>}
      <div className="import-columns" data-testid="trello-lists">
        {plan.lists.map((list, i) => (
          <section key={i} className="import-column">
            <h3 className="import-column-head">
              {list.name}
              {list.closed ? ` · ${t('archivedMark')}` : ''}
            </h3>
            <ul className="import-samples import-cards">
              {plan.cards
                .filter((card) => card.list === i)
                .map((card, k) => (
                  <li key={k}>
                    {card.title}
                    {card.done ? ` · ${t('done')}` : ''}
                    {card.archived ? ` · ${t('archivedMark')}` : ''}
                    {card.due ? ` · ${card.due}${card.dueTime ? ` ${card.dueTime}` : ''}` : ''}
                  </li>
                ))}
            </ul>
          </section>
        ))}
      </div>
      {dated && <p className="import-note">{t('zoneNote', plan.zone)}</p>}
      {plan.counts.unnamed > 0 && <p className="import-note">{t('unnamedLabels', plan.counts.unnamed)}</p>}
      {plan.counts.renamed > 0 && <p className="import-note">{t('renamedNames', plan.counts.renamed)}</p>}
      <div className="field">
        <span className="field-label">{t('excludedTitle')}</span>
        <p className="import-note">{t('excludedList')}</p>
        <p className="import-note">{t('omittedCounts', plan.omitted.members, plan.omitted.assignments + plan.omitted.attachments, plan.omitted.comments)}</p>
        {plan.omitted.reminders > 0 && <p className="import-note">{t('skippedReminders', plan.omitted.reminders)}</p>}
        {!source.zip && plan.omitted.actions >= 1000 && <p className="import-note">{t('historyIncomplete')}</p>}
      </div>
      <label className="choice">
        <input type="checkbox" checked={confirmed && !changed} disabled={changed} onChange={(event) => setConfirmed(event.target.checked)} />
        <span>{t('confirmCreate', prepared.name, project)}</span>
      </label>
      {changed && (
        <p className="form-error" role="alert">
          {t('trelloChanged')}
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back} disabled={busy}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || changed || !confirmed}>
          {t('createBoard')}
        </button>
      </div>
    </Dialog>
  );
}
