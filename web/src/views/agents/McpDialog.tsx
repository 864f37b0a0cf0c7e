// The AI connections dialog: the list of links and waiting reviews, a new link's form and
// consent, a link's configuration, test and revocation, the review of one edit, and the
// activity log. It calls only the project's agent executor.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, useSyncExternalStore } from 'react';
import { clientConfigText } from '../../agents/config';
import type { Mcp } from '../../agents/executor';
import { isReadable, MAX_RULES } from '../../agents/plan';
import { reviewPanes } from '../../agents/review';
import { CLIENTS, DURATIONS, type McpAuditEntry, type McpClient, type McpLink, type McpPlan, type McpPlanForm, type McpReview } from '../../agents/types';
import { reviewStale } from '../../agents/write';
import { errorCode } from '../../shell/host/errors';
import { openExternal } from '../../shell/host/command';
import { Dialog } from '../../shell/ui/dialog';
import './agents.css';
import { useRoom } from '../room/context';
import type { Text } from '../room/messages';
import type { PopupProps } from '../room/registry';
import { clientName, clientsFor, GUIDES } from './clients';
import { Shown } from './shown';

type View =
  | { kind: 'list' }
  | { kind: 'new' }
  | { kind: 'consent'; plan: McpPlan }
  | { kind: 'details'; link: string }
  | { kind: 'review'; id: string }
  | { kind: 'activity' };

/** The dialogs' wording of a failure's code. */
export function failureText(t: Text, e: unknown): string {
  const code = errorCode(e);
  if (code === 'unavailable' || code === 'cancelled') return t('mcpAccessUnavailable');
  if (code === 'view_changed') return t('mcpViewChanged');
  return t(code);
}

/**
 * The executor's counter as the dialog draws it: an agent's calls move it with every answer, so
 * the dialog takes the changes of one frame together and draws once for them.
 */
export function useMcp(mcp: Mcp | undefined): number {
  const store = useMemo(() => {
    let drawn = mcp?.version ?? 0;
    return {
      subscribe(listener: () => void) {
        if (!mcp) return () => {};
        let frame = 0;
        const moved = () => {
          frame ||= requestAnimationFrame(() => {
            frame = 0;
            drawn = mcp.version;
            listener();
          });
        };
        const unsubscribe = mcp.subscribe(moved);
        // A change between the first drawing and the subscription is drawn too.
        if (mcp.version !== drawn) moved();
        return () => {
          unsubscribe();
          if (frame) cancelAnimationFrame(frame);
        };
      },
      snapshot: () => drawn,
    };
  }, [mcp]);
  return useSyncExternalStore(store.subscribe, store.snapshot);
}

const time = (locale: string, at: number) => new Date(at).toLocaleString(locale, { dateStyle: 'short', timeStyle: 'short' });

export default function McpDialog({ popup, close }: PopupProps<'mcp'>) {
  const c = useRoom();
  const { t, locale, w } = c;
  const mcp = c.mcp as Mcp | undefined;
  useMcp(mcp);
  const [view, setView] = useState<View>(() => (popup.request ? { kind: 'review', id: popup.request } : popup.client ? { kind: 'new' } : { kind: 'list' }));
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const client = (CLIENTS as readonly string[]).includes(popup.client ?? '') ? (popup.client as McpClient) : 'codex';
  useEffect(() => {
    void mcp?.load();
  }, [mcp]);
  if (!mcp) return null;

  const go = (next: View) => {
    setError(null);
    setView(next);
  };
  const run = async (action: () => Promise<void> | void) => {
    setBusy(true);
    setError(null);
    try {
      await action();
    } catch (e) {
      setError(failureText(t, e));
    } finally {
      setBusy(false);
    }
  };
  // A link or review that has gone takes the dialog back to the list.
  let shown = view;
  if (shown.kind === 'details' && !mcp.links.has(shown.link)) shown = { kind: 'list' };
  if (shown.kind === 'review' && !mcp.reviews.has(shown.id)) shown = { kind: 'list' };
  const locked = busy && (shown.kind === 'new' || shown.kind === 'consent');
  const errorLine = error && (
    <p className="form-error" role="alert">
      {error}
    </p>
  );

  let title = t('mcp');
  let body: React.ReactNode = null;
  switch (shown.kind) {
    case 'list':
      body = <ListView mcp={mcp} go={go} t={t} locale={locale} />;
      break;
    case 'new':
      title = t('mcpNew');
      body = <NewView mcp={mcp} client={client} busy={busy} back={() => go({ kind: 'list' })} submit={(form) => run(async () => go({ kind: 'consent', plan: await mcp.preview(form) }))} error={errorLine} />;
      break;
    case 'consent':
      title = t('mcpReviewAccess');
      body = (
        <ConsentView
          plan={shown.plan}
          busy={busy}
          back={() => go({ kind: 'new' })}
          create={(consents) =>
            run(async () => {
              const link = await mcp.open(shown.plan, consents, client);
              go({ kind: 'details', link: link.id });
            })
          }
          error={errorLine}
        />
      );
      break;
    case 'details': {
      const link = mcp.links.get(shown.link)!;
      title = link.plan.name;
      body = <DetailsView mcp={mcp} link={link} back={() => go({ kind: 'list' })} run={run} busy={busy} error={errorLine} />;
      break;
    }
    case 'review': {
      const review = mcp.reviews.get(shown.id)!;
      title = t('mcpEditFrom', review.link.plan.name);
      body = <ReviewView review={review} mcp={mcp} back={() => go({ kind: 'list' })} close={close} />;
      break;
    }
    case 'activity':
      title = t('mcpActivity');
      body = <ActivityView mcp={mcp} back={() => go({ kind: 'list' })} run={run} error={errorLine} />;
      break;
  }
  void w;
  return (
    <Dialog title={title} onClose={close} size="wide" busy={locked} className={`mcp-dialog mcp-${shown.kind}`}>
      {body}
    </Dialog>
  );
}

function ListView({ mcp, go, t, locale }: { mcp: Mcp; go: (view: View) => void; t: Text; locale: string }) {
  const reviews = [...mcp.reviews.values()];
  const links = [...mcp.links.values()];
  return (
    <div className="mcp-list">
      <p className="dialog-lead">{t('mcpIntro')}</p>
      {mcp.error && (
        <p className="form-error" role="alert">
          {t(mcp.error)}
        </p>
      )}
      {reviews.length > 0 && (
        <section className="mcp-reviews">
          <h3>{t('mcpSuggested', reviews.length)}</h3>
          {reviews.map((review) => (
            <button type="button" key={review.id} className="mcp-row" onClick={() => go({ kind: 'review', id: review.id })}>
              <span className="mcp-row-name">
                <Shown text={review.link.plan.name} t={t} />
              </span>
              <span className="mcp-row-path">
                <Shown text={review.path} t={t} />
              </span>
            </button>
          ))}
        </section>
      )}
      {links.length > 0 && (
        <section className="mcp-links">
          <h3>{t('mcpActive')}</h3>
          {links.map((link) => (
            <button type="button" key={link.id} className="mcp-row mcp-link" onClick={() => go({ kind: 'details', link: link.id })}>
              <span className="mcp-row-name">
                <Shown text={link.plan.name} t={t} />
              </span>
              <span className="mcp-row-meta">
                {t(`mode.${link.plan.mode}`)} · {t('mcpExpires')} {time(locale, link.expires)}
              </span>
            </button>
          ))}
        </section>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={() => go({ kind: 'activity' })}>
          {t('mcpActivity')}
        </button>
        <button type="button" className="btn btn-primary" disabled={!!mcp.error} onClick={() => go({ kind: 'new' })}>
          {t('mcpNew')}
        </button>
      </div>
      <p className="dialog-note">{t('mcpLifetime')}</p>
    </div>
  );
}

type FormRule = McpPlanForm['rules'][number];

function NewView({ mcp, client, busy, back, submit, error }: { mcp: Mcp; client: McpClient; busy: boolean; back: () => void; submit: (form: McpPlanForm) => void; error: React.ReactNode }) {
  const { t } = useRoom();
  const w = mcp.w;
  const http = !mcp.s.desktop;
  const [name, setName] = useState(() => t(clientName(client, http)));
  const [minutes, setMinutes] = useState(60);
  const [kind, setKind] = useState<'folder' | 'file'>('folder');
  const [rules, setRules] = useState<FormRule[]>([]);
  const [automatic, setAutomatic] = useState(false);
  const rows = useMemo(
    () =>
      kind === 'folder'
        ? w.folders.filter((folder) => folder !== '')
        : w.pages
            .filter((page) => isReadable(w, page))
            .map((page) => page.path)
            .sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)),
    [w, kind],
  );
  const writes = rules.some((rule) => rule.write);
  const toggle = (path: string, on: boolean) => {
    const next = on ? [...rules, { path, kind, write: false }] : rules.filter((rule) => rule.path !== path);
    setRules(next);
    if (!next.some((rule) => rule.write)) setAutomatic(false);
  };
  const setWrite = (path: string, write: boolean) => {
    const next = rules.map((rule) => (rule.path === path ? { ...rule, write } : rule));
    setRules(next);
    if (!next.some((rule) => rule.write)) setAutomatic(false);
  };
  const full = rules.length >= MAX_RULES;
  return (
    <form
      className="mcp-new"
      onSubmit={(event) => {
        event.preventDefault();
        if (name.trim() && rules.length > 0 && !busy) submit({ name, minutes, rules, automatic: writes && automatic });
      }}
    >
      <label className="field">
        <span className="field-label">{t('mcpName')}</span>
        <input value={name} maxLength={64} required placeholder={t('mcpNameHint')} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span className="field-label">{t('mcpDuration')}</span>
        <select value={minutes} onChange={(event) => setMinutes(Number(event.target.value))}>
          {DURATIONS.map((value) => (
            <option key={value} value={value}>
              {t(`minutes.${value}`)}
            </option>
          ))}
        </select>
      </label>
      <p className="dialog-note">{t(http ? 'agentsHttpNote' : 'mcpLifetime')}</p>
      <fieldset className="mcp-access">
        <legend>{t('mcpChoose')}</legend>
        <div className="segmented" role="group">
          {(['folder', 'file'] as const).map((value) => (
            <button type="button" key={value} className={kind === value ? 'btn btn-secondary size-sm active' : 'btn btn-quiet size-sm'} aria-pressed={kind === value} onClick={() => setKind(value)}>
              {t(value === 'folder' ? 'mcpFolders' : 'mcpFiles')}
            </button>
          ))}
        </div>
        <p className="mcp-count">{t('mcpSelected', rules.length)}</p>
        <p className="dialog-note">{t('mcpOverride')}</p>
        <div className="mcp-rows">
          {rows.length === 0 && <p className="empty-note">{t('mcpNoMatches')}</p>}
          {rows.map((path) => {
            const rule = rules.find((each) => each.path === path && each.kind === kind);
            return (
              <div className="mcp-rule" key={path} data-path={path}>
                <label className="choice">
                  <input type="checkbox" checked={!!rule} disabled={!rule && full} onChange={(event) => toggle(path, event.target.checked)} />
                  <span className="mcp-rule-path">
                    <Shown text={path} t={t} />
                  </span>
                </label>
                {rule && (
                  <select aria-label={t('mcpAccessTo', path)} value={rule.write ? 'write' : 'read'} onChange={(event) => setWrite(path, event.target.value === 'write')}>
                    <option value="read">{t('mcpReadOnly')}</option>
                    <option value="write">{t('mcpReadWrite')}</option>
                  </select>
                )}
              </div>
            );
          })}
        </div>
      </fieldset>
      {writes && (
        <fieldset className="mcp-save">
          <legend>{t('mcpHowSave')}</legend>
          <label className="choice">
            <input type="radio" name="mcp-save" checked={!automatic} onChange={() => setAutomatic(false)} />
            {t('mode.review')}
          </label>
          <label className="choice">
            <input type="radio" name="mcp-save" checked={automatic} onChange={() => setAutomatic(true)} />
            {t('mode.auto')}
          </label>
          <p className="dialog-note">{t('mcpAutoHint')}</p>
        </fieldset>
      )}
      {error}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={back}>
          {t('mcpCancel')}
        </button>
        <button type="submit" className="btn btn-primary" aria-busy={busy || undefined} disabled={busy || !name.trim() || rules.length === 0}>
          {t('mcpReviewSelection')}
        </button>
      </div>
    </form>
  );
}

function PlanSummary({ plan, valid }: { plan: McpPlan; valid?: boolean; size: number }) {
  const { t, w } = useRoom();
  const entries = [...plan.pages.values()].filter((entry) => !valid || (w.data.pages[entry.id] === entry.page && entry.page.path === entry.path));
  const guests = new Set(plan.audience?.pages ?? []);
  return (
    <div className="mcp-plan">
      <p className="mcp-plan-head">
        {t(`mode.${plan.mode}`)} · {t('mcpFilesCount', entries.length)}
      </p>
      <ul className="mcp-plan-rules">
        {plan.rules
          .filter((rule) => rule.kind === 'folder')
          .map((rule) => (
            <li key={rule.path}>
              <Shown text={rule.path} t={t} /> · {t(rule.write ? 'mcpReadWrite' : 'mcpReadOnly')}
              {rule.creates && <> · {t('mcpNewFiles', t(rule.creates === 'cloud' ? 'mcpCloud' : 'mcpOnDisk'))}</>}
            </li>
          ))}
      </ul>
      <ul className="mcp-plan-pages">
        {entries.map((entry) => (
          <li key={entry.path} data-path={entry.path}>
            <span className="mcp-mark" aria-hidden="true">
              {entry.shared ? '☁' : '▣'}
            </span>
            <Shown text={entry.path} t={t} /> · {t(entry.shared ? 'mcpCloud' : 'mcpOnDisk')} · {t(entry.write ? 'mcpEdit' : 'mcpView')}
            {guests.has(entry.id) && <> · {t('mcpGuestAccess')}</>}
          </li>
        ))}
      </ul>
      {plan.cloud && (plan.audience ? (
        <>
          <p className="mcp-members">{t('mcpMembers', plan.audience.members.join(', '))}</p>
          <p>{t('mcpInvitations', plan.audience.invited)}</p>
          <p>{t('mcpGuestPages', plan.audience.pages.length)}</p>
        </>
      ) : (
        <p>{t('mcpCheckSharing')}</p>
      ))}
      <p className="dialog-note">{t('mcpCovers')}</p>
    </div>
  );
}

// A plan lists every page it covers (all of a large project's): drawn again only when the plan
// gains a page or the workspace changes, not when the dialog turns busy or an agent's call is
// answered. `size` is the plan's page count, as a link's own creations add to its plan.
const PlanPages = memo(PlanSummary);

function ConsentView({ plan, busy, back, create, error }: { plan: McpPlan; busy: boolean; back: () => void; create: (consents: { share: boolean; automatic: boolean; cloud: boolean }) => void; error: React.ReactNode }) {
  const { t, w } = useRoom();
  const [share, setShare] = useState(false);
  const [automatic, setAutomatic] = useState(false);
  const [cloud, setCloud] = useState(false);
  const ready = share && (plan.mode !== 'auto' || automatic) && (!plan.writesCloud || cloud);
  const project = w.data.connection && (w.data.connection as { personal?: boolean }).personal ? t('mcpPersonal') : w.data.name;
  return (
    <form
      className="mcp-consent"
      onSubmit={(event) => {
        event.preventDefault();
        if (ready && !busy) create({ share, automatic, cloud });
      }}
    >
      <p className="mcp-consent-head">
        <strong>
          <Shown text={plan.name} t={t} />
        </strong>{' '}
        · <Shown text={project} t={t} /> · {t(`minutes.${plan.minutes}`)}
      </p>
      <PlanPages plan={plan} size={plan.pages.size} />
      <p className="mcp-warning" role="note">
        {t('mcpWarning')}
      </p>
      <label className="choice">
        <input type="checkbox" checked={share} onChange={(event) => setShare(event.target.checked)} />
        {t('mcpConsentShare')}
      </label>
      {plan.writesCloud && (
        <label className="choice">
          <input type="checkbox" checked={cloud} onChange={(event) => setCloud(event.target.checked)} />
          {t('mcpConsentCloud', project)}
        </label>
      )}
      {plan.mode === 'auto' && (
        <label className="choice">
          <input type="checkbox" checked={automatic} onChange={(event) => setAutomatic(event.target.checked)} />
          {t('mcpConsentAuto')}
        </label>
      )}
      {error}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={back}>
          {t('mcpBack')}
        </button>
        <button type="submit" className="btn btn-primary" aria-busy={busy || undefined} disabled={!ready || busy}>
          {t('mcpCreate')}
        </button>
      </div>
    </form>
  );
}

function DetailsView({ mcp, link, back, run, busy, error }: { mcp: Mcp; link: McpLink; back: () => void; run: (action: () => Promise<void> | void) => Promise<void>; busy: boolean; error: React.ReactNode }) {
  const { t, locale } = useRoom();
  const http = !('env' in link.config);
  const [copied, setCopied] = useState(false);
  const [show, setShow] = useState(false);
  const [working, setWorking] = useState(false);
  const [copyError, setCopyError] = useState<string | null>(null);
  const text = clientConfigText(link, link.client);
  const hint = http ? (link.client === 'codex' ? 'hint.httpCodex' : 'hint.http') : `hint.${link.client}`;
  const guide = GUIDES[link.client];
  const copy = () => {
    setCopyError(null);
    if (!mcp.links.has(link.id) || Date.now() >= link.expires) {
      setCopyError(t('mcp_unavailable'));
      return;
    }
    // The clipboard takes text only under the user's click: no wait before this call.
    navigator.clipboard.writeText(text).then(
      () => setCopied(true),
      () => setCopyError(t('mcpCopyFailed')),
    );
  };
  return (
    <div className="mcp-details">
      <p>{link.lastContact ? t('mcpLastRequest', time(locale, link.lastContact)) : t('mcpWaitingFirst')}</p>
      <p>
        {t('mcpExpires')} {time(locale, link.expires)}
      </p>
      <h3>{t('mcpConfiguration')}</h3>
      <label className="field">
        <span className="field-label">{t('agentsWhich')}</span>
        <select
          value={link.client}
          onChange={(event) => {
            mcp.setClient(link, event.target.value as McpClient);
            setCopied(false);
            setShow(false);
          }}
        >
          {clientsFor(http).map((key) => (
            <option key={key} value={key}>
              {t(clientName(key, http))}
            </option>
          ))}
        </select>
      </label>
      <p className="dialog-note">{t('mcpKeyHint')}</p>
      <div className="dialog-actions start">
        <button type="button" className="btn btn-primary mcp-copy" onClick={copy}>
          {copied ? t('mcpCopied') : t('mcpCopy')}
        </button>
        <button type="button" className="btn btn-secondary mcp-show" aria-expanded={show} onClick={() => setShow(!show)}>
          {show ? t('mcpHide') : t('mcpShow')}
        </button>
      </div>
      {copyError && (
        <p className="form-error" role="alert">
          {copyError}
        </p>
      )}
      {show && <textarea className="mcp-config" readOnly value={text} rows={Math.min(14, text.split('\n').length + 1)} />}
      <details className="mcp-how" open={link.client !== 'other'}>
        <summary>{t('agentsHow')}</summary>
        <p>{t(hint)}</p>
        {guide && (
          <button type="button" className="btn btn-quiet size-sm" onClick={() => void openExternal(guide)}>
            {t('mcpGuide')}
          </button>
        )}
      </details>
      <div className="dialog-actions start">
        <button
          type="button"
          className="btn btn-secondary mcp-test"
          aria-busy={busy || undefined}
          disabled={busy}
          onClick={() =>
            run(async () => {
              setWorking(false);
              await mcp.test(link);
              setWorking(true);
            })
          }
        >
          {t('mcpTest')}
        </button>
        {working && <span className="mcp-working">{t('mcpWorking')}</span>}
      </div>
      {error}
      <PlanPages plan={link.plan} valid size={link.plan.pages.size} />
      <p className="dialog-note">{t(http ? 'agentsHttpNote' : 'mcpLifetime')}</p>
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back}>
          {t('mcpBack')}
        </button>
        <button
          type="button"
          className="btn btn-danger mcp-revoke"
          onClick={() => {
            mcp.revoke(link);
            back();
          }}
        >
          {t('mcpRevoke')}
        </button>
      </div>
    </div>
  );
}

function Pane({ label, lead, change, trail, kind }: { label: string; lead: string; change: string; trail: string; kind: 'del' | 'ins' }) {
  const { t } = useRoom();
  const pane = useRef<HTMLPreElement>(null);
  const mark = useRef<HTMLElement>(null);
  useLayoutEffect(() => {
    const box = pane.current;
    if (!box) return;
    const place = () => {
      const at = mark.current ? mark.current.offsetTop - box.offsetTop : 0;
      box.scrollTop = Math.max(0, at - Math.min(60, box.clientHeight * 0.3));
    };
    place();
    const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(place) : null;
    observer?.observe(box);
    return () => observer?.disconnect();
  }, [lead, change]);
  const Mark = kind;
  return (
    <div className="mcp-pane">
      <h4>{label}</h4>
      <pre ref={pane} className={`mcp-text mcp-${kind === 'del' ? 'before' : 'after'}`}>
        <Shown text={lead} t={t} />
        <Mark ref={mark as React.RefObject<HTMLModElement>}>
          <Shown text={change} t={t} />
        </Mark>
        <Shown text={trail} t={t} />
      </pre>
    </div>
  );
}

function ReviewView({ review, mcp, back, close }: { review: McpReview; mcp: Mcp; back: () => void; close: () => void }) {
  const { t, locale } = useRoom();
  const w = mcp.w;
  const stale = reviewStale(w, review);
  const panes = reviewPanes(review.before, review.after);
  const action = review.request.method === 'quillfen_create' ? 'action.create' : review.request.method === 'quillfen_append' ? 'action.append' : 'action.replace';
  const cloud = review.remote !== null;
  return (
    <div className="mcp-review-view">
      <p className="mcp-review-head">
        <strong>{t(action)}</strong> · {t('mcpExpires')} {time(locale, review.expires)}
      </p>
      <p className="mcp-review-path">
        <Shown text={review.path} t={t} />
        {cloud ? (
          <>
            {' '}
            · {t('mcpCloud')} · <Shown text={w.data.name} t={t} />
            {review.remote !== review.path && (
              <>
                {' '}
                · <Shown text={review.remote!} t={t} />
              </>
            )}
            {review.entry && review.link.plan.audience?.pages.includes(review.entry.id) && <> · {t('mcpGuestAccess')}</>}
          </>
        ) : (
          <> · {t('mcpOnlyDevice')}</>
        )}
      </p>
      {stale && (
        <p className="form-error mcp-stale" role="alert">
          {t('mcp_stale')}
        </p>
      )}
      <div className="mcp-panes">
        {review.before !== '' && <Pane label={t('mcpBefore')} lead={panes.lead} change={panes.removed} trail={panes.trail} kind="del" />}
        <Pane label={t('mcpAfter')} lead={panes.lead} change={panes.inserted} trail={panes.trail} kind="ins" />
      </div>
      {review.before !== '' && (
        <details className="mcp-full">
          <summary>{t('mcpFull')}</summary>
          <pre className="mcp-text">
            <Shown text={review.after} t={t} />
          </pre>
        </details>
      )}
      <div className="dialog-actions">
        <button
          type="button"
          className="btn btn-danger mcp-revoke"
          onClick={() => {
            mcp.revoke(review.link);
            back();
          }}
        >
          {t('mcpRevoke')}
        </button>
        <button
          type="button"
          className="btn btn-secondary mcp-decline"
          onClick={() => {
            review.decide(false);
            close();
          }}
        >
          {t('mcpDecline')}
        </button>
        <button
          type="button"
          className="btn btn-primary mcp-accept"
          disabled={stale}
          onClick={() => {
            review.decide(true);
            close();
          }}
        >
          {t('mcpAccept')}
        </button>
      </div>
    </div>
  );
}

// Each answered call puts an entry at the top: keyed by the entry itself, the rows below keep
// theirs and are not drawn again.
const entryKeys = new WeakMap<McpAuditEntry, number>();
let entryCount = 0;
function entryKey(entry: McpAuditEntry): number {
  let key = entryKeys.get(entry);
  if (key === undefined) entryKeys.set(entry, (key = ++entryCount));
  return key;
}

const LogEntry = memo(function LogEntry({ entry, t, locale }: { entry: McpAuditEntry; t: Text; locale: string }) {
  return (
    <li className={entry.result === 'ok' ? 'mcp-entry' : 'mcp-entry warning'}>
      <span className="mcp-entry-name">
        <Shown text={entry.name} t={t} /> · {t(`action.${entry.action}`)}
      </span>
      <span className="mcp-entry-time">{time(locale, entry.at)}</span>
      <span className="mcp-entry-result">{t(`result.${entry.result}`)}</span>
    </li>
  );
});

function ActivityView({ mcp, back, run, error }: { mcp: Mcp; back: () => void; run: (action: () => Promise<void> | void) => Promise<void>; error: React.ReactNode }) {
  const { t, locale } = useRoom();
  const [asking, setAsking] = useState(false);
  return (
    <div className="mcp-activity">
      <p className="dialog-lead">{t('mcpActivityHint')}</p>
      {mcp.error && (
        <p className="form-error" role="alert">
          {t(mcp.error)}
        </p>
      )}
      {error}
      {mcp.log.length === 0 ? (
        <p className="empty-note">{t('mcpEmpty')}</p>
      ) : (
        <ul className="mcp-log">
          {mcp.log.map((entry) => (
            <LogEntry key={entryKey(entry)} entry={entry} t={t} locale={locale} />
          ))}
        </ul>
      )}
      {asking && (
        <div className="mcp-ask" role="alertdialog">
          <p>{t('mcpClearAsk')}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" onClick={() => setAsking(false)}>
              {t('mcpCancel')}
            </button>
            <button
              type="button"
              className="btn btn-danger mcp-clear-confirm"
              onClick={() =>
                run(async () => {
                  setAsking(false);
                  await mcp.clearLog();
                })
              }
            >
              {t('mcpClear')}
            </button>
          </div>
        </div>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={back}>
          {t('mcpBack')}
        </button>
        {(mcp.log.length > 0 || mcp.error) && !asking && (
          <button type="button" className="btn btn-danger mcp-clear" onClick={() => setAsking(true)}>
            {t('mcpClear')}
          </button>
        )}
      </div>
    </div>
  );
}
