import { describe, expect, test } from 'vitest';
import { searchFold } from './fold';
import { FoldedText, PageTexts } from './texts';

describe('FoldedText', () => {
  test.each([
    ['empty', ''],
    ['lower case only', 'plain words, nothing to change\n'],
    ['capitals in runs and alone', '# Title\n\nA Sentence with NASA and X.\n'],
    ['Cyrillic with Ё and ё', 'Ёлка и ёж. ПРОВЕРИТЬ вечером'],
    ['capitals at both ends', 'Ab cD'],
    ['a composed sequence (NFD e + acute)', 'Cafe\u0301 au lait'],
    ['İ, which grows when folded', 'İstanbul and I'],
    ['astral capitals', 'Deseret 𐐀𐐁 letters'],
  ])('%s: folds as the search does and gives the text back', (_, text) => {
    const held = FoldedText.of(text);
    expect(held.folded).toBe(searchFold(text));
    expect(held.text).toBe(text);
    expect(held.length).toBe(text.length);
    expect(held.identical).toBe(held.folded.length === text.length && text.normalize('NFC') === text);
  });

  test.each([
    ['lower case lines', 'plain words on a line\nand more of them\n'.repeat(8)],
    ['capitals either side of the cuts', 'Word AND WORD And\tX Y\rZ '.repeat(8)],
    ['a final sigma before a cut and a capital sigma after one', 'ΟΔΟΣ ΣΟΦΟΣ\nΟΔΟΣ '.repeat(8)],
    ['a sequence that composes, in one slice', 'Cafe\u0301 au lait '.repeat(8)],
    ['İ, which grows', 'İstanbul and I '.repeat(8)],
    ['no place to cut', 'NoSpacesAtAllInThisText'.repeat(8)],
  ])('folded in slices, %s gives what one fold gives', (_, text) => {
    for (const slice of [1, 5, 16, text.length]) {
      const steps = FoldedText.folding(text, slice);
      let stops = 0;
      let step = steps.next();
      for (; !step.done; step = steps.next()) stops++;
      const whole = FoldedText.of(text);
      const held = step.value;
      expect([held.folded, held.identical, held.length, held.text]).toEqual([whole.folded, whole.identical, whole.length, whole.text]);
      expect(held.slice(3, 40)).toBe(text.slice(3, 40));
      if (slice === 5 && /\s/.test(text)) expect(stops).toBeGreaterThan(1);
    }
  });

  test.each([
    ['Cyrillic, Latin-1 and punctuation', 'Ёлка — «ёж» и Café, №7\r\n# Заголовок', true],
    ['ASCII only', 'Plain # text\n', false],
    ['an astral letter', 'Deseret 𐐀 и ёж', false],
    ['a lone surrogate', 'half \ud800 и ёж', false],
    ['129 distinct units beyond ASCII', Array.from({ length: 129 }, (_, k) => String.fromCharCode(0x4e00 + k)).join(' '), false],
    ['128 distinct units beyond ASCII', Array.from({ length: 128 }, (_, k) => String.fromCharCode(0x4e00 + k)).join(' '), true],
    // Texts packed a few thousand units at a time: what crosses from one such piece to the next.
    ['ASCII longer than a piece', 'Plain TEXT '.repeat(1600), false],
    ['ASCII for two pieces, then Cyrillic', `${'plain text '.repeat(1500)}Ёлка`, true],
    ['capitals and Cyrillic across the pieces', 'Ёж ABC '.repeat(3000), true],
    ['a unit beyond the usual ones two pieces in', `${'ёж and more '.repeat(1500)}中 END`, true],
  ])('%s: held packed only where each unit fits a byte, and read back alike', (_, text, packs) => {
    const held = FoldedText.of(text);
    const plain = FoldedText.of(text, false);
    expect(held.map !== null).toBe(packs);
    expect(/[^\u0000-\u00ff]/.test(held.haystack)).toBe(!packs && /[^\u0000-\u00ff]/.test(plain.haystack));
    expect([held.folded, held.text, held.length, held.identical]).toEqual([plain.folded, plain.text, plain.length, plain.identical]);
    expect(held.sameFolded(plain)).toBe(true);
    expect(held.is(text)).toBe(true);
    expect(held.is(text.slice(0, -1) + '#')).toBe(false);
    for (let start = 0; start <= text.length; start += 3) expect(held.slice(start, start + 5)).toBe(text.slice(start, start + 5));
  });

  test('a text is told from the text as written without rebuilding it: a change in a run, between runs or at either end', () => {
    const base = 'The QUICK Brown fox; ЁЖ и Ёлка. Deseret 𐐀 end';
    const held = FoldedText.of(base);
    const composed = FoldedText.of('Cafe\u0301 au lait');
    expect(held.is(base)).toBe(true);
    expect(composed.is('Cafe\u0301 au lait')).toBe(true);
    expect(composed.is('Café au lait')).toBe(false);
    for (let k = 0; k < base.length; k++) {
      const c = base[k]!;
      // Another case of the same letter folds alike: only the runs tell the two apart.
      const other = c === c.toLowerCase() ? c.toUpperCase() : c.toLowerCase();
      for (const changed of [base.slice(0, k) + (other === c ? '#' : other) + base.slice(k + 1), base.slice(0, k) + base.slice(k + 1) + '.']) {
        expect(held.is(changed)).toBe(changed === base);
      }
    }
    expect(held.is(base + ' ')).toBe(false);
  });

  test('a slice rebuilds only its range, runs cut at either end', () => {
    const text = 'The QUICK Brown fox; ЁЖ и Ёлка.';
    const held = FoldedText.of(text);
    for (let start = 0; start <= text.length; start++) {
      for (let end = start; end <= text.length + 2; end++) expect(held.slice(start, end)).toBe(text.slice(start, end));
    }
    expect(held.slice(4)).toBe(text.slice(4));
  });
});

describe('PageTexts', () => {
  test('a map of texts: a string is held as given until its folded form is asked for, which stays the same object', () => {
    const texts = new PageTexts();
    const typed = 'Typed In An Open Page';
    texts.set('a.md', typed).set('b.md', FoldedText.of('Read From Disk'));
    expect(texts.get('a.md')).toBe(typed);
    expect([...texts]).toEqual([
      ['a.md', typed],
      ['b.md', 'Read From Disk'],
    ]);
    expect(texts.holds('a.md', typed)).toBe(true);
    expect(texts.holds('a.md', 'Typed in an open page')).toBe(false);

    const folded = texts.folded('a.md')!;
    expect(folded.folded).toBe('typed in an open page');
    expect(texts.folded('a.md')).toBe(folded);
    expect(texts.foldedAs('a.md', typed)).toBe(folded);
    expect(texts.foldedAs('a.md', 'another text')).toBeUndefined();
    expect(texts.holds('a.md', typed)).toBe(true);
    expect(texts.get('a.md')).toBe(typed);

    expect(texts.delete('b.md')).toBe(true);
    expect([...texts.keys()]).toEqual(['a.md']);
    expect(texts.size).toBe(1);
  });
});
