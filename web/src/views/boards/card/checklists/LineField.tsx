// One line typed in place in a checklist: a name, an item's text or a new item. Enter and
// leaving the field commit it, Escape cancels, text composed by an input method is left alone,
// and several lines pasted into a new item's field are handed on as a paste.

import { useEffect, useRef, useState } from 'react';
import { fieldUndo } from '../undo';

export interface LineFieldProps {
  label: string;
  initial: string;
  maxLength: number;
  mac: boolean;
  /** Commits the text; false keeps the field open (a new item's field stays for the next one). */
  commit: (text: string) => boolean;
  cancel: () => void;
  /** For a new item's field: several lines pasted, handed on whole. */
  paste?: (text: string) => void;
  /** A new item's field closes on Enter when empty. */
  emptyCloses?: boolean;
}

const LINES = /\r\n|\r|\n|\u2028|\u2029/;

export function LineField({ label, initial, maxLength, mac, commit, cancel, paste, emptyCloses }: LineFieldProps) {
  const [value, setValue] = useState(initial);
  const composing = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const done = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const submit = (): void => {
    if (emptyCloses && value.trim() === '') {
      done.current = true;
      cancel();
      return;
    }
    if (commit(value)) {
      done.current = true;
      return;
    }
    setValue('');
  };
  return (
    <input
      ref={input}
      className="checklist-field"
      aria-label={label}
      placeholder={label}
      value={value}
      maxLength={maxLength}
      onChange={(event) => setValue(event.target.value)}
      onCompositionStart={() => (composing.current = true)}
      onCompositionEnd={() => (composing.current = false)}
      onPaste={(event) => {
        const text = event.clipboardData.getData('text/plain');
        if (!paste || !LINES.test(text.trim())) return;
        event.preventDefault();
        paste(text);
      }}
      onKeyDown={(event) => {
        if (event.nativeEvent.isComposing || composing.current) return;
        if (fieldUndo(event, mac)) return;
        if (event.key === 'Enter') {
          event.preventDefault();
          submit();
        } else if (event.key === 'Escape') {
          event.preventDefault();
          done.current = true;
          cancel();
        }
      }}
      onBlur={() => {
        if (composing.current || done.current) return;
        if (value.trim() === '' || value === initial) {
          done.current = true;
          cancel();
          return;
        }
        done.current = true;
        if (!commit(value)) cancel();
      }}
    />
  );
}
