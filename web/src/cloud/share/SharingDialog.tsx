// "Manage access": inviting members, creating guest links, and the access list through which
// the owner changes or ends access. Everyone but the owner sees only the list. The link a new
// grant answers with is shown once from this dialog's state and kept nowhere else.
import { useCallback, useEffect, useMemo, useState, useSyncExternalStore } from 'react';
import { useAppearance } from '../../shell/appearance/provider';
import { fail } from '../../shell/host/errors';
import { formatDate } from '../../shell/i18n/format';
import { useAction, type ActionRunner } from '../../shell/ui/action';
import { Button, Choice, ErrorLine, Segment } from '../../shell/ui/controls';
import { Dialog } from '../../shell/ui/dialog';
import { copyText } from '../account/clipboard';
import { GuestScreen, type GuestSession } from '../guest/GuestScreen';
import type { GuestView } from '../guest/loop';
import { localTimeValue, proposedExpiry, shareRequest, type GrantLink, type Resource, type Role, type ShareForm, type ShareKind, type ShareRequest } from './request';
import { useShareTexts, type ShareText } from './texts';

export interface ShareWork {
  readonly data: { readonly id: string; readonly name: string; readonly sharedBoards: readonly string[] };
  readonly connection: { readonly id: string; readonly role?: unknown; readonly personal?: unknown } | null | undefined;
  readonly pages: readonly { readonly id: string; readonly path: string; readonly shared: boolean; readonly missing?: boolean }[];
  readonly boards: readonly { readonly id: string; readonly data: { readonly name: string; readonly closed?: boolean; readonly fields: readonly { readonly id: string; readonly name: string }[] } }[];
  readonly tasks: readonly { readonly id: string; readonly data: { readonly title?: string; readonly boards: readonly string[] } }[];
  readonly active: { readonly kind: string; readonly id: string } | null;
  readonly state: string;
  readonly queueSize: number;
  accessVersion: number;
  flush(): Promise<void>;
  subscribe(listener: () => void): () => void;
  readonly version: number;
}

export interface ShareApi {
  grants(project: string): Promise<Grants>;
  preview(project: string, request: ShareRequest): Promise<unknown>;
  share(project: string, request: ShareRequest): Promise<{ id: string; url?: string }>;
  revoke(project: string, grant: string): Promise<unknown>;
  permission(project: string, member: string, body: { role: number; expires: string | null }): Promise<unknown>;
  removeMember(project: string, member: string): Promise<unknown>;
}

export interface Member {
  id: string;
  name?: string | null;
  email?: string | null;
  role: number;
  expires?: string | null;
}

export interface Grants {
  links?: GrantLink[];
  people?: Member[];
  history?: { action: string; at?: string; actor?: string; target?: string }[];
}

export interface SharingDialogProps {
  session: GuestSession;
  work: ShareWork;
  /** One full exchange of the sync engine. */
  sync(): Promise<void>;
  target?: { id: string; kind: 'page' | 'board' };
  initialSection?: 'share' | 'publish' | 'access';
  onClose(): void;
}

const ROLES: readonly [Role, ShareText][] = [
  [1, 'view'],
  [2, 'comment'],
  [3, 'edit'],
];

export function roleText(role: number): ShareText {
  return role >= 4 ? 'owner' : role === 3 ? 'edit' : role === 2 ? 'comment' : 'view';
}

interface Target {
  kind: Resource;
  id?: string;
  name: string;
}

function pageName(path: string): string {
  const base = path.slice(path.lastIndexOf('/') + 1);
  return base.replace(/\.md$/i, '');
}

/** The targets in their order: the open shared page or board, then the other shared pages and boards. */
export function shareTargets(work: ShareWork): Target[] {
  const pages = work.pages.filter((p) => p.shared && !p.missing).map<Target>((p) => ({ kind: 'page', id: p.id, name: pageName(p.path) }));
  const boards = work.boards.filter((b) => work.data.sharedBoards.includes(b.id) && !b.data.closed).map<Target>((b) => ({ kind: 'board', id: b.id, name: b.data.name }));
  const all = [...pages, ...boards];
  const open = work.active;
  const first = open ? all.findIndex((t) => t.kind === open.kind && t.id === open.id) : -1;
  if (first > 0) all.unshift(...all.splice(first, 1));
  return all;
}

/** Adds to the access version, saves and syncs: a change of access is never left only on this device. */
async function bumpAccess(work: ShareWork, sync: () => Promise<void>): Promise<void> {
  work.accessVersion += 1;
  await work.flush();
  await sync();
}

function targetKey(target: { kind: Resource; id?: string } | null): string {
  return target ? `${target.kind}:${target.id ?? ''}` : '';
}

function ShareFormView({ section, props, api, project, reload, onPreview }: { section: 'share' | 'publish'; props: SharingDialogProps; api: ShareApi; project: string; reload(): Promise<void>; onPreview(request: unknown): void }) {
  const s = useShareTexts();
  const { work } = props;
  const action = useAction();
  const personal = work.connection?.personal === true;
  const targets = useMemo(() => {
    const list = shareTargets(work);
    return section === 'share' && !personal ? [...list, { kind: 'project' as const, name: s('entireProject', work.data.name) }] : list;
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [work, work.version, section]);
  const initial = props.target ? targets.find((t) => t.kind === props.target!.kind && t.id === props.target!.id) : targets[0];
  const [kind, setKind] = useState<ShareKind>(section === 'share' ? 'invite' : 'public');
  const [email, setEmail] = useState('');
  const [target, setTarget] = useState<string>(targetKey(initial ?? null));
  const [role, setRole] = useState<Role>(1);
  const [expires, setExpires] = useState('');
  const [login, setLogin] = useState(false);
  const [fields, setFields] = useState<string[]>([]);
  const [titles, setTitles] = useState<Record<string, string>>({});
  const [result, setResult] = useState<{ id: string; url?: string; email?: string; target: Target | undefined } | null>(null);
  const [copied, setCopied] = useState(false);
  const chosen = targets.find((t) => targetKey(t) === target);
  const board = chosen?.kind === 'board' ? work.boards.find((b) => b.id === chosen.id) : undefined;
  const cards = board ? work.tasks.filter((t) => t.data.boards.includes(board.id)) : [];

  useEffect(() => {
    // A temporary link always has an expiry; it starts a day ahead.
    if (kind === 'temporary' && expires === '') setExpires(proposedExpiry('temporary'));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [kind]);

  if (targets.length === 0) return <p className="form-hint">{personal ? s('personalOnly') : s('nothingYet')}</p>;

  const form = (): ShareForm => ({
    kind,
    role,
    target: chosen ? { kind: chosen.kind, id: chosen.id } : null,
    expires,
    login,
    email,
    fields,
    titles: board ? Object.fromEntries(cards.map((c) => [c.id, titles[c.id] ?? c.data.title ?? ''])) : undefined,
  });
  const toggle = (key: string, on: boolean) => setFields((old) => (on ? [...old, key] : old.filter((f) => f !== key)));

  const submit = () =>
    void action.run(async () => {
      setCopied(false);
      shareRequest(form());
      await work.flush();
      await props.sync();
      if (work.state !== 'synced' || work.queueSize !== 0) fail('unsubmitted');
      // The expiry is checked once more right before the request leaves.
      const request = shareRequest(form());
      const answer = await api.share(project, request);
      setResult({ id: answer.id, url: typeof answer.url === 'string' ? answer.url : undefined, email: request.email, target: chosen });
      setEmail('');
      await reload();
    });

  if (result) {
    return (
      <div className="share-result stack" role="status">
        {result.url !== undefined ? (
          <>
            <h3 className="section-title">{s('linkCreated')}</h3>
            <p className="form-hint">{s('shownOnce')}</p>
            <code className="share-url" data-share-url>
              {result.url}
            </code>
            <Button tone="primary" onClick={() => void action.run(async () => (await copyText(result.url!), setCopied(true)))}>
              {copied ? s('copied') : s('copyLink')}
            </Button>
          </>
        ) : (
          <>
            <h3 className="section-title">{s('invitationSent')}</h3>
            <p>{result.email}</p>
          </>
        )}
        {result.target && result.target.kind !== 'project' && <Button onClick={() => onPreview(result.id)}>{s('previewAsGuest')}</Button>}
        <ErrorLine error={action.error} />
        <Button onClick={() => setResult(null)}>{s('back')}</Button>
      </div>
    );
  }

  return (
    <form
      className="share-form stack"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      {section === 'publish' ? (
        <div className="field">
          <span className="field-label">{s('accessMethod')}</span>
          <Segment
            label={s('accessMethod')}
            value={kind}
            options={[
              { id: 'public', text: s('publicLink') },
              { id: 'temporary', text: s('temporaryLink') },
            ]}
            onChange={(next) => setKind(next as ShareKind)}
          />
        </div>
      ) : (
        <label className="field">
          <span className="field-label">{s('email')}</span>
          <input type="email" value={email} maxLength={254} autoComplete="off" required onChange={(e) => setEmail(e.currentTarget.value)} />
        </label>
      )}
      <label className="field">
        <span className="field-label">{s('share')}</span>
        <select value={target} onChange={(e) => setTarget(e.currentTarget.value)}>
          {targets.map((t) => (
            <option key={targetKey(t)} value={targetKey(t)}>
              {t.name}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">{s('permission')}</span>
        <select value={role} onChange={(e) => setRole(Number(e.currentTarget.value) as Role)}>
          {ROLES.map(([value, text]) => (
            <option key={value} value={value}>
              {s(text)}
            </option>
          ))}
        </select>
      </label>
      {expires !== '' || kind === 'temporary' ? (
        <label className="field">
          <span className="field-label">{s('expires')}</span>
          <input type="datetime-local" value={expires} min={localTimeValue(new Date())} required={kind === 'temporary'} onChange={(e) => setExpires(e.currentTarget.value)} />
        </label>
      ) : (
        <Button size="sm" onClick={() => setExpires(proposedExpiry('week'))}>
          {s('setExpiry')}
        </Button>
      )}
      {section === 'publish' && (
        <>
          <Choice checked={login} onChange={setLogin} label={s('requireSignIn')} />
          <small className="field-hint">{s('requireHint')}</small>
          {role === 3 && <p className="form-warning">{s('forwardWarning')}</p>}
        </>
      )}
      {chosen && chosen.kind !== 'project' && (
        <>
          <p className="form-hint">{chosen.kind === 'page' ? s('pageHint') : s('boardHint')}</p>
          {board && cards.length > 0 && (
            <fieldset className="share-titles stack">
              <legend>{s('guestTitles')}</legend>
              {cards.map((c) => (
                <input key={c.id} aria-label={`${s('guestTitles')} · ${c.data.title ?? ''}`} value={titles[c.id] ?? c.data.title ?? ''} maxLength={500} onChange={(e) => setTitles((old) => ({ ...old, [c.id]: e.currentTarget.value }))} />
              ))}
            </fieldset>
          )}
          <fieldset className="share-fields stack">
            <legend>{s('visibleFields')}</legend>
            <Choice checked={fields.includes('names')} onChange={(on) => toggle('names', on)} label={s('showNames')} />
            <Choice checked={fields.includes('comments')} onChange={(on) => toggle('comments', on)} label={s('includeDiscussions')} />
            {board?.data.fields.map((f) => <Choice key={f.id} checked={fields.includes(`field:${f.id}`)} onChange={(on) => toggle(`field:${f.id}`, on)} label={f.name} />)}
            <Choice checked={fields.includes('attachments')} onChange={(on) => toggle('attachments', on)} label={s('attachments')} />
          </fieldset>
          <Button onClick={() => void action.run(() => onPreview(shareRequest(form())))}>{s('previewAsGuest')}</Button>
        </>
      )}
      <p className="form-hint">{s('revokeNote')}</p>
      <ErrorLine error={action.error} />
      <button type="submit" className="btn btn-primary size-md" disabled={action.busy}>
        {section === 'share' ? s('invite') : s('createLink')}
      </button>
    </form>
  );
}

function AccessList({ props, api, project, grants, owner, action, reload, onPreview }: { props: SharingDialogProps; api: ShareApi; project: string; grants: Grants | null; owner: boolean; action: ActionRunner; reload(): Promise<void>; onPreview(grant: string): void }) {
  const s = useShareTexts();
  const { locale } = useAppearance();
  const { session, work } = props;
  const now = Date.now();
  const live = (grants?.links ?? []).filter((l) => !l.expires || Date.parse(l.expires) > now);
  const invitations = live.filter((l) => l.kind === 'invite');
  const links = live.filter((l) => l.kind !== 'invite');
  const targets = shareTargets(work);
  const targetName = (l: GrantLink) => (l.resource === 'project' ? s('entireProject', work.data.name) : (targets.find((t) => t.id === l.target)?.name ?? '…'));
  const change = (fn: () => Promise<unknown>) =>
    void action.run(async () => {
      await bumpAccess(work, props.sync);
      await fn();
      await reload();
    });
  const kindName = (kind: string) => s(kind === 'invite' ? 'emailInvitation' : kind === 'temporary' ? 'temporaryLink' : 'publicLink');
  const row = (l: GrantLink) => (
    <li key={l.id} className="access-row" data-grant={l.id}>
      <span className="access-main">
        {kindName(l.kind)} · {targetName(l)}
        {l.email ? ` · ${l.email}` : ''}
      </span>
      <span className="access-detail">
        {s(roleText(l.role))} · {l.accepted_by ? `${s('accepted')} · ` : ''}
        {l.expires ? formatDate(locale, l.expires, true) : s('noExpiry')}
      </span>
      {owner && (
        <>
          <Button size="sm" onClick={() => change(() => api.revoke(project, l.id))}>
            {s('revokeAccess')}
          </Button>
          {l.resource !== 'project' && (
            <Button size="sm" onClick={() => onPreview(l.id)}>
              {s('previewAsGuest')}
            </Button>
          )}
        </>
      )}
    </li>
  );
  return (
    <div className="access-list stack">
      {!owner && <p className="form-hint">{s('ownerManages')}</p>}
      <section aria-label={s('members')}>
        <h3 className="section-title">{s('members')}</h3>
        <ul>
          {(grants?.people ?? []).map((m) => (
            <MemberRow key={m.id} member={m} self={m.id === session.user?.id} owner={owner} onChange={(role, expires) => change(() => api.permission(project, m.id, { role, expires }))} onRemove={() => change(() => api.removeMember(project, m.id))} />
          ))}
        </ul>
      </section>
      {invitations.length > 0 && (
        <section aria-label={s('invitations')}>
          <h3 className="section-title">{s('invitations')}</h3>
          <ul>{invitations.map(row)}</ul>
        </section>
      )}
      {links.length > 0 && (
        <section aria-label={s('activeLinks')}>
          <h3 className="section-title">{s('activeLinks')}</h3>
          <ul>{links.map(row)}</ul>
        </section>
      )}
      {owner && (grants?.history ?? []).length > 0 && (
        <section aria-label={s('history')}>
          <h3 className="section-title">{s('history')}</h3>
          <ul className="access-history">
            {grants!.history!.map((h, i) => (
              <li key={i}>
                {s(HISTORY[h.action] ?? 'historyShare')}
                {h.actor ? ` · ${h.actor}` : ''}
                {h.at ? ` · ${formatDate(locale, h.at, true)}` : ''}
              </li>
            ))}
          </ul>
        </section>
      )}
    </div>
  );
}

const HISTORY: Record<string, ShareText> = { share: 'historyShare', accept: 'historyAccept', revoke: 'historyRevoke', permission: 'historyPermission', remove: 'historyRemove' };

function MemberRow({ member, self, owner, onChange, onRemove }: { member: Member; self: boolean; owner: boolean; onChange(role: number, expires: string | null): void; onRemove(): void }) {
  const s = useShareTexts();
  const { locale } = useAppearance();
  const [role, setRole] = useState(member.role);
  const [expires, setExpires] = useState(member.expires ? localTimeValue(new Date(member.expires)) : '');
  const name = self ? s('you') : member.name || member.email || member.id;
  const editable = owner && !self && member.role < 4;
  return (
    <li className="access-row member-row" data-member={member.id}>
      <span className="access-main">{name}</span>
      {editable ? (
        <>
          <select aria-label={`${s('permission')} · ${name}`} value={role} onChange={(e) => setRole(Number(e.currentTarget.value))}>
            {ROLES.map(([value, text]) => (
              <option key={value} value={value}>
                {s(text)}
              </option>
            ))}
          </select>
          <input type="datetime-local" aria-label={`${s('expires')} · ${name}`} value={expires} onChange={(e) => setExpires(e.currentTarget.value)} />
          <Button
            size="sm"
            onClick={() => {
              const at = expires === '' ? null : shareRequest({ kind: 'public', role: 1, target: { kind: 'project' }, expires, login: false, fields: [] }).expires;
              onChange(role, at);
            }}
          >
            {s('save')}
          </Button>
          <Button size="sm" tone="danger" title={s('removeHint')} onClick={onRemove}>
            {s('removeMember')}
          </Button>
        </>
      ) : (
        <span className="access-detail">
          {s(roleText(member.role))}
          {member.expires ? ` · ${formatDate(locale, member.expires, true)}` : ''}
        </span>
      )}
    </li>
  );
}

/**
 * A request not yet shared is previewed by the project's preview call, once: the view of a
 * grant that does not exist cannot change, so nothing is asked again and nothing downloads.
 */
function previewApi(api: ShareApi, project: string) {
  return {
    guest: (body: Record<string, unknown>) => (body.wait !== undefined ? new Promise<never>(() => {}) : (api.preview(project, body.preview as ShareRequest) as Promise<GuestView>)),
    guestFile: async (): Promise<Blob> => fail('denied'),
  };
}

export function SharingDialog(props: SharingDialogProps) {
  const s = useShareTexts();
  const { work, session } = props;
  const subscribe = useCallback((listener: () => void) => work.subscribe(listener), [work]);
  useSyncExternalStore(subscribe, () => work.version);
  const api = session.api as ShareApi;
  const project = work.connection?.id ?? '';
  const owner = work.connection?.role === 4;
  const [section, setSection] = useState<'share' | 'publish' | 'access'>(owner ? (props.initialSection ?? 'share') : 'access');
  const [grants, setGrants] = useState<Grants | null>(null);
  const [preview, setPreview] = useState<unknown>(null);
  const action = useAction();
  const reload = async () => setGrants(await api.grants(project));
  useEffect(() => {
    void action.run(reload);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [project]);

  return (
    <Dialog title={owner ? s('manageAccess') : s('access')} onClose={props.onClose} size="wide" className="sharing-dialog">
      <div className="stack">
        {owner && (
          <Segment
            label={s('manageAccess')}
            value={section}
            options={[
              { id: 'share', text: s('shareTab') },
              { id: 'publish', text: s('publishTab') },
              { id: 'access', text: s('access') },
            ]}
            onChange={(next) => setSection(next as 'share' | 'publish' | 'access')}
          />
        )}
        {owner && section !== 'access' ? (
          <ShareFormView key={section} section={section} props={props} api={api} project={project} reload={reload} onPreview={(request) => setPreview({ preview: request })} />
        ) : (
          <AccessList props={props} api={api} project={project} grants={grants} owner={owner} action={action} reload={reload} onPreview={(grant) => setPreview({ preview: grant })} />
        )}
        <ErrorLine error={action.error} />
      </div>
      {preview !== null && (
        <Dialog title={s('previewAsGuest')} size="wide" onClose={() => setPreview(null)} className="guest-preview-dialog">
          <GuestScreen session={session} request={preview as { preview: unknown }} embedded api={typeof (preview as { preview: unknown }).preview === 'string' ? undefined : previewApi(api, project)} />
        </Dialog>
      )}
    </Dialog>
  );
}
