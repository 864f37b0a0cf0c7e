// "Delete account": the identity, the password and, when two-factor is on or the service asks,
// a code. Pending work must be sent first; then the session ends as on sign-out.
import { useEffect, useState } from 'react';
import { fail } from '../../shell/host/errors';
import type { ActionRunner } from '../../shell/ui/action';
import { accountApi, sameUser, type EndingSession } from './calls';
import { CodeField, PasswordField, TextField } from './fields';
import { IDENTIFIER_MAX } from './rules';
import { useAccountTexts } from './texts';

export function DeleteAccountForm({ session, action, onDone }: { session: EndingSession; action: ActionRunner; onDone(): void }) {
  const x = useAccountTexts();
  const api = accountApi(session);
  const [identity, setIdentity] = useState('');
  const [password, setPassword] = useState('');
  const [code, setCode] = useState('');
  const [askCode, setAskCode] = useState(false);

  useEffect(() => {
    let live = true;
    // A failure leaves the code field to the service's own answer.
    api.accountSecurity().then(
      (state) => live && state?.enabled && setAskCode(true),
      () => undefined,
    );
    return () => {
      live = false;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const submit = () =>
    void action.run(async () => {
      const before = session.user;
      await session.ensureSubmitted();
      if (!sameUser(session, before)) fail('denied');
      try {
        await api.deleteAccount({ email: identity.trim(), password, ...(askCode && code.trim() ? { code: code.trim() } : {}) });
      } catch (e) {
        if ((e as { code?: string }).code === 'factor_required') setAskCode(true);
        throw e;
      }
      setPassword('');
      await session.end(true);
      onDone();
    });

  return (
    <form
      className="delete-account stack"
      onSubmit={(event) => {
        event.preventDefault();
        submit();
      }}
    >
      <p className="form-hint">{x('deleteHint')}</p>
      <TextField label={x('identifier')} value={identity} onChange={setIdentity} autoComplete="username" maxLength={IDENTIFIER_MAX} spellCheck={false} required />
      <PasswordField label={x('password')} value={password} onChange={setPassword} autoComplete="current-password" required />
      {askCode && <CodeField label={x('verificationCode')} hint={x('codeHint')} value={code} onChange={setCode} />}
      <button type="submit" className="btn btn-danger size-md" disabled={action.busy}>
        {x('deleteAccount')}
      </button>
    </form>
  );
}
