// The sign-in form with its modes: sign in (and the code step), create an account, recover a
// password, and the links from e-mails. Passwords and codes live in this form's state only and
// go with it when it closes.
import { LogIn } from 'lucide-react';
import { useEffect, useState, useSyncExternalStore, type ReactNode } from 'react';
import { useAppearance } from '../../shell/appearance/provider';
import { fail } from '../../shell/host/errors';
import { useAction } from '../../shell/ui/action';
import { Button, ErrorLine } from '../../shell/ui/controls';
import { accountApi, type AccountSession } from './calls';
import { CodeField, PasswordField, TextField } from './fields';
import { challengeOf, checkNewPassword, IDENTIFIER_MAX, isToken, NAME_MAX, normalUsername, readMailLink } from './rules';
import { useAccountTexts, type AccountText } from './texts';
import './cloud.css';

export type SignInMode = 'login' | 'factor' | 'register' | 'forgot' | 'checkMail' | 'linkFromMail' | 'verify' | 'reset';

export interface SignInFormProps {
  session: AccountSession & { subscribe(listener: () => void): () => void; snapshot(): number };
  onFinish(): void;
  onCancel?(): void;
  initialMode?: SignInMode;
}

type Options = { registration: 'email' | 'username' } | 'failed' | null;

function firstMode(session: AccountSession, initial: SignInMode | undefined): SignInMode {
  if (isToken(session.intent.verify)) return 'verify';
  if (isToken(session.intent.reset)) return 'reset';
  return initial ?? 'login';
}

export function SignInForm({ session, onFinish, onCancel, initialMode }: SignInFormProps) {
  const { locale } = useAppearance();
  const x = useAccountTexts();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const action = useAction();
  const [mode, setModeState] = useState<SignInMode>(() => firstMode(session, initialMode));
  const [identifier, setIdentifier] = useState('');
  const [password, setPassword] = useState('');
  const [name, setName] = useState('');
  const [code, setCode] = useState('');
  const [pasted, setPasted] = useState('');
  const [challenge, setChallenge] = useState<string | null>(null);
  const [token, setToken] = useState<string | null>(() => session.intent.verify ?? session.intent.reset ?? null);
  const [mail, setMail] = useState<{ email: string; kind: 'register' | 'forgot' } | null>(null);
  const [unverified, setUnverified] = useState<string | null>(null);
  const [status, setStatus] = useState<AccountText | null>(null);
  const [options, setOptions] = useState<Options>(null);
  const [asked, setAsked] = useState(0);
  const api = accountApi(session);

  useEffect(() => {
    let live = true;
    setOptions(null);
    api.authOptions().then(
      (answer) => live && setOptions(answer?.registration === 'username' ? { registration: 'username' } : answer?.registration === 'email' ? { registration: 'email' } : 'failed'),
      () => live && setOptions('failed'),
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [asked]);

  const setMode = (next: SignInMode, keepStatus = false) => {
    setModeState(next);
    setPassword('');
    setCode('');
    setUnverified(null);
    if (!keepStatus) setStatus(null);
    action.clear();
  };

  const registration = options && options !== 'failed' ? options.registration : null;
  const invited = isToken(session.intent.invite) && !session.user;

  // Leaves the intent that brought the form, once it is used up.
  const dropIntent = (key: 'verify' | 'reset') => {
    if (session.intent[key] === undefined) return;
    const { [key]: _, ...rest } = session.intent;
    session.intent = rest;
    session.notify();
  };

  const submit = () =>
    void action.run(async () => {
      setStatus(null);
      switch (mode) {
        case 'login':
          setUnverified(null);
          try {
            await session.login({ email: identifier.trim(), password });
          } catch (e) {
            const kept = challengeOf(e);
            if (kept !== undefined) {
              setChallenge(kept);
              setMode('factor');
              return;
            }
            if ((e as { code?: string }).code === 'unverified') setUnverified(identifier.trim());
            throw e;
          }
          onFinish();
          return;
        case 'factor':
          if (!challenge) fail('factor_expired');
          try {
            await session.login({ challenge, code: code.trim() });
          } catch (e) {
            if ((e as { code?: string }).code === 'factor_expired') setChallenge(null);
            throw e;
          }
          onFinish();
          return;
        case 'register': {
          if (!registration) fail('network');
          const shown = name.trim();
          if (shown === '' || shown.length > NAME_MAX) fail('invalid_name');
          checkNewPassword(password);
          if (registration === 'username') {
            const username = normalUsername(identifier);
            await api.register({ name: shown, password, locale, username });
            await session.login({ email: username, password });
            onFinish();
            return;
          }
          const email = identifier.trim();
          await api.register({ name: shown, password, locale, email });
          setMail({ email, kind: 'register' });
          setMode('checkMail');
          return;
        }
        case 'forgot': {
          const email = identifier.trim();
          await api.forgot({ email });
          setMail({ email, kind: 'forgot' });
          setMode('checkMail');
          return;
        }
        case 'linkFromMail': {
          const link = readMailLink(pasted, session.env?.api ?? '');
          setPasted('');
          if (link.kind === 'invite') {
            session.intent = { ...session.intent, invite: link.token };
            session.notify();
            if (session.user) {
              await session.accept();
              onFinish();
            } else setMode('login');
            return;
          }
          setToken(link.token);
          setMode(link.kind);
          return;
        }
        case 'verify':
        case 'reset': {
          if (!isToken(token)) fail('expired');
          if (mode === 'reset') {
            checkNewPassword(password);
            await api.reset({ token, password });
          } else {
            if (password === '') fail('password_length');
            await api.verify({ token, password });
          }
          dropIntent(mode);
          setToken(null);
          setMode('login');
          setStatus(mode === 'reset' ? 'passwordReset' : 'emailVerified');
          return;
        }
        case 'checkMail':
          return;
      }
    });

  const sendAgain = (email: string, kind: 'register' | 'forgot') =>
    void action.run(async () => {
      setStatus(null);
      await (kind === 'forgot' ? api.forgot({ email }) : api.resend({ email }));
      setStatus('emailSent');
    });

  const title: Record<SignInMode, string> = {
    login: invited ? x('invited') : x('signIn'),
    factor: x('verifySignIn'),
    register: x('createAccount'),
    forgot: x('forgotTitle'),
    checkMail: x('checkMail'),
    linkFromMail: x('linkTitle'),
    verify: x('verifyTitle'),
    reset: x('resetTitle'),
  };
  const submitText: Partial<Record<SignInMode, string>> = {
    login: x('signIn'),
    factor: x('verify'),
    register: x('createAccount'),
    forgot: x('sendLink'),
    linkFromMail: x('continue'),
    verify: x('verifyTitle'),
    reset: x('resetTitle'),
  };

  let fields: ReactNode = null;
  switch (mode) {
    case 'login':
      fields = (
        <>
          {invited && <p className="form-hint">{x('invitedHint')}</p>}
          <TextField label={x('identifier')} value={identifier} onChange={setIdentifier} autoComplete="username" maxLength={IDENTIFIER_MAX} spellCheck={false} required />
          <PasswordField label={x('password')} value={password} onChange={setPassword} autoComplete="current-password" required />
        </>
      );
      break;
    case 'factor':
      fields = <CodeField label={x('verificationCode')} hint={x('codeHint')} value={code} onChange={setCode} />;
      break;
    case 'register':
      fields =
        options === 'failed' || options === null ? (
          <>
            <ErrorLine>{x('noServer')}</ErrorLine>
            <Button disabled={options === null} busy={options === null} onClick={() => setAsked((n) => n + 1)}>
              {x('tryAgain')}
            </Button>
          </>
        ) : (
          <>
            <TextField label={x('yourName')} value={name} onChange={setName} autoComplete="name" maxLength={NAME_MAX} required />
            {registration === 'username' ? (
              <TextField label={x('username')} hint={x('usernameHint')} value={identifier} onChange={setIdentifier} autoComplete="username" maxLength={32} spellCheck={false} required />
            ) : (
              <TextField label={x('email')} type="email" value={identifier} onChange={setIdentifier} autoComplete="email" maxLength={IDENTIFIER_MAX} required />
            )}
            <PasswordField label={x('password')} hint={x('passwordHint')} value={password} onChange={setPassword} autoComplete="new-password" minLength={12} required />
          </>
        );
      break;
    case 'forgot':
      fields = (
        <>
          <p className="form-hint">{x('forgotHint')}</p>
          <TextField label={x('email')} type="email" value={identifier} onChange={setIdentifier} autoComplete="email" maxLength={IDENTIFIER_MAX} required />
        </>
      );
      break;
    case 'checkMail':
      fields = (
        <>
          <p className="form-hint">{x('checkMailHint')}</p>
          {mail && (
            <Button tone="secondary" disabled={action.busy} onClick={() => sendAgain(mail.email, mail.kind)}>
              {x('sendAgain')}
            </Button>
          )}
        </>
      );
      break;
    case 'linkFromMail':
      fields = <TextField label={x('emailLink')} type="url" value={pasted} onChange={setPasted} spellCheck={false} autoComplete="off" required />;
      break;
    case 'verify':
      fields = <PasswordField label={x('password')} value={password} onChange={setPassword} autoComplete="current-password" required />;
      break;
    case 'reset':
      fields = <PasswordField label={x('newPassword')} hint={x('passwordHint')} value={password} onChange={setPassword} autoComplete="new-password" minLength={12} required />;
      break;
  }

  const canSubmit = submitText[mode] !== undefined && !(mode === 'register' && !registration);
  return (
    <form
      className="sign-in-form stack"
      aria-label={title[mode]}
      // The form's own checks say what is wrong in the view's words.
      noValidate
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <h2 className="sign-in-title">{title[mode]}</h2>
      {status && <p role="status">{x(status)}</p>}
      {fields}
      <ErrorLine error={action.error} />
      {unverified && mode === 'login' && (
        <Button tone="secondary" disabled={action.busy} onClick={() => sendAgain(unverified, 'register')}>
          {x('sendAgain')}
        </Button>
      )}
      {canSubmit && (
        <button type="submit" className="btn btn-primary size-md" disabled={action.busy} aria-busy={action.busy || undefined}>
          {mode === 'login' && <LogIn size={18} aria-hidden />}
          {submitText[mode]}
        </button>
      )}
      <div className="sign-in-links">
        {mode === 'login' && registration === 'email' && (
          <Button size="sm" onClick={() => setMode('forgot')}>
            {x('forgot')}
          </Button>
        )}
        {mode === 'login' && (
          <span className="sign-in-switch">
            {x('newHere')}{' '}
            <Button size="sm" onClick={() => setMode('register')}>
              {x('createAccount')}
            </Button>
          </span>
        )}
        {mode === 'register' && (
          <span className="sign-in-switch">
            {x('haveAccount')}{' '}
            <Button size="sm" onClick={() => setMode('login')}>
              {x('signIn')}
            </Button>
          </span>
        )}
        {mode !== 'login' && mode !== 'register' && (
          <Button size="sm" onClick={() => setMode('login')}>
            {x('signIn')}
          </Button>
        )}
        {session.desktop && mode !== 'linkFromMail' && (
          <Button size="sm" onClick={() => setMode('linkFromMail')}>
            {x('pasteLink')}
          </Button>
        )}
        {onCancel && (
          <Button size="sm" onClick={onCancel}>
            {x('cancel')}
          </Button>
        )}
      </div>
    </form>
  );
}
