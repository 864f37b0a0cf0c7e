// Form fields of the account views. A password shown in clear is hidden again when the window
// loses focus or the page is hidden, so it never stays readable behind the user's back.
import { Eye, EyeOff } from 'lucide-react';
import { useEffect, useState, type InputHTMLAttributes } from 'react';
import { IconButton } from '../../shell/ui/controls';
import { CODE_MAX, PASSWORD_MAX } from './rules';
import { useAccountTexts } from './texts';

type InputProps = Omit<InputHTMLAttributes<HTMLInputElement>, 'type' | 'value' | 'onChange'>;

export function PasswordField({ label, hint, value, onChange, ...rest }: InputProps & { label: string; hint?: string; value: string; onChange(value: string): void }) {
  const x = useAccountTexts();
  const [shown, setShown] = useState(false);
  useEffect(() => {
    if (!shown) return;
    const hide = () => setShown(false);
    const hidden = () => document.hidden && setShown(false);
    window.addEventListener('blur', hide);
    document.addEventListener('visibilitychange', hidden);
    return () => {
      window.removeEventListener('blur', hide);
      document.removeEventListener('visibilitychange', hidden);
    };
  }, [shown]);
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <span className="password-field">
        <input {...rest} type={shown ? 'text' : 'password'} value={value} maxLength={PASSWORD_MAX} spellCheck={false} onChange={(e) => onChange(e.currentTarget.value)} />
        <IconButton size="sm" label={shown ? x('hidePassword') : x('showPassword')} icon={shown ? EyeOff : Eye} onClick={() => setShown(!shown)} />
      </span>
      {hint !== undefined && <small className="field-hint">{hint}</small>}
    </label>
  );
}

export function TextField({ label, hint, value, onChange, type = 'text', ...rest }: InputProps & { label: string; hint?: string; value: string; type?: string; onChange(value: string): void }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      <input {...rest} type={type} value={value} onChange={(e) => onChange(e.currentTarget.value)} />
      {hint !== undefined && <small className="field-hint">{hint}</small>}
    </label>
  );
}

/** A verification code: six digits from an authenticator, or a recovery code where allowed. */
export function CodeField({ label, hint, value, onChange, digits = false }: { label: string; hint?: string; value: string; onChange(value: string): void; digits?: boolean }) {
  return (
    <TextField
      label={label}
      hint={hint}
      value={value}
      onChange={onChange}
      autoComplete="one-time-code"
      inputMode={digits ? 'numeric' : 'text'}
      pattern={digits ? '[0-9]{6}' : undefined}
      maxLength={digits ? 6 : CODE_MAX}
      spellCheck={false}
      required
    />
  );
}
