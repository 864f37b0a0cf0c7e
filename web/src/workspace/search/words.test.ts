import { describe, expect, test } from 'vitest';
import { searchFold } from './fold';
import { oneEdit, searchWords, stemRoot, swapLayout, titleScorer, transliterate, wordScorer } from './words';

describe('searchFold and searchWords', () => {
  test.each([
    ['Ёлка', 'елка'],
    ['ЕЛКА', 'елка'],
    // Marks stay: "й" is not "и".
    ['Йогурт', 'йогурт'],
    // NFC first: e + combining diaeresis becomes one character.
    ['Cafe\u0301', 'café'],
    // Lower case is not the locale's: the dotted capital I keeps its dot as a mark.
    ['İ', 'i\u0307'],
  ])('%s folds to %s', (text, folded) => {
    expect(searchFold(text)).toBe(folded);
  });

  test('words are the runs of letters and numbers of the folded text', () => {
    expect(searchWords('План-2026: Ёж, ok_go!')).toEqual(['план', '2026', 'еж', 'ok', 'go']);
  });
});

describe('swapLayout', () => {
  test.each([
    ['ghbdtn', 'привет'],
    ['руддщ', 'hello'],
    [',b,kbjntrf', 'библиотека'],
    ['ntcn', 'тест'],
    ['план2', undefined],
    ['ёлка', undefined],
    ['Plan', undefined],
    ['', undefined],
  ])('%s → %s', (word, swapped) => {
    expect(swapLayout(word)).toBe(swapped);
  });
});

describe('stemRoot', () => {
  test.each([
    ['running', 'run'],
    ['adoption', 'adopt'],
    ['generalization', 'gener'],
    ['книгами', 'книг'],
    ['ab', undefined],
    // Porter rewrites the ending: no prefix, no stem.
    ['happy', undefined],
    // The stem equals the word.
    ['plan', undefined],
    ['plan2', undefined],
    ['x'.repeat(49), undefined],
  ])('%s → %s', (word, stem) => {
    expect(stemRoot(word)).toBe(stem);
  });
});

describe('transliterate', () => {
  test.each([
    ['привет', ['privet']],
    ['щука', ['shchuka']],
    ['подъезд', ['podezd']],
    ['ёж', []],
    ['privet', ['привет']],
    ['shchuka', ['щука']],
    ['schuka', ['щука']],
    ['zhizn', ['жизн']],
    // "ts" is one unit wherever it stands.
    ['otsyv', ['оцыв']],
    // A lone "y" after a consonant reads "ы"; elsewhere "й", and the second reading is "ы".
    ['vybor', ['выбор']],
    ['moy', ['мой', 'моы']],
    ['krasnyy', ['красный', 'красныы']],
    ['yabloko', ['яблоко']],
    ['xerox', ['ксерокс']],
    ['ab', []],
    ['plan2', []],
  ])('%s → %j', (word, out) => {
    expect(transliterate(word)).toEqual(out);
  });
});

describe('oneEdit', () => {
  test.each([
    ['receive', 'receive', true],
    ['recieve', 'receive', true],
    ['recive', 'receive', true],
    ['receeive', 'receive', true],
    ['receivx', 'receive', true],
    ['abc', 'abde', false],
    ['abcd', 'badc', false],
    ['ab', 'abcd', false],
    ['', 'a', true],
  ])('%s ~ %s: %s', (a, b, yes) => {
    expect(oneEdit(a, b)).toBe(yes);
    expect(oneEdit(b, a)).toBe(yes);
  });
});

describe('wordScorer', () => {
  test.each([
    ['plan', 'plan', 6],
    ['plan', 'planning', 5],
    ['running', 'runner', 4],
    ['ghbdtn', 'привет', 3],
    ['privet', 'привет', 3],
    ['privet', 'приветствие', 2],
    ['knigami', 'книга', 2],
    ['recieve', 'receive', 1],
    // Typos need a script word of four letters or more.
    ['rec', 'rex', 0],
    ['plan', 'board', 0],
  ])('%s scores %s: %i', (word, candidate, score) => {
    expect(wordScorer(word)(candidate)).toBe(score);
  });
});

describe('titleScorer', () => {
  test.each([
    ['наст', 'Настройки', 90],
    ['настройки', 'Настройки', 100],
    ['ройки', 'Настройки', 80],
    ['board plan', 'Plan for the board', 6],
    ['board plan', 'Plan', 0],
    ['', 'anything', 1],
    ['!!', 'Plan', 0],
    ['plan ghbdtn', 'Plan привет', 4.5],
    // Letters typed in the Latin layout that are punctuation there.
    [',b,kbjntrf', 'Библиотека', 100],
    ['yjdfz ,b,kbjntrf', 'Новая библиотека', 100],
    ['Ёлка', 'елка', 100],
  ])('%s gives %s: %d', (phrase, title, score) => {
    expect(titleScorer(phrase)(title)).toBe(score);
  });
});
