// The card's description: a plain text field with a formatting toolbar, shortcuts, a slash menu
// and a preview. A draft starts when the field takes focus and is saved when focus leaves the
// section; a save that finds the description changed since shows both versions.

import { useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent as ReactKeyboardEvent } from 'react';
import { Bold, Code, Italic, Link2, List, Quote, Strikethrough } from 'lucide-react';
import { errorCode } from '../../../../shell/host/errors';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import type { Drafts } from '../drafts';
import type { CardText } from '../messages';
import { Preview } from './Preview';
import { DESCRIPTION_LIMIT, descriptionPoint, saveDescription, shownDescription, storedDescription, type DescriptionPoint } from './save';
import { SLASH_TOOLS, slashEdit, slashState, type SlashState, type SlashTool } from './slash';
import { shortcutTool, toolEdit, type Edit, type Tool } from './tools';
import { fieldUndo } from '../undo';

interface Draft {
  readonly point: DescriptionPoint;
  readonly value: string;
}

interface Conflict {
  readonly start: string;
  readonly current: string;
  readonly draft: string;
}

const TOOLBAR: readonly { tool: Tool; icon: typeof Bold; keys: string }[] = [
  { tool: 'bold', icon: Bold, keys: 'B' },
  { tool: 'italic', icon: Italic, keys: 'I' },
  { tool: 'strike', icon: Strikethrough, keys: 'Shift+S' },
  { tool: 'inlineCode', icon: Code, keys: 'E' },
  { tool: 'link', icon: Link2, keys: 'K' },
  { tool: 'quote', icon: Quote, keys: 'Shift+.' },
  { tool: 'bullet', icon: List, keys: 'Shift+8' },
];

export interface CardDescriptionProps {
  w: Work;
  card: CardRecord;
  t: CardText;
  /** Both languages' text of a key, for the slash menu's names. */
  names: (key: string) => readonly string[];
  drafts: Drafts;
  mac: boolean;
  follow: (url: string) => void;
}

/** The message a failed save shows. */
function failureText(t: CardText, code: string): string {
  if (code === 'too_large') return t('descriptionTooLarge');
  if (code === 'stale_edit') return t('descriptionChanged');
  return t(code);
}

/** Puts an edit into the field as typed text, so the field's undo takes it back. */
function typeEdit(field: HTMLTextAreaElement, edit: Edit): void {
  field.focus();
  field.setSelectionRange(edit.from, edit.to);
  const typed = edit.insert === '' ? edit.from === edit.to || document.execCommand('delete') : document.execCommand('insertText', false, edit.insert);
  if (!typed) {
    field.setRangeText(edit.insert, edit.from, edit.to, 'end');
    field.dispatchEvent(new Event('input', { bubbles: true }));
  }
  field.setSelectionRange(edit.select[0], edit.select[1]);
}

export function CardDescription({ w, card, t, names, drafts, mac, follow }: CardDescriptionProps) {
  const writable = w.canWriteCard(card);
  const stored = storedDescription(card);
  const [draft, setDraft] = useState<Draft | null>(null);
  const [preview, setPreview] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [conflict, setConflict] = useState<Conflict | null>(null);
  const [replacing, setReplacing] = useState<DescriptionPoint | null>(null);
  const [slash, setSlash] = useState<SlashState | null>(null);
  const field = useRef<HTMLTextAreaElement>(null);
  const section = useRef<HTMLElement>(null);
  const composing = useRef(false);
  const selection = useRef<[number, number] | null>(null);
  const latest = useRef({ draft, conflict });
  latest.current = { draft, conflict };

  const save = (force = false, point?: DescriptionPoint): boolean => {
    const held = latest.current.draft;
    if (!held) return false;
    try {
      const wrote = saveDescription(w, point ?? held.point, held.value, force);
      setDraft(null);
      setError(null);
      setConflict(null);
      setSlash(null);
      if (wrote) w.action(() => w.flush());
      return wrote;
    } catch (caught) {
      const code = errorCode(caught);
      setError(failureText(t, code));
      if (code === 'stale_edit' && held.value !== shownDescription(held.point.text)) {
        const now = w.data.tasks[card.id];
        setConflict({ start: shownDescription(held.point.text), current: shownDescription(now ? storedDescription(now) : ''), draft: held.value });
      }
      throw caught;
    }
  };
  const saving = useRef(save);
  saving.current = save;

  // A held draft is saved before the card closes.
  useEffect(() => {
    if (!draft) return;
    return drafts.hold('description', () => saving.current());
  }, [drafts, draft !== null]); // eslint-disable-line react-hooks/exhaustive-deps

  // The field's text is written here only when it differs from what the field holds (the card's
  // text, a discarded draft): as a controlled text area, React would write the whole text again
  // as the field's default text at every key.
  const value = draft ? draft.value : shownDescription(stored);
  useLayoutEffect(() => {
    const element = field.current;
    if (element && element.value !== value) element.value = value;
  });

  // Back from the preview, the field has the selection it had.
  useLayoutEffect(() => {
    if (preview || !draft || !selection.current) return;
    const [from, to] = selection.current;
    selection.current = null;
    field.current?.focus();
    field.current?.setSelectionRange(from, to);
  }, [preview]); // eslint-disable-line react-hooks/exhaustive-deps

  if (typeof card.data.title !== 'string' || card.data.title === '') return null;
  if (!writable && stored === '' && !draft) return null;

  const start = () => {
    if (draft || !writable) return;
    setDraft({ point: descriptionPoint(w, card), value: shownDescription(stored) });
    setError(null);
  };
  const discard = () => {
    setDraft(null);
    setError(null);
    setConflict(null);
    setSlash(null);
    setPreview(false);
  };
  const apply = (tool: Tool) => {
    const element = field.current;
    if (!element || !draft) return;
    typeEdit(element, toolEdit(element.value, tool, element.selectionStart, element.selectionEnd, t('linkText')));
  };
  const applySlash = (state: SlashState, tool: SlashTool) => {
    const element = field.current;
    if (!element) return;
    setSlash(null);
    typeEdit(element, slashEdit(state, tool, t('linkText')));
  };
  const follow2 = (caret: number, value: string) => {
    if (composing.current) return;
    setSlash((held) => slashState(value, caret, held, names));
  };

  const onKeyDown = (event: ReactKeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || composing.current) return;
    if (slash) {
      const count = slash.options.length;
      if (event.key === 'Escape') {
        event.preventDefault();
        setSlash(null);
        return;
      }
      if (count > 0 && (event.key === 'ArrowDown' || event.key === 'ArrowUp')) {
        event.preventDefault();
        setSlash({ ...slash, active: (slash.active + (event.key === 'ArrowDown' ? 1 : count - 1)) % count });
        return;
      }
      if (count > 0 && (event.key === 'Enter' || event.key === 'Tab')) {
        event.preventDefault();
        applySlash(slash, slash.options[slash.active]!);
        return;
      }
    }
    if (event.key === 'Escape') {
      if (!draft) return;
      event.preventDefault();
      discard();
      field.current?.blur();
      return;
    }
    if (event.key === 'Enter' && (mac ? event.metaKey : event.ctrlKey)) {
      event.preventDefault();
      field.current?.blur();
      return;
    }
    if (fieldUndo(event, mac)) return;
    const tool = shortcutTool(event, mac);
    if (tool) {
      event.preventDefault();
      apply(tool);
    }
  };

  const onSectionBlur = (event: React.FocusEvent<HTMLElement>) => {
    if (composing.current) return;
    const next = event.relatedTarget as Node | null;
    if (next && section.current?.contains(next)) return;
    setSlash(null);
    if (!latest.current.draft || latest.current.conflict) return;
    try {
      save();
    } catch {
      // The message stays under the field, with the draft.
    }
  };

  // A reader who lost write access keeps a changed draft to copy.
  if (draft && !writable && draft.value !== shownDescription(draft.point.text)) {
    return (
      <section className="card-section card-description" ref={section}>
        <h3 className="card-section-title">{t('description')}</h3>
        <pre className="description-lost">{draft.value}</pre>
        <p className="form-error" role="alert">
          {t('read_only')}
        </p>
        <div className="card-row-actions">
          <button type="button" className="btn btn-secondary size-sm" onClick={discard}>
            {t('cancel')}
          </button>
        </div>
      </section>
    );
  }

  const showPreview = preview || !writable;
  const editing = !!draft && !showPreview;
  return (
    <section className="card-section card-description" ref={section} onBlur={onSectionBlur}>
      <div className="card-section-head">
        {editing ? (
          <div className="description-tools" role="toolbar" aria-label={t('textFormatting')}>
            {TOOLBAR.map(({ tool, icon: Icon, keys }) => (
              <button
                key={tool}
                type="button"
                className="icon-button size-sm"
                aria-label={t(`tool.${tool}`)}
                title={t('toolShortcut', t(`tool.${tool}`), `${mac ? '⌘' : 'Ctrl'}+${keys}`)}
                onMouseDown={(event) => event.preventDefault()}
                onClick={() => apply(tool)}
              >
                <Icon aria-hidden />
              </button>
            ))}
          </div>
        ) : (
          <h3 className="card-section-title">{t('description')}</h3>
        )}
        {writable && (
          <button
            type="button"
            className="btn btn-quiet size-sm"
            disabled={!preview && value === ''}
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => {
              if (!preview && field.current) selection.current = [field.current.selectionStart, field.current.selectionEnd];
              setSlash(null);
              setPreview(!preview);
            }}
          >
            {preview ? t('edit') : t('preview')}
          </button>
        )}
      </div>
      {showPreview ? (
        <Preview text={value} follow={follow} image={t('image')} attachment={t('attachment')} />
      ) : (
        <textarea
          ref={field}
          className={`description-field${error ? ' invalid' : ''}`}
          aria-label={t('description')}
          aria-invalid={error ? true : undefined}
          placeholder={draft ? t('descriptionTyping') : t('descriptionPlaceholder')}
          maxLength={DESCRIPTION_LIMIT}
          rows={2}
          onFocus={start}
          onChange={(event) => {
            const text = event.target.value;
            setDraft((held) => (held ? { ...held, value: text } : { point: descriptionPoint(w, card), value: text }));
            follow2(event.target.selectionStart, text);
          }}
          onSelect={(event) => {
            const element = event.currentTarget;
            if (slash && (element.selectionStart !== element.selectionEnd || element.selectionStart !== slash.to) && element.value === slash.value) setSlash(null);
          }}
          onPaste={() => setSlash(null)}
          onCompositionStart={() => {
            composing.current = true;
            setSlash(null);
          }}
          onCompositionEnd={() => (composing.current = false)}
          onKeyDown={onKeyDown}
        />
      )}
      {slash && editing && (
        <div className="slash-menu" role="listbox" aria-label={t('commands')}>
          {slash.options.length === 0 ? (
            <p className="slash-empty">{t('noMatches')}</p>
          ) : (
            slash.options.map((tool, k) => (
              <button
                key={tool}
                type="button"
                role="option"
                aria-selected={k === slash.active}
                className={`slash-option${k === slash.active ? ' active' : ''}`}
                onMouseDown={(event) => event.preventDefault()}
                onMouseMove={() => k !== slash.active && setSlash({ ...slash, active: k })}
                onClick={() => applySlash(slash, tool)}
              >
                {t(SLASH_TOOLS.find((entry) => entry.tool === tool)!.name)}
              </button>
            ))
          )}
        </div>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {conflict && (
        <div className="description-conflict">
          <details>
            <summary>{t('beforeEditing')}</summary>
            <pre>{conflict.start || t('noDescription')}</pre>
          </details>
          <div className="conflict-sides">
            <div>
              <h4>{t('currentDescription')}</h4>
              <pre>{conflict.current || t('noDescription')}</pre>
            </div>
            <div>
              <h4>{t('yourDraft')}</h4>
              <pre>{conflict.draft || t('noDescription')}</pre>
            </div>
          </div>
          <div className="card-row-actions">
            <button type="button" className="btn btn-secondary size-sm" onClick={discard}>
              {t('keepCurrent')}
            </button>
            <button
              type="button"
              className="btn btn-primary size-sm"
              onClick={() => {
                const now = w.data.tasks[card.id];
                if (now) setReplacing(descriptionPoint(w, now));
              }}
            >
              {t('saveMyDraft')}
            </button>
          </div>
          {replacing && (
            <div className="description-replace" role="group" aria-label={t('replaceDescription')}>
              <p>
                <strong>{t('replaceDescription')}</strong>
              </p>
              <div className="conflict-sides">
                <pre>{shownDescription(replacing.text) || t('noDescription')}</pre>
                <pre>{conflict.draft || t('noDescription')}</pre>
              </div>
              <div className="card-row-actions">
                <button type="button" className="btn btn-secondary size-sm" onClick={() => setReplacing(null)}>
                  {t('cancel')}
                </button>
                <button
                  type="button"
                  className="btn btn-danger size-sm"
                  onClick={() => {
                    try {
                      save(true, replacing);
                      setReplacing(null);
                    } catch {
                      setReplacing(null);
                    }
                  }}
                >
                  {t('replace')}
                </button>
              </div>
            </div>
          )}
        </div>
      )}
    </section>
  );
}
