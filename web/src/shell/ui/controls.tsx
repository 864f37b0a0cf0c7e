// The small controls every view is built from. Their look is the style sheet's; here they
// fix behaviour: types, busy states, labels and keyboard.
import { LoaderCircle, TriangleAlert } from 'lucide-react';
import { forwardRef, useRef, type ButtonHTMLAttributes, type KeyboardEvent, type ReactNode } from 'react';
import { useT } from '../appearance/provider';
import { errorText } from '../i18n/translator';

export type Tone = 'quiet' | 'primary' | 'secondary' | 'danger';
export type Size = 'sm' | 'md';
export type IconType = React.ComponentType<{ size?: number; className?: string; 'aria-hidden'?: boolean }>;

type NativeButton = Omit<ButtonHTMLAttributes<HTMLButtonElement>, 'type'>;

export interface ButtonProps extends NativeButton {
  tone?: Tone;
  size?: Size;
  icon?: IconType;
  busy?: boolean;
  iconSize?: number;
}

export function Spinner({ size = 16 }: { size?: number }) {
  return <LoaderCircle className="spinner" size={size} aria-hidden />;
}

export const Button = forwardRef<HTMLButtonElement, ButtonProps>(function Button(
  { tone = 'quiet', size = 'md', icon: Icon, busy = false, disabled, iconSize, className, children, ...rest },
  ref,
) {
  const px = iconSize ?? (size === 'sm' ? 16 : 18);
  return (
    <button
      {...rest}
      ref={ref}
      type="button"
      className={['btn', `btn-${tone}`, `size-${size}`, className].filter(Boolean).join(' ')}
      disabled={disabled || busy}
      aria-busy={busy || undefined}
    >
      {busy ? <Spinner size={px} /> : Icon ? <Icon size={px} aria-hidden /> : null}
      {children}
    </button>
  );
});

export interface IconButtonProps extends NativeButton {
  label: string;
  icon: IconType;
  size?: Size;
  iconSize?: number;
}

export const IconButton = forwardRef<HTMLButtonElement, IconButtonProps>(function IconButton(
  { label, icon: Icon, size = 'md', iconSize, className, children, ...rest },
  ref,
) {
  return (
    <button
      {...rest}
      ref={ref}
      type="button"
      className={['icon-button', size === 'sm' ? 'size-sm' : '', className].filter(Boolean).join(' ')}
      aria-label={label}
      title={label}
    >
      <Icon size={iconSize ?? (size === 'sm' ? 16 : 18)} aria-hidden />
      {children}
    </button>
  );
});

export interface RowProps extends NativeButton {
  icon?: IconType;
  emoji?: string;
  label: ReactNode;
  trailing?: ReactNode;
  active?: boolean;
}

export function Row({ icon: Icon, emoji, label, trailing, active, className, ...rest }: RowProps) {
  return (
    <button {...rest} type="button" className={['row', active ? 'active' : '', className].filter(Boolean).join(' ')}>
      {Icon ? <Icon size={17} aria-hidden /> : emoji ? <span className="row-emoji" aria-hidden>{emoji}</span> : null}
      <span className="row-label">{label}</span>
      {trailing !== undefined && <span className="row-trailing">{trailing}</span>}
    </button>
  );
}

export interface SegmentOption<V extends string> {
  id: V;
  text: string;
  icon?: IconType;
}

export interface SegmentProps<V extends string> {
  value: V;
  options: readonly SegmentOption<V>[];
  onChange(value: V): void;
  label: string;
  small?: boolean;
  disabled?: boolean;
}

export function Segment<V extends string>({ value, options, onChange, label, small, disabled }: SegmentProps<V>) {
  const group = useRef<HTMLDivElement>(null);
  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    if (event.altKey || event.ctrlKey || event.metaKey || options.length === 0) return;
    const at = Math.max(0, options.findIndex((o) => o.id === value));
    const last = options.length - 1;
    const moves: Record<string, number> = { ArrowLeft: at === 0 ? last : at - 1, ArrowRight: at === last ? 0 : at + 1, Home: 0, End: last };
    const next = moves[event.key];
    if (next === undefined) return;
    event.preventDefault();
    onChange(options[next]!.id);
    group.current?.querySelectorAll<HTMLButtonElement>('button')[next]?.focus();
  };
  return (
    <div ref={group} className={['segment', small ? 'size-sm' : ''].filter(Boolean).join(' ')} role="group" aria-label={label} onKeyDown={onKeyDown}>
      {options.map(({ id, text, icon: Icon }) => (
        <button
          key={id}
          type="button"
          aria-pressed={id === value}
          tabIndex={id === value ? 0 : -1}
          disabled={disabled}
          onClick={() => onChange(id)}
        >
          {Icon && <Icon size={16} aria-hidden />}
          {text}
        </button>
      ))}
    </div>
  );
}

export function Field({ label, hint, children }: { label: ReactNode; hint?: ReactNode; children: ReactNode }) {
  return (
    <label className="field">
      <span className="field-label">{label}</span>
      {children}
      {hint !== undefined && <small className="field-hint">{hint}</small>}
    </label>
  );
}

export function Choice({ checked, onChange, disabled, label }: { checked: boolean; onChange(checked: boolean): void; disabled?: boolean; label: ReactNode }) {
  return (
    <label className="choice">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(e) => onChange(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
}

/** Nothing without an error; else an alert with the code's text, or the given content. */
export function ErrorLine({ error, children }: { error?: string | null; children?: ReactNode }) {
  const t = useT();
  if (!error && children === undefined) return null;
  return (
    <p className="form-error" role="alert">
      <TriangleAlert size={16} aria-hidden />
      <span>{children ?? errorText(t, error!)}</span>
    </p>
  );
}

/** The upper-cased first characters of the name's first two words. */
export function initials(name: string): string {
  return name
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((word) => [...word][0]!.toUpperCase())
    .join('');
}

export function Avatar({ name, size = 26, picture }: { name: string; size?: number; picture?: string | null }) {
  const box = { width: size, height: size };
  if (picture) return <img className="avatar" src={picture} alt={name} title={name} style={box} />;
  return (
    <span className="avatar avatar-initials" role="img" aria-label={name} title={name} style={{ ...box, fontSize: Math.max(11, 0.41 * size) }}>
      {initials(name)}
    </span>
  );
}

export function EmptyState({ icon: Icon, title, hint, primary }: { icon?: IconType; title: ReactNode; hint?: ReactNode; primary?: boolean }) {
  const Heading = primary ? 'h1' : 'h2';
  return (
    <section className="empty">
      {Icon && <Icon size={32} aria-hidden />}
      <Heading>{title}</Heading>
      {hint !== undefined && <p>{hint}</p>}
    </section>
  );
}

export function Loading({ className }: { className?: string }) {
  const t = useT();
  return (
    <p className={['loading', className].filter(Boolean).join(' ')} role="status">
      <Spinner />
      <span>{t('loading')}</span>
    </p>
  );
}

export function Brand() {
  return (
    <span className="brand">
      <svg className="qf-mark" viewBox="0 0 24 24" width="22" height="22" aria-hidden>
        <path d="M5 17 L11 5" stroke="currentColor" strokeWidth="3" strokeLinecap="round" fill="none" />
        <path d="M10 19 L16 7" stroke="currentColor" strokeWidth="3" strokeLinecap="round" fill="none" />
        <path d="M15 21 L19 13" stroke="currentColor" strokeWidth="3" strokeLinecap="round" fill="none" />
      </svg>
      <span className="brand-name">Quillfen</span>
    </span>
  );
}

export type { ReactNode };
