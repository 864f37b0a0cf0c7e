// "Security": two-factor authentication with its setup and recovery codes, and the password.
// The setup key and the codes are shown once, live only in this form and go when it closes;
// the setup link is shown as text and copied, never opened (the opener takes web links only).
import { useCallback, useEffect, useState } from 'react';
import { fail } from '../../shell/host/errors';
import { useAction } from '../../shell/ui/action';
import { Button, ErrorLine } from '../../shell/ui/controls';
import { accountApi, sameUser, type AccountSession, type SecurityChange, type SecurityState } from './calls';
import { copyText } from './clipboard';
import { CodeField, PasswordField } from './fields';
import { checkNewPassword } from './rules';
import { useAccountTexts } from './texts';

type Step = { kind: 'idle' } | { kind: 'enable' | 'disable' | 'regenerate' } | { kind: 'setup'; key: string } | { kind: 'codes'; codes: string[] };

const OTPAUTH = 'otpauth://totp/';

export function SecurityForm({ session, onSaved }: { session: AccountSession; onSaved?(): void }) {
  const x = useAccountTexts();
  const api = accountApi(session);
  const action = useAction();
  const [state, setState] = useState<SecurityState | null>(null);
  const [step, setStep] = useState<Step>({ kind: 'idle' });
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [newPassword, setNewPassword] = useState('');
  const [again, setAgain] = useState('');
  const [copied, setCopied] = useState<string | null>(null);
  const [changed, setChanged] = useState(false);

  const reload = useCallback(async () => setState(await api.accountSecurity()), [api]);
  useEffect(() => {
    void action.run(reload);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const clear = () => {
    setPassword('');
    setCode('');
    setNewPassword('');
    setAgain('');
    setCopied(null);
  };

  /** One security change for the account that asked for it; another account meanwhile is `denied`. */
  const change = async (body: SecurityChange) => {
    const before = session.user;
    const answer = await api.changeSecurity(body);
    if (!sameUser(session, before)) fail('denied');
    return answer ?? {};
  };

  const run = (fn: () => Promise<void>) =>
    void action.run(async () => {
      setChanged(false);
      try {
        await fn();
      } finally {
        await reload().catch(() => undefined);
      }
    });

  const start = () =>
    run(async () => {
      const answer = await change({ action: 'start', password });
      if (typeof answer.key !== 'string' || typeof answer.uri !== 'string' || !answer.uri.startsWith(OTPAUTH)) fail('invalid_response');
      clear();
      setStep({ kind: 'setup', key: answer.key });
    });
  const confirm = () =>
    run(async () => {
      const answer = await change({ action: 'confirm', code: code.trim() });
      clear();
      setStep({ kind: 'codes', codes: Array.isArray(answer.codes) ? answer.codes.map(String) : [] });
      onSaved?.();
    });
  const disable = () =>
    run(async () => {
      await change({ action: 'disable', password, code: code.trim() });
      clear();
      setStep({ kind: 'idle' });
      onSaved?.();
    });
  const regenerate = () =>
    run(async () => {
      const answer = await change({ action: 'regenerate', password, code: code.trim() });
      clear();
      setStep({ kind: 'codes', codes: Array.isArray(answer.codes) ? answer.codes.map(String) : [] });
    });
  const changePassword = () =>
    run(async () => {
      checkNewPassword(newPassword, again);
      await change({ action: 'password', password, newPassword, ...(state?.enabled ? { code: code.trim() } : {}) });
      clear();
      setChanged(true);
      onSaved?.();
    });
  const copy = (text: string, what: string) =>
    void action.run(async () => {
      await copyText(text);
      setCopied(what);
    });

  const enabled = !!state?.enabled;
  const form = (onSubmit: () => void, children: React.ReactNode) => (
    <form
      className="stack"
      onSubmit={(event) => {
        event.preventDefault();
        onSubmit();
      }}
    >
      {children}
    </form>
  );
  const cancel = (
    <Button size="sm" disabled={action.busy} onClick={() => (clear(), setStep({ kind: 'idle' }))}>
      {x('cancel')}
    </Button>
  );
  const submit = (text: string, danger = false) => (
    <button type="submit" className={`btn ${danger ? 'btn-danger' : 'btn-primary'} size-md`} disabled={action.busy}>
      {text}
    </button>
  );

  let factor: React.ReactNode;
  switch (step.kind) {
    case 'enable':
      factor = form(start, (
        <>
          <PasswordField label={x('currentPassword')} value={password} onChange={setPassword} autoComplete="current-password" required />
          {submit(x('continue'))}
          {cancel}
        </>
      ));
      break;
    case 'setup':
      factor = form(confirm, (
        <>
          <h3 className="section-title">{x('setupTitle')}</h3>
          <p className="form-hint">{x('setupHint')}</p>
          <div className="field">
            <span className="field-label">{x('setupKey')}</span>
            <code className="setup-key" data-setup-key>
              {step.key}
            </code>
            <Button size="sm" onClick={() => copy(step.key, 'key')}>
              {copied === 'key' ? x('copied') : x('copy')}
            </Button>
          </div>
          <CodeField label={x('verificationCode')} value={code} onChange={setCode} digits />
          {submit(x('verify'))}
          {cancel}
        </>
      ));
      break;
    case 'codes':
      factor = (
        <div className="stack recovery-list">
          <h3 className="section-title">{x('recoveryCodes')}</h3>
          <p className="form-hint">{x('codesHint')}</p>
          <ul className="recovery-codes" data-recovery-codes>
            {step.codes.map((c) => (
              <li key={c}>
                <code>{c}</code>
              </li>
            ))}
          </ul>
          <Button size="sm" onClick={() => copy(step.codes.join('\n'), 'codes')}>
            {copied === 'codes' ? x('copied') : x('copyCodes')}
          </Button>
          <Button tone="primary" onClick={() => (clear(), setStep({ kind: 'idle' }))}>
            {x('done')}
          </Button>
        </div>
      );
      break;
    case 'disable':
    case 'regenerate':
      factor = form(step.kind === 'disable' ? disable : regenerate, (
        <>
          {step.kind === 'regenerate' && <p className="form-hint">{x('generateHint')}</p>}
          <PasswordField label={x('currentPassword')} value={password} onChange={setPassword} autoComplete="current-password" required />
          <CodeField label={x('verificationCode')} hint={x('codeHint')} value={code} onChange={setCode} />
          {submit(step.kind === 'disable' ? x('disable') : x('generateCodes'), step.kind === 'disable')}
          {cancel}
        </>
      ));
      break;
    default:
      factor = state && (
        <div className="stack">
          {enabled ? (
            <Button tone="secondary" onClick={() => (clear(), setStep({ kind: 'disable' }))}>
              {x('disable')}
            </Button>
          ) : state.available === false ? (
            <p className="form-hint">{x('setupUnavailable')}</p>
          ) : (
            <Button tone="primary" onClick={() => (clear(), setStep({ kind: 'enable' }))}>
              {x('enable')}
            </Button>
          )}
          {enabled && (
            <div className="stack">
              <h3 className="section-title">{x('recoveryCodes')}</h3>
              <p>{x('codesRemaining', state.recoveryRemaining ?? 0)}</p>
              <Button onClick={() => (clear(), setStep({ kind: 'regenerate' }))}>{x('generateCodes')}</Button>
            </div>
          )}
        </div>
      );
  }

  return (
    <div className="security-form stack">
      <section className="stack" aria-label={x('twoFactor')}>
        <h3 className="section-title">
          {x('twoFactor')} {state && <span className="security-state">{enabled ? x('enabled') : x('disabled')}</span>}
        </h3>
        <p className="form-hint">{x('twoFactorHint')}</p>
        {factor}
      </section>
      {step.kind === 'idle' && state && (
        <section className="stack" aria-label={x('changePassword')}>
          <h3 className="section-title">{x('changePassword')}</h3>
          {form(changePassword, (
            <>
              <PasswordField label={x('currentPassword')} value={password} onChange={setPassword} autoComplete="current-password" required />
              <PasswordField label={x('newPassword')} hint={x('passwordHint')} value={newPassword} onChange={setNewPassword} autoComplete="new-password" minLength={12} required />
              <PasswordField label={x('confirmPassword')} value={again} onChange={setAgain} autoComplete="new-password" required />
              {enabled && <CodeField label={x('verificationCode')} hint={x('codeHint')} value={code} onChange={setCode} />}
              <p className="form-hint">{x('passwordChangeHint')}</p>
              {submit(x('changePassword'))}
            </>
          ))}
          {changed && <p role="status">{x('saved')}</p>}
        </section>
      )}
      <ErrorLine error={action.error} />
    </div>
  );
}
