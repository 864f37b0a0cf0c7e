// A folder of pages from a Notion export: files chosen or dropped, read and planned on the
// device with progress, a review of the tree and warnings, and only "Import" writes.

import { useEffect, useLayoutEffect, useMemo, useRef, useState, type DragEvent, type RefObject } from 'react';
import { errorCode } from '../../shell/host/errors';
import { firstFocus } from '../../shell/ui/dialog';
import { NotionError, importErrorText } from '../../workspace/imports/errors';
import { expectedOf, folderProblem, importNotion, planNotion, type Expected } from '../../workspace/notion/install';
import { parseNotionAway } from '../../workspace/notion/away';
import type { NotionPlan } from '../../workspace/notion/parse';
import { utf8Length } from '../../workspace/files/paths';
import type { Work } from '../../workspace/work/work';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { importText, type ImportText } from './messages';
import { PROGRESS_SHOWN_MS, shownEvery } from './progress';
import './imports.css';

const DEFAULT_FOLDER = 'Notion';
const REPLAN_MS = 250;
const PREVIEW_CHARS = 4000;
const size = (bytes: number) => (bytes < 1024 ? `${bytes} B` : bytes < 1 << 20 ? `${(bytes / 1024).toFixed(1)} KB` : `${(bytes / (1 << 20)).toFixed(1)} MB`);
const PROBLEM_TEXT = { name: 'folderName', taken: 'folderTaken', scope: 'folderScope', long: 'folderLong' } as const;

interface Planned {
  parsed: NotionPlan;
  plan: NotionPlan;
  folder: string;
  tree: number;
  expected: Expected;
}

function failureText(e: unknown, locale: string, t: ImportText): string {
  if (e instanceof NotionError) return importErrorText(e, locale);
  return t(errorCode(e));
}

/** The dialog starts over when the project, its access, the account or the language changes. */
export default function NotionDialog(props: PopupProps<'notion'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const user = (w.user as { id?: string } | null | undefined)?.id ?? '';
  const available = !w.closed && !w.awaitingDisk && w.canEdit(!w.folder);
  return <NotionDialogSteps key={`${w.data.id}:${w.accessVersion}:${user}:${c.locale}:${available}`} {...props} />;
}

function NotionDialogSteps({ close }: PopupProps<'notion'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => importText(c.locale, c.t), [c.locale, c.t]);
  const [files, setFiles] = useState<File[]>([]);
  const [stripIds, setStripIds] = useState(true);
  const [folder, setFolder] = useState(DEFAULT_FOLDER);
  const [showFolder, setShowFolder] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const [planned, setPlanned] = useState<Planned | null>(null);
  const [error, setError] = useState<string | null>(null);
  const abort = useRef<AbortController | null>(null);
  const importing = useRef(false);
  const open = useRef(true);
  const available = !w.closed && !w.awaitingDisk && w.canEdit(!w.folder);
  const shownProgress = useMemo(() => shownEvery<number>(PROGRESS_SHOWN_MS, (n) => open.current && setProgress(n)), []);

  useEffect(() => {
    // A file dropped beside the dialog must not make the web view open it.
    const stop = (event: Event) => event.preventDefault();
    window.addEventListener('dragover', stop);
    window.addEventListener('drop', stop);
    return () => {
      open.current = false;
      shownProgress.cancel();
      abort.current?.abort();
      window.removeEventListener('dragover', stop);
      window.removeEventListener('drop', stop);
    };
  }, []);

  const guardedClose = () => {
    if (!importing.current) close();
  };

  const preview = async () => {
    if (files.length === 0 || progress !== null) return;
    const controller = new AbortController();
    abort.current = controller;
    const tree = w.treeVersion;
    const expected = expectedOf(w);
    setError(null);
    setProgress(0);
    try {
      const parsed = await parseNotionAway(files, { stripIds, locale: c.locale === 'ru' ? 'ru' : 'en', signal: controller.signal, progress: (n) => shownProgress.report(n) });
      const { plan } = await planNotion(w, parsed, folder, 'parsed');
      if (!open.current || controller.signal.aborted) return;
      // A project that changed meanwhile makes the result stale: back to choosing, silently.
      if (w.treeVersion !== tree || w.accessVersion !== expected.access || w.data.id !== expected.project) return;
      setPlanned({ parsed, plan, folder, tree, expected });
    } catch (e) {
      if (!open.current || controller.signal.aborted) return;
      setShowFolder(true);
      setError(failureText(e, c.locale, t));
    } finally {
      if (open.current && abort.current === controller) {
        shownProgress.cancel();
        setProgress(null);
      }
    }
  };

  // Both steps share one dialog: opening a dialog anew restyles the whole window behind it
  // twice (the old one's close, the new one's opening), which held up the frame the review came in.
  const step = planned ? 'review' : 'choose';
  const stepStart = useRef<HTMLParagraphElement>(null);
  const shownStep = useRef(step);
  useLayoutEffect(() => {
    if (shownStep.current === step) return;
    shownStep.current = step;
    // The step's first field takes the focus, as in a dialog that has just appeared.
    const dialog = stepStart.current?.closest('dialog');
    if (dialog) firstFocus(dialog)?.focus({ preventScroll: true });
  }, [step]);
  const reviewSubmit = useRef<(() => void) | null>(null);

  const onDrop = (event: DragEvent) => {
    event.preventDefault();
    event.stopPropagation();
    if (progress === null && available) setFiles([...event.dataTransfer.files]);
  };
  const total = files.reduce((sum, f) => sum + f.size, 0);
  return (
    <Dialog title={t('importNotion')} close={guardedClose} size="wide" className="import-dialog" onSubmit={() => (planned ? reviewSubmit.current?.() : void preview())}>
      {planned ? (
        <NotionReview
          planned={planned}
          w={w}
          t={t}
          locale={c.locale}
          importing={importing}
          submit={reviewSubmit}
          stepStart={stepStart}
          back={(name) => {
            setPlanned(null);
            if (name !== DEFAULT_FOLDER) setShowFolder(true);
            setFolder(name);
          }}
          failed={(name, text) => {
            setPlanned(null);
            setFolder(name);
            setShowFolder(true);
            setError(text);
          }}
          done={(page) => {
            close();
            if (w.data.pages[page]) void c.open({ kind: 'page', id: page });
          }}
          open={open}
        />
      ) : (
        <>
          <p ref={stepStart} className="import-note">{t('notionIntro')}</p>
          <div className="import-drop" onDragOver={(event) => event.preventDefault()} onDrop={onDrop}>
            <label className="field">
              <span className="field-label">{t('chooseFiles')}</span>
              <input type="file" multiple accept=".zip,.md,.markdown,.csv" disabled={!available || progress !== null} data-testid="notion-files" onChange={(event) => setFiles([...(event.target.files ?? [])])} />
            </label>
            <span className="import-note">
              {t('orDrop')} · {t('notionKinds')}
            </span>
          </div>
          {files.length > 0 && (
            <p className="import-note" data-testid="notion-selected">
              {t('selected', files.length, size(total))} · {files.slice(0, 5).map((f) => f.name).join(', ')}
              {files.length > 5 ? ', …' : ''}
            </p>
          )}
          <label className="choice">
            <input type="checkbox" checked={stripIds} disabled={progress !== null} onChange={(event) => setStripIds(event.target.checked)} />
            <span>{t('stripIds')}</span>
          </label>
          <p className="import-note">{t('notionNote')}</p>
          {showFolder && (
            <label className="field">
              <span className="field-label">{t('newFolder')}</span>
              <input value={folder} maxLength={255} onChange={(event) => setFolder(event.target.value)} />
            </label>
          )}
          {progress !== null && <p className="import-note">{t('checkingFiles', progress)}</p>}
          {!available && (
            <p className="form-error" role="alert">
              {t('read_only')}
            </p>
          )}
          {error && (
            <p className="form-error" role="alert">
              {error}
            </p>
          )}
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={() => (progress !== null ? abort.current?.abort() : guardedClose())}>
              {t('cancel')}
            </button>
            <button type="submit" className="btn btn-primary" disabled={!available || files.length === 0 || progress !== null}>
              {t('preview')}
            </button>
          </div>
        </>
      )}
    </Dialog>
  );
}

interface TreeNode {
  name: string;
  children: Map<string, TreeNode>;
  page?: string;
  asset?: number;
}

function buildTree(plan: NotionPlan): TreeNode {
  const root: TreeNode = { name: '', children: new Map() };
  const place = (path: string): TreeNode => {
    let node = root;
    for (const part of path.split('/')) {
      let next = node.children.get(part);
      if (!next) {
        next = { name: part, children: new Map() };
        node.children.set(part, next);
      }
      node = next;
    }
    return node;
  };
  for (const page of plan.pages) place(page.path).page = page.text;
  for (const asset of plan.assets) place(asset.path).asset = asset.bytes.length;
  return root;
}

function Tree({ node, t, cloud }: { node: TreeNode; t: ImportText; cloud: boolean }) {
  return (
    <ul className="import-tree">
      {[...node.children.values()].map((child) => (
        <li key={child.name}>
          {child.page !== undefined ? (
            <details>
              <summary>{child.name}</summary>
              <pre className="import-page">{child.page.length > PREVIEW_CHARS ? `${child.page.slice(0, PREVIEW_CHARS)}…` : child.page}</pre>
            </details>
          ) : child.asset !== undefined ? (
            <span>
              {child.name} · {size(child.asset)}
              {cloud ? t('skippedMark') : ''}
            </span>
          ) : (
            <Folder node={child} t={t} cloud={cloud} />
          )}
        </li>
      ))}
    </ul>
  );
}

/** A folder of the tree; its items are drawn once it is opened, so a large export shows at once. */
function Folder({ node, t, cloud }: { node: TreeNode; t: ImportText; cloud: boolean }) {
  const [open, setOpen] = useState(false);
  return (
    <details onToggle={(event) => setOpen((event.target as HTMLDetailsElement).open)}>
      <summary className="import-folder">{node.name}/</summary>
      {open && <Tree node={node} t={t} cloud={cloud} />}
    </details>
  );
}

function NotionReview({
  planned,
  w,
  t,
  locale,
  importing,
  submit,
  stepStart,
  back,
  failed,
  done,
  open,
}: {
  planned: Planned;
  w: Work;
  t: ImportText;
  locale: string;
  importing: { current: boolean };
  /** Where the review puts what its dialog's submit does. */
  submit: { current: (() => void) | null };
  stepStart: RefObject<HTMLParagraphElement | null>;
  back: (folder: string) => void;
  failed: (folder: string, text: string) => void;
  done: (page: string) => void;
  open: { current: boolean };
}) {
  const cloud = !w.folder;
  const [current, setCurrent] = useState(planned);
  const [folder, setFolder] = useState(planned.folder);
  const [checking, setChecking] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [agreed, setAgreed] = useState(false);
  const [running, setRunning] = useState<[number, number] | null>(null);
  const shownRunning = useMemo(() => shownEvery<[number, number]>(PROGRESS_SHOWN_MS, (counts) => open.current && setRunning(counts)), [open]);
  useEffect(() => () => shownRunning.cancel(), [shownRunning]);
  const [error, setError] = useState<string | null>(null);
  const plan = current.plan;
  const tree = useMemo(() => buildTree(plan), [plan]);
  const problem = folderProblem(w, folder, current.parsed);
  const skippedCount = current.parsed.skipped + (cloud ? plan.assets.length : 0);
  const textBytes = useMemo(() => plan.pages.reduce((sum, page) => sum + utf8Length(page.text), 0), [plan]);
  const connection = w.connection as { personal?: boolean } | null | undefined;
  const project = w.folder?.selection.name ?? w.data.name ?? '';
  const stale = w.treeVersion !== current.tree;

  // A changed folder name is planned again once typing pauses.
  useEffect(() => {
    if (folder === current.folder) return;
    setConfirmed(false);
    setAgreed(false);
    if (folderProblem(w, folder, current.parsed)) return;
    setChecking(true);
    const timer = setTimeout(() => {
      planNotion(w, current.parsed, folder, 'parsed').then(
        (result) => {
          if (!open.current) return;
          setCurrent({ ...current, plan: result.plan, folder, tree: w.treeVersion });
          setChecking(false);
        },
        (e: unknown) => {
          if (!open.current) return;
          setChecking(false);
          setError(failureText(e, locale, t));
        },
      );
    }, REPLAN_MS);
    return () => clearTimeout(timer);
  }, [folder]); // eslint-disable-line react-hooks/exhaustive-deps

  const start = () => {
    if (running || checking || stale || problem || folder !== current.folder || !confirmed || (skippedCount > 0 && !agreed)) return;
    const parsed = cloud ? { ...current.parsed, assets: [] } : current.parsed;
    importing.current = true;
    setRunning([0, parsed.pages.length + parsed.assets.length]);
    importNotion(w, parsed, folder, current.expected, (a, b) => shownRunning.report([a, b])).then(
      (page) => {
        importing.current = false;
        if (open.current) done(page);
      },
      (e: unknown) => {
        importing.current = false;
        if (open.current) failed(folder, failureText(e, locale, t));
      },
    );
  };

  const ready = !running && !checking && !stale && !problem && folder === current.folder && confirmed && (skippedCount === 0 || agreed);
  submit.current = start;
  return (
    <>
      <p ref={stepStart} className="import-note" data-testid="notion-counts">
        {t('pagesLine', plan.pages.length, size(textBytes))} · {t('attachmentsLine', plan.assets.length)}
      </p>
      <div className="import-columns import-tree-box" data-testid="notion-tree">
        <Tree node={tree} t={t} cloud={cloud} />
      </div>
      {plan.warnings.map((warning) => (
        <p key={warning} className="import-note import-warning">
          {warning}
        </p>
      ))}
      <label className="field">
        <span className="field-label">{t('newFolder')}</span>
        <input value={folder} maxLength={255} disabled={!!running} onChange={(event) => setFolder(event.target.value)} />
      </label>
      {problem && <p className="form-error">{t(PROBLEM_TEXT[problem])}</p>}
      <p className="import-note" data-testid="notion-destination">
        {project} / {folder}
        {checking ? t('checkingLinks') : ''}
      </p>
      <p className="import-note">{t(!cloud ? 'notionLocal' : connection?.personal ? 'notionPersonal' : 'notionShared')}</p>
      {cloud && plan.assets.length > 0 && <p className="import-note">{t('notionMediaStay')}</p>}
      {skippedCount > 0 && (
        <label className="choice">
          <input type="checkbox" checked={agreed} disabled={!!running} onChange={(event) => setAgreed(event.target.checked)} />
          <span>{t('agreeSkip', skippedCount)}</span>
        </label>
      )}
      <label className="choice">
        <input type="checkbox" checked={confirmed} disabled={!!running} onChange={(event) => setConfirmed(event.target.checked)} data-testid="notion-confirm" />
        <span>{t(cloud ? 'confirmUpload' : 'confirmLocal')}</span>
      </label>
      {running && <p className="import-note">{t('importing', running[0], running[1])}</p>}
      {stale && (
        <p className="form-error" role="alert">
          {t('projectChanged')}
        </p>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={!!running} onClick={() => back(folder)}>
          {t('back')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!ready}>
          {t('import')}
        </button>
      </div>
    </>
  );
}
