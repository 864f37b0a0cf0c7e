// Word-level tools of search: word splitting, stems,
// the keyboard-layout swap, transliteration between Cyrillic and Latin letters, the one-edit
// typo test and the scorers that rank short texts (titles, names) against a typed phrase.

import { newStemmer, type Stemmer } from 'snowball-stemmers';
import { searchFold } from './fold';

const WORD = /[\p{L}\p{N}]+/gu;

/** The runs of letters and numbers of the folded text, in order. */
export function searchWords(text: string): string[] {
  return searchFold(text).match(WORD) ?? [];
}

const CYRILLIC = /^[а-я]+$/;
const LATIN = /^[a-z]+$/;

export function isCyrillicWord(word: string): boolean {
  return CYRILLIC.test(word);
}

export function isLatinWord(word: string): boolean {
  return LATIN.test(word);
}

/** A word of one alphabet only: Cyrillic а–я or Latin a–z. */
export function isScriptWord(word: string): boolean {
  return CYRILLIC.test(word) || LATIN.test(word);
}

// ---- keyboard layouts ----

// The word swap leaves out the key left of 1 (ё on ЙЦУКЕН, a backtick on QWERTY), which the
// emoji picker's key swap has: search words are folded, so they hold no ё, and a backtick is
// no letter; a word with either has no twin.

const LATIN_ROW = "qwertyuiop[]asdfghjkl;'zxcvbnm,.";
const CYRILLIC_ROW = 'йцукенгшщзхъфывапролджэячсмитьбю';

function swapRow(word: string, from: string, to: string): string | undefined {
  let out = '';
  for (const ch of word) {
    const k = from.indexOf(ch);
    if (k < 0) return undefined;
    out += to[k];
  }
  return out;
}

/** The word as it would have been typed in the other keyboard layout, or none. */
export function swapLayout(word: string): string | undefined {
  if (word === '') return undefined;
  return swapRow(word, LATIN_ROW, CYRILLIC_ROW) ?? swapRow(word, CYRILLIC_ROW, LATIN_ROW);
}

// ---- stems ----

let russian: Stemmer | undefined;
let porter: Stemmer | undefined;

/** The word's stem when it is a proper prefix of at least 3 characters; otherwise none. */
export function stemRoot(word: string): string | undefined {
  if (word.length < 3 || word.length > 48) return undefined;
  let stem: string;
  if (CYRILLIC.test(word)) stem = (russian ??= newStemmer('russian')).stem(word);
  else if (LATIN.test(word)) stem = (porter ??= newStemmer('porter')).stem(word);
  else return undefined;
  return stem.length >= 3 && stem !== word && word.startsWith(stem) ? stem : undefined;
}

// ---- transliteration ----

const TO_LATIN: Record<string, string> = {
  а: 'a', б: 'b', в: 'v', г: 'g', д: 'd', е: 'e', ж: 'zh', з: 'z', и: 'i', й: 'y', к: 'k', л: 'l', м: 'm', н: 'n', о: 'o',
  п: 'p', р: 'r', с: 's', т: 't', у: 'u', ф: 'f', х: 'kh', ц: 'ts', ч: 'ch', ш: 'sh', щ: 'shch', ъ: '', ы: 'y', ь: '',
  э: 'e', ю: 'yu', я: 'ya',
};

const TO_CYRILLIC: Record<string, string> = {
  a: 'а', b: 'б', c: 'ц', d: 'д', e: 'е', f: 'ф', g: 'г', h: 'х', i: 'и', j: 'й', k: 'к', l: 'л', m: 'м', n: 'н', o: 'о',
  p: 'п', q: 'к', r: 'р', s: 'с', t: 'т', u: 'у', v: 'в', w: 'в', x: 'кс', y: 'й', z: 'з',
  ch: 'ч', eh: 'э', ia: 'я', iu: 'ю', ja: 'я', je: 'е', jo: 'е', ju: 'ю', kh: 'х', sh: 'ш', ts: 'ц', ya: 'я', ye: 'е',
  yo: 'е', yu: 'ю', zh: 'ж', sch: 'щ', shch: 'щ',
};

/** Multi-letter units, tried in this order at each position. */
const UNITS = ['shch', 'sch', 'zh', 'kh', 'ts', 'ch', 'sh', 'yo', 'jo', 'yu', 'ju', 'iu', 'ya', 'ja', 'ia', 'ye', 'je', 'eh'];

const CONSONANTS = 'бвгджзклмнпрстфхцчшщ';

/** The word in the other alphabet: one reading of a Cyrillic word, one or two of a Latin one. */
export function transliterate(word: string): string[] {
  if (word.length < 3 || word.length > 48) return [];
  if (CYRILLIC.test(word)) {
    let out = '';
    for (const ch of word) out += TO_LATIN[ch];
    return out.length >= 3 ? [out] : [];
  }
  if (!LATIN.test(word)) return [];
  // Russian writes no "й" after a consonant: there a lone "y" reads "ы". The second reading
  // takes every lone "y" as "ы".
  let first = '';
  let second = '';
  for (let i = 0; i < word.length; ) {
    const unit = UNITS.find((u) => word.startsWith(u, i)) ?? word[i]!;
    i += unit.length;
    if (unit === 'y') {
      first += first !== '' && CONSONANTS.includes(first[first.length - 1]!) ? 'ы' : 'й';
      second += 'ы';
    } else {
      first += TO_CYRILLIC[unit];
      second += TO_CYRILLIC[unit];
    }
  }
  const out: string[] = [];
  for (const reading of [first, second]) if (reading.length >= 3 && !out.includes(reading)) out.push(reading);
  return out;
}

// ---- typos ----

/** Equal, or one character inserted, deleted or replaced, or two neighbours swapped. */
export function oneEdit(a: string, b: string): boolean {
  if (a === b) return true;
  const la = a.length;
  const lb = b.length;
  if (Math.abs(la - lb) > 1) return false;
  let i = 0;
  while (i < la && i < lb && a.charCodeAt(i) === b.charCodeAt(i)) i++;
  if (la === lb) {
    // Replace at i, or swap i and i+1.
    if (a.slice(i + 1) === b.slice(i + 1)) return true;
    return i + 1 < la && a[i] === b[i + 1] && a[i + 1] === b[i] && a.slice(i + 2) === b.slice(i + 2);
  }
  return la > lb ? a.slice(i + 1) === b.slice(i) : a.slice(i) === b.slice(i + 1);
}

// ---- scorers ----

interface Alternative {
  word: string;
  stem: string | undefined;
}

/** Scores a candidate word against one folded query word, 0 to 6. */
export function wordScorer(word: string): (candidate: string) => number {
  const stem = stemRoot(word);
  const swapped = word.length >= 3 ? swapLayout(word) : undefined;
  const alternatives: Alternative[] = [];
  for (const alt of [...transliterate(word), ...(swapped !== undefined ? [swapped] : [])]) {
    alternatives.push({ word: alt, stem: stemRoot(alt) });
  }
  const typos = word.length >= 4 && word.length <= 48 && isScriptWord(word);
  return (candidate) => {
    if (candidate === word) return 6;
    if (candidate.startsWith(word)) return 5;
    if (stem !== undefined && candidate.startsWith(stem)) return 4;
    if (alternatives.some((alt) => candidate === alt.word)) return 3;
    if (alternatives.some((alt) => candidate.startsWith(alt.word) || (alt.stem !== undefined && candidate.startsWith(alt.stem)))) return 2;
    if (typos && isScriptWord(candidate) && oneEdit(word, candidate)) return 1;
    return 0;
  };
}

function phraseScorer(phrase: string): (title: string) => number {
  if (phrase === '') return () => 1;
  const scorers = [...new Set(phrase.match(WORD) ?? [])].map(wordScorer);
  return (title) => {
    if (title === phrase) return 100;
    if (title.startsWith(phrase)) return 90;
    if (title.includes(phrase)) return 80;
    if (scorers.length === 0) return 0;
    const words = title.match(WORD) ?? [];
    let sum = 0;
    for (const score of scorers) {
      let best = 0;
      for (const candidate of words) {
        best = Math.max(best, score(candidate));
        if (best === 6) break;
      }
      if (best === 0) return 0;
      sum += best;
    }
    return sum / scorers.length;
  };
}

/**
 * Scores a title against a typed phrase. The letters б, ю, ж, э, х typed in the Latin layout
 * are punctuation that word splitting drops, so the phrase is also scored with each of its
 * blank-separated tokens that swaps layout as a whole; the better score wins.
 */
export function titleScorer(phrase: string): (title: string) => number {
  const folded = searchFold(phrase).trim();
  const own = phraseScorer(folded);
  const tokens = folded.split(/\s+/);
  const swapped = tokens.map((token) => swapLayout(token) ?? token).join(' ');
  if (folded === '' || swapped === tokens.join(' ')) return (title) => own(searchFold(title));
  const other = phraseScorer(swapped);
  return (title) => {
    const folded = searchFold(title);
    return Math.max(own(folded), other(folded));
  };
}
