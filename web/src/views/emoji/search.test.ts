import { describe, expect, it } from 'vitest';
import { isEmoji } from '../../workspace/work/icons';
import { EMOJI_CATEGORIES } from './table';
import { EMOJI_ENTRIES, EMOJI_LISTS, emojiKey, emojiList, searchEmoji, swapLayout } from './search';

describe('the emoji table', () => {
  it('has 540 entries in nine categories of the given sizes', () => {
    expect(EMOJI_LISTS.map((list) => list.length)).toEqual([76, 63, 52, 83, 54, 54, 47, 49, 62]);
    expect(EMOJI_ENTRIES).toHaveLength(540);
    expect(EMOJI_CATEGORIES.map((category) => category.en)).toEqual([
      'Work', 'Art and technology', 'World and nature', 'Smileys and colors', 'Animals', 'Food and drink', 'Travel and places', 'Sports and games', 'Symbols',
    ]);
  });

  it('holds each emoji once, every one a valid emoji with both names', () => {
    const keys = EMOJI_ENTRIES.map((entry) => emojiKey(entry.icon));
    expect(new Set(keys).size).toBe(keys.length);
    for (const entry of EMOJI_ENTRIES) {
      expect(isEmoji(entry.icon), entry.icon).toBe(true);
      expect(entry.ru, entry.icon).toMatch(/[а-яё]/i);
      expect(entry.en, entry.icon).toMatch(/[a-z]/i);
    }
  });

  it('reads the words of an entry normalised', () => {
    const rocket = EMOJI_ENTRIES.find((entry) => entry.icon === '🚀');
    expect(rocket).toEqual({ icon: '🚀', ru: 'Ракета', en: 'Rocket', words: ['ракета', 'rocket', 'космос', 'запуск', 'space', 'launch', 'startup'] });
    expect(EMOJI_ENTRIES.find((entry) => entry.icon === '🍎')?.words).toEqual(['яблоко', 'apple']);
  });
});

describe('searchEmoji', () => {
  it.each([
    ['кот', '🐱'],
    ['rjn', '🐱'],
    ['  Кот ', '🐱'],
    ['cat', '🐱'],
    ['rocket', '🚀'],
    ['ракета', '🚀'],
    ['heart red', '❤️'],
    ['ёж', '🦔'],
    ['еж', '🦔'],
    ['apple', '🍎'],
  ])('%s finds %s first', (query, first) => {
    expect(searchEmoji(query)[0]).toBe(first);
  });

  it('needs every term', () => {
    const found = searchEmoji('heart red');
    expect(found).toEqual(['❤️']);
    expect(searchEmoji('red')).toContain('🔴');
  });

  it('gives the same results for ё and е', () => {
    expect(searchEmoji('зелёный')).toEqual(searchEmoji('зеленый'));
    expect(searchEmoji('зелёный').length).toBeGreaterThan(1);
  });

  it('ranks an exact name before words that only start with the term', () => {
    const found = searchEmoji('кот');
    expect(found.indexOf('🐱')).toBe(0);
    expect(searchEmoji('book').slice(0, 2)).toEqual(['📕', '📗']);
  });

  it.each([
    ['', []],
    ['   ', []],
    ['🦩', ['🦩']],
    ['❤', ['❤️']],
    ['🐱', ['🐱']],
    ['zzzqqq', []],
  ])('%j gives %j', (query, result) => {
    expect(searchEmoji(query)).toEqual(result);
  });

  it('swaps each character between the layouts', () => {
    expect(swapLayout('rjn')).toBe('кот');
    expect(swapLayout('кот')).toBe('rjn');
    expect(swapLayout('b1')).toBe('и1');
  });
});

describe('emojiList', () => {
  it('shows the value, the recent and then the table under "All", without repeats', () => {
    const list = emojiList({ query: '', category: 0, value: '🦩', recent: ['🐱', '❤', 'x'] });
    expect(list.slice(0, 3)).toEqual(['🦩', '🐱', '❤']);
    expect(list).toHaveLength(541);
    expect(list.filter((icon) => emojiKey(icon) === emojiKey('❤️'))).toHaveLength(1);
  });

  it('shows the recent emoji, a category, or the search', () => {
    expect(emojiList({ query: '', category: 1, recent: ['🐱', '🐱', 'no'] })).toEqual(['🐱']);
    expect(emojiList({ query: '', category: 2, recent: [] })).toHaveLength(76);
    expect(emojiList({ query: 'кот', category: 2, recent: [] })[0]).toBe('🐱');
  });
});
