// "My profile": the pictures, the display name and the sign-in user name. A new user name
// needs the password and, when the service asks, a code.
import { ImagePlus, Trash2 } from 'lucide-react';
import { useEffect, useState, useSyncExternalStore } from 'react';
import { QuillfenError } from '../../shell/host/errors';
import { useAction } from '../../shell/ui/action';
import { Avatar, Button, ErrorLine } from '../../shell/ui/controls';
import { useObjectUrl } from '../../shell/ui/popover';
import { accountApi, type AccountSession, type ProfileSession } from './calls';
import { CodeField, PasswordField, TextField } from './fields';
import { preparePicture, type PictureKind } from './pictures';
import { NAME_MAX, normalUsername } from './rules';
import { useAccountTexts } from './texts';

type Subscribed = ProfileSession & { subscribe(listener: () => void): () => void; snapshot(): number };

/** The account's picture of a kind, fetched once per session, kind and picture id. */
export function useProfilePicture(session: AccountSession, kind: PictureKind): string | null {
  const user = session.user;
  const id = user?.[kind] ?? null;
  const key = user && id ? `${user.session}:${kind}:${id}` : null;
  const [blob, setBlob] = useState<Blob | null>(null);
  useEffect(() => {
    setBlob(null);
    if (!key) return;
    const stop = new AbortController();
    accountApi(session)
      .profileImage(kind, stop.signal)
      .then(
        (answer) => !stop.signal.aborted && answer instanceof Blob && setBlob(answer),
        () => undefined,
      );
    return () => stop.abort();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [key]);
  return useObjectUrl(blob);
}

function PictureControl({ session, kind, action }: { session: ProfileSession; kind: PictureKind; action: ReturnType<typeof useAction> }) {
  const x = useAccountTexts();
  const has = !!session.user?.[kind];
  const upload = kind === 'avatar' ? x('uploadAvatar') : x('uploadCover');
  return (
    <span className="picture-control">
      <label className="picture-upload">
        <ImagePlus size={16} aria-hidden />
        <span>{upload}</span>
        <input
          type="file"
          accept="image/png,image/jpeg,image/webp"
          data-picture={kind}
          disabled={action.busy}
          onChange={(event) => {
            const file = event.currentTarget.files?.[0];
            event.currentTarget.value = '';
            if (file) void action.run(async () => session.setProfileImage(kind, await preparePicture(file, kind)));
          }}
        />
      </label>
      {has && (
        <Button size="sm" icon={Trash2} disabled={action.busy} onClick={() => void action.run(() => session.setProfileImage(kind, null))}>
          {kind === 'avatar' ? x('removeAvatar') : x('removeCover')}
        </Button>
      )}
    </span>
  );
}

export function ProfileForm({ session, onSaved }: { session: Subscribed; onSaved?(): void }) {
  const x = useAccountTexts();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const action = useAction();
  const user = session.user;
  const [name, setName] = useState(user?.name ?? '');
  const [username, setUsername] = useState(user?.username ?? '');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [askCode, setAskCode] = useState(false);
  const [saved, setSaved] = useState(false);
  const avatar = useProfilePicture(session, 'avatar');
  const cover = useProfilePicture(session, 'cover');
  if (!user) return null;

  const newName = name.trim();
  const nameChanged = newName !== (user.name ?? '');
  const usernameChanged = username.trim().toLowerCase() !== (user.username ?? '').toLowerCase();

  const save = () =>
    void action.run(async () => {
      setSaved(false);
      const fields: Record<string, unknown> = {};
      if (nameChanged) {
        if (newName === '' || newName.length > NAME_MAX) throw new QuillfenError('invalid_name');
        fields.name = newName;
      }
      if (usernameChanged) {
        fields.username = normalUsername(username);
        fields.password = password;
        if (askCode) fields.code = code.trim();
      }
      if (Object.keys(fields).length === 0) return;
      try {
        await session.updateProfile(fields);
      } catch (e) {
        if ((e as { code?: string }).code === 'factor_required') setAskCode(true);
        throw e;
      }
      setPassword('');
      setCode('');
      setAskCode(false);
      setSaved(true);
      onSaved?.();
    });

  return (
    <form
      className="profile-form stack"
      onSubmit={(event) => {
        event.preventDefault();
        save();
      }}
    >
      <div className="profile-pictures">
        <div className="profile-cover">{cover && <img src={cover} alt="" />}</div>
        <Avatar name={user.name || user.username || user.email || '?'} size={72} picture={avatar} />
      </div>
      <div className="picture-buttons">
        <PictureControl session={session} kind="avatar" action={action} />
        <PictureControl session={session} kind="cover" action={action} />
      </div>
      <small className="field-hint">{x('pictureHint')}</small>
      <TextField label={x('displayName')} value={name} onChange={setName} maxLength={NAME_MAX} autoComplete="name" />
      <TextField label={x('username')} hint={x('usernameHint')} value={username} onChange={setUsername} maxLength={32} spellCheck={false} autoComplete="username" />
      {usernameChanged && <PasswordField label={x('password')} value={password} onChange={setPassword} autoComplete="current-password" required />}
      {usernameChanged && askCode && <CodeField label={x('verificationCode')} hint={x('codeHint')} value={code} onChange={setCode} />}
      <ErrorLine error={action.error} />
      {saved && <p role="status">{x('saved')}</p>}
      <button type="submit" className="btn btn-primary size-md" disabled={action.busy || (!nameChanged && !usernameChanged)}>
        {x('save')}
      </button>
    </form>
  );
}
