// The emoji picker: search in either language (or either keyboard layout), eleven categories,
// a keyboard-driven grid, and any pasted emoji.

import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react';
import { EMOJI_CATEGORIES } from './table';
import { ALL_CATEGORY, RECENT_CATEGORY, emojiEntry, emojiKey, emojiList } from './search';
import { emojiText } from './messages';
import './emoji.css';

export const EMOJI_QUERY_LIMIT = 60;

export interface EmojiPickerProps {
  value?: string | undefined;
  /** Called with the chosen emoji, or with nothing to remove the current one. */
  choose: (value: string | null) => void;
  disabled?: boolean;
  onDismiss?: () => void;
  recent?: readonly string[];
  locale: string;
  /** Inside the emoji dialog the search field is not focused on open. */
  inDialog?: boolean;
}

const CATEGORY_ICONS = ['🔣', '🕘', ...EMOJI_CATEGORIES.map((category) => category.icon)];
const NO_RECENT: readonly string[] = [];
const TYPED = /^[\p{Script=Latin}\p{Script=Cyrillic}0-9]$/u;

function coarsePointer(): boolean {
  return typeof matchMedia === 'function' && matchMedia('(pointer: coarse)').matches;
}

/** Columns of the grid as laid out, one when it is not laid out (tests, hidden). */
function gridColumns(grid: HTMLElement | null): number {
  if (!grid) return 1;
  const buttons = grid.querySelectorAll<HTMLElement>('button');
  if (buttons.length < 2) return 1;
  const top = buttons[0]!.offsetTop;
  let columns = 0;
  for (const button of buttons) {
    if (button.offsetTop !== top) break;
    columns += 1;
  }
  return Math.max(1, columns);
}

export function EmojiPicker({ value, choose, disabled, onDismiss, recent = NO_RECENT, locale, inDialog }: EmojiPickerProps) {
  const t = useMemo(() => emojiText(locale), [locale]);
  const [query, setQuery] = useState('');
  const [category, setCategory] = useState(ALL_CATEGORY);
  const [focusIndex, setFocusIndex] = useState(0);
  const search = useRef<HTMLInputElement>(null);
  const grid = useRef<HTMLDivElement>(null);
  const list = useMemo(() => emojiList({ query, category, value, recent }), [query, category, value, recent]);
  const valueKey = value ? emojiKey(value) : undefined;
  const titles = [t('all'), t('recent'), ...EMOJI_CATEGORIES.map((c) => (locale === 'ru' ? c.ru : c.en))];

  useEffect(() => setFocusIndex(0), [list]);
  // The field takes the focus when the picker opens (not inside the emoji dialog) and whenever it
  // is enabled again, as after a failed choice, so typing goes on there.
  const wasDisabled = useRef(!!disabled);
  useEffect(() => {
    const reenabled = wasDisabled.current && !disabled;
    wasDisabled.current = !!disabled;
    if (!disabled && (reenabled || !inDialog) && !coarsePointer()) search.current?.focus();
  }, [disabled, inDialog]);

  const name = (icon: string) => {
    const entry = emojiEntry(icon);
    return entry ? (locale === 'ru' ? entry.ru : entry.en) : undefined;
  };

  const focusCell = (index: number) => {
    const target = Math.max(0, Math.min(list.length - 1, index));
    setFocusIndex(target);
    grid.current?.querySelectorAll<HTMLButtonElement>('button')[target]?.focus();
  };

  const selectCategory = (next: number) => {
    const wrapped = (next + titles.length) % titles.length;
    if (wrapped === RECENT_CATEGORY && recent.length === 0) return selectCategory(next + (next > category ? 1 : -1));
    setQuery('');
    setCategory(wrapped);
    document.getElementById(`emoji-category-${wrapped}`)?.focus();
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      event.preventDefault();
      if (list[0]) choose(list[0]);
    } else if (event.key === 'ArrowDown' && list.length) {
      event.preventDefault();
      focusCell(0);
    } else if (event.key === 'ArrowUp' && list.length) {
      event.preventDefault();
      focusCell(list.length - 1);
    } else if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (query) setQuery('');
      else onDismiss?.();
    }
  };

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const columns = gridColumns(grid.current);
    const rows = Math.max(1, Math.floor((grid.current?.clientHeight ?? 0) / ((grid.current?.querySelector('button')?.offsetHeight ?? 0) || 1)) - 1);
    const at = focusIndex;
    const moves: Record<string, number> = {
      ArrowLeft: at - 1,
      ArrowRight: at + 1,
      ArrowDown: at + columns,
      ArrowUp: at - columns,
      Home: 0,
      End: list.length - 1,
      PageDown: at + rows * columns,
      PageUp: at - rows * columns,
    };
    if (event.key === 'ArrowUp' && at < columns) {
      event.preventDefault();
      search.current?.focus();
      return;
    }
    if (event.key in moves) {
      event.preventDefault();
      focusCell(moves[event.key]!);
      return;
    }
    if (event.key === 'Escape') {
      event.preventDefault();
      event.stopPropagation();
      if (query) setQuery('');
      else onDismiss?.();
      search.current?.focus();
      return;
    }
    if (TYPED.test(event.key) && !event.ctrlKey && !event.altKey && !event.metaKey) {
      event.preventDefault();
      setQuery((current) => (current + event.key).slice(0, EMOJI_QUERY_LIMIT));
      search.current?.focus();
    }
  };

  const status = query.trim() ? t('results', list.length) : t('count', titles[category], list.length);

  return (
    <div className="emoji-picker">
      <input
        ref={search}
        type="search"
        className="input"
        maxLength={EMOJI_QUERY_LIMIT}
        placeholder={t('search')}
        aria-label={t('search')}
        value={query}
        disabled={disabled}
        onChange={(event) => setQuery(event.target.value.slice(0, EMOJI_QUERY_LIMIT))}
        onKeyDown={onSearchKey}
      />
      <div className="emoji-categories" role="toolbar" aria-label={t('categories')}>
        {titles.map((title, index) => (
          <button
            key={title}
            id={`emoji-category-${index}`}
            type="button"
            className="icon-button size-sm"
            title={title}
            aria-label={title}
            aria-pressed={!query.trim() && category === index}
            tabIndex={category === index ? 0 : -1}
            disabled={disabled || (index === RECENT_CATEGORY && recent.length === 0)}
            onClick={() => selectCategory(index)}
            onKeyDown={(event) => {
              const next = { ArrowLeft: index - 1, ArrowRight: index + 1, Home: 0, End: titles.length - 1 }[event.key];
              if (next === undefined) return;
              event.preventDefault();
              selectCategory(next);
            }}
          >
            {CATEGORY_ICONS[index]}
          </button>
        ))}
      </div>
      <div className="emoji-status" role="status" aria-live="polite">
        {status}
      </div>
      {list.length === 0 ? (
        <p className="emoji-empty">{t('noMatches')}</p>
      ) : (
        <div ref={grid} className="emoji-grid" role="group" aria-label={t('grid')} onKeyDown={onGridKey}>
          {list.map((icon, index) => {
            const title = name(icon);
            return (
              <button
                key={emojiKey(icon)}
                type="button"
                className="emoji-cell"
                title={title}
                aria-label={title ? `${icon} · ${title}` : icon}
                aria-pressed={emojiKey(icon) === valueKey}
                tabIndex={index === focusIndex ? 0 : -1}
                disabled={disabled}
                onFocus={() => setFocusIndex(index)}
                onClick={() => choose(icon)}
              >
                {icon}
              </button>
            );
          })}
        </div>
      )}
      {value ? (
        <button type="button" className="btn btn-ghost" disabled={disabled} onClick={() => choose(null)}>
          {t('remove')}
        </button>
      ) : null}
    </div>
  );
}
