// The card's title in place: Enter or leaving the field saves it, Escape puts it back. A linked
// card without a title edits its block's text on the page.

import { useEffect, useRef, useState } from 'react';
import { errorCode } from '../../../shell/host/errors';
import type { CardRecord } from '../../../workspace/cards/cards';
import type { Work } from '../../../workspace/work/work';
import type { Drafts } from './drafts';
import type { CardText } from './messages';
import { commitTitle, titlePoint, titleText, type TitlePoint } from './title';
import { fieldUndo } from './undo';

const TITLE_INPUT = 1000;

export function TitleField({ w, card, t, drafts, writable, autoFocus, mac }: { w: Work; card: CardRecord; t: CardText; drafts: Drafts; writable: boolean; autoFocus?: boolean; mac: boolean }) {
  const [draft, setDraft] = useState<{ point: TitlePoint; value: string } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const composing = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const latest = useRef(draft);
  latest.current = draft;

  const save = (): boolean => {
    const held = latest.current;
    if (!held) return false;
    try {
      const wrote = commitTitle(w, held.point, held.value);
      setDraft(null);
      setError(null);
      if (wrote) w.action(() => w.flush());
      return wrote;
    } catch (caught) {
      setError(t(errorCode(caught)));
      throw caught;
    }
  };
  const saving = useRef(save);
  saving.current = save;
  const dirty = draft !== null && draft.value !== draft.point.text;
  useEffect(() => {
    if (!dirty) return;
    return drafts.hold('title', () => saving.current());
  }, [drafts, dirty]);

  useEffect(() => {
    if (autoFocus) input.current?.focus();
  }, [autoFocus]);

  const revert = () => {
    setDraft(null);
    setError(null);
  };
  const shown = draft ? draft.value : (titleText(w, card) ?? '');
  return (
    <div className="card-title-field">
      <input
        ref={input}
        className={`card-title-input${error ? ' invalid' : ''}`}
        aria-label={t('cardTitle')}
        aria-invalid={error ? true : undefined}
        value={shown}
        maxLength={TITLE_INPUT}
        readOnly={!writable}
        onFocus={() => {
          if (writable && !latest.current) setDraft({ point: titlePoint(w, card), value: titleText(w, card) ?? '' });
        }}
        onChange={(event) => {
          const value = event.target.value;
          setDraft((held) => (held ? { ...held, value } : { point: titlePoint(w, card), value }));
        }}
        onCompositionStart={() => (composing.current = true)}
        onCompositionEnd={() => (composing.current = false)}
        onKeyDown={(event) => {
          if (event.nativeEvent.isComposing || composing.current) return;
          if (fieldUndo(event, mac)) return;
          if (event.key === 'Enter') {
            event.preventDefault();
            try {
              save();
            } catch {
              // shown under the field
            }
          } else if (event.key === 'Escape' && latest.current && latest.current.value !== latest.current.point.text) {
            event.preventDefault();
            revert();
          }
        }}
        onBlur={() => {
          if (composing.current) return;
          try {
            save();
          } catch {
            // shown under the field
          }
        }}
      />
      {error && (
        <div className="card-field-error">
          <p className="form-error" role="alert">
            {error}
          </p>
          <button type="button" className="btn btn-secondary size-sm" onClick={revert}>
            {t('cancel')}
          </button>
        </div>
      )}
    </div>
  );
}
