// The guest view: a page or a board as the cloud service renders it for a link, a grant or
// the owner's preview, kept current by the guest loop. Role gating here is display only; the
// service decides what a change may do.
import { ArrowLeft, MessageSquare, Paperclip } from 'lucide-react';
import { useEffect, useMemo, useRef, useState, useSyncExternalStore, type CSSProperties } from 'react';
import { AppearanceControl } from '../../shell/appearance/controls';
import { useAppearance } from '../../shell/appearance/provider';
import { fail } from '../../shell/host/errors';
import { formatDate } from '../../shell/i18n/format';
import { useAction, type ActionRunner } from '../../shell/ui/action';
import { Brand, Button, ErrorLine, Loading } from '../../shell/ui/controls';
import { Dialog } from '../../shell/ui/dialog';
import { saveFile, type SaveSession } from '../../workspace/export/save';
import type { AccountSession } from '../account/calls';
import { SignInForm } from '../account/SignInForm';
import { useAccountTexts } from '../account/texts';
import { GuestLineView, shapeLines, type LineShape } from './lines';
import { GuestLoop, LINE_MAX, COMMENT_MAX, type GuestAction, type GuestApi, type GuestCard, type GuestComment, type GuestRequest, type GuestState, type GuestView } from './loop';
import { useGuestTexts } from './texts';

export type GuestSession = AccountSession &
  SaveSession & {
    subscribe(listener: () => void): () => void;
    snapshot(): number;
  };

export interface GuestFileApi {
  guestFile(body: Record<string, unknown>): Promise<Blob>;
}

export interface GuestScreenProps {
  session: GuestSession;
  request: GuestRequest;
  embedded?: boolean;
  /** Where the view comes from, when not the session's `POST /guest` (an owner's preview of a request). */
  api?: GuestApi & GuestFileApi;
}

const STATUSES = ['todo', 'doing', 'done'] as const;

/** What a view lets this person do; the service checks it again. */
interface Rights {
  comment: boolean;
  edit: boolean;
}

function Comments({ comments, rights, onSend, action }: { comments: readonly GuestComment[]; rights: Rights; onSend(body: string): Promise<void>; action: ActionRunner }) {
  const g = useGuestTexts();
  const [body, setBody] = useState('');
  return (
    <section className="guest-comments stack" aria-label={g('discussion')}>
      <h2 className="section-title">{g('discussion')}</h2>
      <ul className="guest-comment-list">
        {comments.map((c, i) => (
          <li key={i} className="guest-comment">
            {c.name && <strong className="guest-comment-name">{c.name}</strong>}
            <span className="guest-comment-text">{c.text}</span>
            {c.resolved && <span className="guest-resolved">{g('resolved')}</span>}
          </li>
        ))}
      </ul>
      {rights.comment && (
        <form
          className="stack"
          onSubmit={(event) => {
            event.preventDefault();
            void action.run(async () => {
              await onSend(body);
              setBody('');
            });
          }}
        >
          <textarea aria-label={g('writeComment')} placeholder={g('writeComment')} value={body} maxLength={COMMENT_MAX} onChange={(e) => setBody(e.currentTarget.value)} />
          <button type="submit" className="btn btn-secondary size-sm" disabled={action.busy || body.trim() === ''}>
            {g('send')}
          </button>
        </form>
      )}
    </section>
  );
}

function LineEditor({ index, text, view, current, onSave, onClose }: { index: number; text: string; view: GuestView; current: GuestView; onSave(text: string): Promise<void>; onClose(): void }) {
  const g = useGuestTexts();
  const action = useAction();
  const [value, setValue] = useState(text);
  const stale = current.revision !== view.revision;
  return (
    <form
      className="guest-line-edit stack"
      onSubmit={(event) => {
        event.preventDefault();
        void action.run(async () => {
          if (stale) fail('view_changed');
          await onSave(value);
          onClose();
        });
      }}
    >
      <input aria-label={g('line', index + 1)} value={value} maxLength={LINE_MAX} onChange={(e) => setValue(e.currentTarget.value)} data-autofocus />
      <ErrorLine error={stale ? 'view_changed' : action.error} />
      <span className="guest-edit-buttons">
        <button type="submit" className="btn btn-primary size-sm" disabled={stale || action.busy}>
          {g('save')}
        </button>
        <Button size="sm" onClick={onClose}>
          {g('cancel')}
        </Button>
      </span>
    </form>
  );
}

// A long page's lines are drawn in chunks the engine lays out only near the screen: most of the
// first frame of 5,000 lines went to laying out lines nobody sees yet. Until a chunk was drawn
// once, an estimate from its count stands in for its height. (A board's cards are not chunked:
// laying chunks out as they scroll in cost more per frame than the first frame saved.)
const CHUNK = 50;
const LINE_EM = 2;

function chunked<T>(items: readonly T[]): { start: number; items: readonly T[] }[] {
  const chunks: { start: number; items: readonly T[] }[] = [];
  for (let start = 0; start < items.length; start += CHUNK) chunks.push({ start, items: items.slice(start, start + CHUNK) });
  return chunks;
}

function standIn(count: number): CSSProperties {
  return { containIntrinsicBlockSize: `auto ${(count * LINE_EM).toFixed(2)}em` };
}

function PageView({ view, rights, act }: { view: GuestView; rights: Rights; act(action: GuestAction, revision: GuestView['revision']): Promise<void> }) {
  const g = useGuestTexts();
  const comments = useAction();
  const [editing, setEditing] = useState<{ index: number; view: GuestView } | null>(null);
  const lines = view.lines ?? [];
  const shapes = useMemo(() => shapeLines(lines.map((l) => String(l.text ?? ''))), [lines]);
  const row = (shape: LineShape, index: number) => {
    if (editing?.index === index) {
      return (
        <div key={index} className="guest-row guest-row-tools" data-line={index}>
          <LineEditor index={index} text={String(editing.view.lines?.[index]?.text ?? '')} view={editing.view} current={view} onSave={(text) => act({ kind: 'line', line: index, text }, editing.view.revision)} onClose={() => setEditing(null)} />
        </div>
      );
    }
    const editable = rights.comment && !!lines[index]?.editable;
    return (
      <div key={index} className={editable ? 'guest-row guest-row-tools' : 'guest-row'} data-line={index}>
        <GuestLineView shape={shape} />
        {editable && (
          <Button size="sm" className="guest-edit" aria-label={`${g('edit')} · ${g('line', index + 1)}`} onClick={() => setEditing({ index, view })}>
            {g('edit')}
          </Button>
        )}
      </div>
    );
  };
  return (
    <div className="guest-page">
      <article className="guest-lines">
        {chunked(shapes).map(({ start, items }) => (
          <div key={start} className="guest-chunk" style={standIn(items.length)}>
            {items.map((shape, k) => row(shape, start + k))}
          </div>
        ))}
      </article>
      <Comments comments={view.comments ?? []} rights={rights} action={comments} onSend={(body) => act({ kind: 'comment', body }, view.revision)} />
    </div>
  );
}

function cardComments(card: GuestCard, view: GuestView): GuestComment[] {
  if (Array.isArray(card.comments)) return card.comments;
  return (view.comments ?? []).filter((c) => c.card === card.card);
}

function CardDialog({ card, view, rights, act, onClose }: { card: GuestCard; view: GuestView; rights: Rights; act(action: GuestAction, revision: GuestView['revision']): Promise<void>; onClose(): void }) {
  const g = useGuestTexts();
  const action = useAction();
  const comments = useAction();
  // The edit starts from the view shown when the dialog opened.
  const [start] = useState(view);
  const [values, setValues] = useState<Record<string, unknown>>(() => ({ status: card.status, due: card.due ?? null, ...Object.fromEntries((view.fields ?? []).map((f) => [f.key, card[f.key] ?? null])) }));
  const set = (key: string, value: unknown) => setValues((old) => ({ ...old, [key]: value }));
  const original = (key: string) => (key === 'due' ? (card.due ?? null) : (card[key] ?? null));
  const columnName = (status: (typeof STATUSES)[number]) => view.columns?.[status] || g(status);
  const save = () =>
    void action.run(async () => {
      const patch: Record<string, unknown> = {};
      for (const [key, value] of Object.entries(values)) if (value !== original(key)) patch[key] = value;
      if (Object.keys(patch).length > 0) await act({ kind: 'card', card: card.card, patch }, start.revision);
      onClose();
    });
  return (
    <Dialog title={card.title} onClose={onClose} className="guest-card-dialog" onSubmit={rights.edit ? save : undefined}>
      <div className="stack">
        <label className="field">
          <span className="field-label">{g('status')}</span>
          <select value={String(values.status)} disabled={!rights.edit} onChange={(e) => set('status', e.currentTarget.value)}>
            {STATUSES.map((s) => (
              <option key={s} value={s}>
                {columnName(s)}
              </option>
            ))}
          </select>
        </label>
        <label className="field">
          <span className="field-label">{g('due')}</span>
          <input type="date" value={typeof values.due === 'string' ? values.due.slice(0, 10) : ''} disabled={!rights.edit} onChange={(e) => set('due', e.currentTarget.value || null)} />
        </label>
        <div className="field">
          <span className="field-label">{g('assignee')}</span>
          <span>{card.assignee ?? '—'}</span>
        </div>
        {(view.fields ?? []).map((f) => (
          <label key={f.key} className={f.kind === 'check' ? 'choice' : 'field'}>
            {f.kind !== 'check' && <span className="field-label">{f.name}</span>}
            {f.kind === 'check' ? (
              <input type="checkbox" checked={values[f.key] === true} disabled={!rights.edit} onChange={(e) => set(f.key, e.currentTarget.checked)} />
            ) : (
              <input
                type={f.kind === 'number' ? 'number' : f.kind === 'date' ? 'date' : 'text'}
                value={values[f.key] === null || values[f.key] === undefined ? '' : String(values[f.key])}
                disabled={!rights.edit}
                onChange={(e) => set(f.key, e.currentTarget.value === '' ? null : f.kind === 'number' ? Number(e.currentTarget.value) : e.currentTarget.value)}
              />
            )}
            {f.kind === 'check' && <span>{f.name}</span>}
          </label>
        ))}
        <ErrorLine error={start.revision !== view.revision ? 'view_changed' : action.error} />
        {rights.edit && (
          <button type="submit" className="btn btn-primary size-md" disabled={action.busy || start.revision !== view.revision}>
            {g('save')}
          </button>
        )}
        <Comments comments={cardComments(card, view)} rights={rights} action={comments} onSend={(body) => act({ kind: 'comment', body, card: card.card }, view.revision)} />
      </div>
    </Dialog>
  );
}

function BoardView({ view, rights, act }: { view: GuestView; rights: Rights; act(action: GuestAction, revision: GuestView['revision']): Promise<void> }) {
  const g = useGuestTexts();
  const { locale } = useAppearance();
  const [open, setOpen] = useState<string | null>(null);
  const cards = view.cards ?? [];
  const card = cards.find((c) => c.card === open) ?? null;
  return (
    <div className="guest-board">
      {view.name && <h1 className="guest-board-name">{view.name}</h1>}
      <div className="guest-columns">
        {STATUSES.map((status) => (
          <section key={status} className="guest-column" aria-label={view.columns?.[status] || g(status)}>
            <h2 className="section-title">{view.columns?.[status] || g(status)}</h2>
            <ul>
              {cards
                .filter((c) => c.status === status)
                .map((c) => {
                  const count = Array.isArray(c.comments) ? c.comments.length : typeof c.comments === 'number' ? c.comments : cardComments(c, view).length;
                  return (
                    <li key={c.card}>
                      <button type="button" className="guest-card" data-card={c.card} onClick={() => setOpen(c.card)}>
                        {c.title}
                        {c.due && <span className="guest-card-due">{formatDate(locale, c.due)}</span>}
                        {c.assignee && <span className="guest-card-assignee">{c.assignee}</span>}
                        {count > 0 && (
                          <span className="guest-card-comments" aria-label={g('comments', count)}>
                            <MessageSquare size={14} aria-hidden /> {count}
                          </span>
                        )}
                      </button>
                    </li>
                  );
                })}
            </ul>
          </section>
        ))}
      </div>
      {card && <CardDialog key={card.card} card={card} view={view} rights={rights} act={act} onClose={() => setOpen(null)} />}
    </div>
  );
}

export function GuestScreen({ session, request, embedded = false, api: given }: GuestScreenProps) {
  const g = useGuestTexts();
  const x = useAccountTexts();
  const { locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const [state, setState] = useState<GuestState>({ kind: 'loading' });
  const [signingIn, setSigningIn] = useState(false);
  const files = useAction();
  const loopRef = useRef<GuestLoop | null>(null);
  const requestKey = JSON.stringify(request);
  const signedIn = session.user?.session ?? null;
  const api = given ?? (session.api as GuestApi & GuestFileApi);

  useEffect(() => {
    const loop = new GuestLoop(api, request, { signedIn: () => session.user?.session ?? null, onState: setState });
    loopRef.current = loop;
    loop.start();
    const restart = () => loop.start();
    const offline = () => loop.offline();
    const pageshow = (event: PageTransitionEvent) => event.persisted && loop.start();
    window.addEventListener('online', restart);
    window.addEventListener('offline', offline);
    window.addEventListener('pageshow', pageshow);
    return () => {
      loop.stop();
      window.removeEventListener('online', restart);
      window.removeEventListener('offline', offline);
      window.removeEventListener('pageshow', pageshow);
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [requestKey, signedIn]);

  const view = state.kind === 'view' ? state.view : null;
  const preview = 'preview' in request;
  const rights: Rights = { comment: !!signedIn && !preview && (view?.role ?? 0) >= 2, edit: !!signedIn && !preview && (view?.role ?? 0) >= 3 };
  const act = async (action: GuestAction, revision: GuestView['revision']) => {
    await loopRef.current!.act(action, revision);
  };

  const download = (file: { file: string; name: string }) =>
    void files.run(async () => {
      const loop = loopRef.current!;
      const shown = loop.current;
      const still = () => {
        const now = loop.current;
        if (!now || now !== shown || !(now.files ?? []).some((f) => f.file === file.file)) fail('denied');
        if (now.expires && Date.parse(now.expires) <= Date.now()) fail('denied');
      };
      still();
      const blob = await api.guestFile({ ...request, file: file.file });
      still();
      // The host's own save dialog picks the place; a guard would take only exports' kinds.
      await saveFile(session, file.name, blob);
    });

  let body;
  switch (state.kind) {
    case 'loading':
      body = <Loading />;
      break;
    case 'inactive':
      body = <p className="guest-message">{g('inactive')}</p>;
      break;
    case 'offline':
      body = (
        <div className="guest-message stack">
          <p>{g('offline')}</p>
          <Button tone="primary" onClick={() => loopRef.current?.start()}>
            {g('tryAgain')}
          </Button>
        </div>
      );
      break;
    case 'signIn':
      body = (
        <div className="guest-message stack">
          <p>{g('signInNeeded')}</p>
          <Button tone="primary" onClick={() => setSigningIn(true)}>
            {g('signIn')}
          </Button>
        </div>
      );
      break;
    case 'failed':
      body = <ErrorLine error={state.code} />;
      break;
    case 'view':
      body = (
        <>
          {state.view.resource === 'board' ? <BoardView view={state.view} rights={rights} act={act} /> : <PageView view={state.view} rights={rights} act={act} />}
          {(state.view.files ?? []).length > 0 && (
            <section className="guest-files stack" aria-label={g('attachments')}>
              <h2 className="section-title">{g('attachments')}</h2>
              <ul>
                {state.view.files!.map((f) => (
                  <li key={f.file}>
                    <Button size="sm" icon={Paperclip} aria-label={`${g('download')} · ${f.name}`} disabled={files.busy} onClick={() => download(f)}>
                      {f.name}
                    </Button>
                  </li>
                ))}
              </ul>
              <ErrorLine error={files.error} />
            </section>
          )}
        </>
      );
  }

  const wide = view?.resource === 'board';
  return (
    <div className={['guest-screen', embedded ? 'guest-embedded' : '', wide ? 'guest-wide' : 'guest-reading'].filter(Boolean).join(' ')} data-guest-state={state.kind}>
      {!embedded && (
        <header className="guest-header">
          {'grant' in request ? (
            <Button
              icon={ArrowLeft}
              onClick={() => {
                session.intent = {};
                session.notify();
              }}
            >
              {g('projects')}
            </Button>
          ) : (
            <Brand />
          )}
          {view?.expires && (
            <span className="guest-expires">
              {g('expires')} · {formatDate(locale, view.expires, true)}
            </span>
          )}
          <span className="guest-tools">
            <AppearanceControl />
            {!session.user && (
              <Button tone="secondary" onClick={() => setSigningIn(true)}>
                {g('signIn')}
              </Button>
            )}
          </span>
        </header>
      )}
      <main className="guest-main">{body}</main>
      {signingIn && (
        <Dialog title={x('signIn')} hiddenHeading onClose={() => setSigningIn(false)}>
          <SignInForm
            session={session}
            onFinish={() => {
              setSigningIn(false);
              loopRef.current?.start();
            }}
          />
        </Dialog>
      )}
    </div>
  );
}

export default GuestScreen;
