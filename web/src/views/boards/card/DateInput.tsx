// A native date input that reports a value only once it is whole. The web view's date input
// reads "" both when cleared and while half typed, and React's change fires on every key: only
// the native `change` with a value that is not a bad input counts.

import { useEffect, useRef } from 'react';

export interface DateInputProps {
  value: string;
  onCommit: (value: string) => void;
  label: string;
  min?: string;
  max?: string;
  disabled?: boolean;
  className?: string;
  /** `time` for a time of day. */
  type?: 'date' | 'time';
}

export function DateInput({ value, onCommit, label, min, max = '9999-12-31', disabled, className, type = 'date' }: DateInputProps) {
  const input = useRef<HTMLInputElement>(null);
  const commit = useRef(onCommit);
  commit.current = onCommit;
  useEffect(() => {
    const element = input.current!;
    const changed = () => {
      if (element.validity.badInput) return;
      commit.current(element.value);
    };
    element.addEventListener('change', changed);
    return () => element.removeEventListener('change', changed);
  }, []);
  // The shown value follows the stored one unless the field is being typed in.
  useEffect(() => {
    const element = input.current!;
    if (document.activeElement !== element && element.value !== value) element.value = value;
  });
  return (
    <input
      ref={input}
      type={type}
      className={className}
      aria-label={label}
      defaultValue={value}
      min={min}
      max={type === 'date' ? max : undefined}
      step={type === 'time' ? 60 : undefined}
      disabled={disabled}
    />
  );
}
