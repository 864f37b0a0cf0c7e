import { describe, expect, test } from 'vitest';
import { errorCode } from '../../shell/host/errors';
import { expandQuery, makeTerm, parseQuery, transliterateQuery, type Query, type Term } from './query';

/** A one-line notation of a term: [-]field:value, then +prefix, ~alternate and ? for typos. */
function show(term: Term): string {
  let s = `${term.exclude ? '-' : ''}${term.field}:${term.value}`;
  if (term.prefix !== undefined) s += ` +${term.prefix}`;
  if (term.alternate !== undefined) s += ` ~${term.alternate}`;
  if (term.typo) s += ' ?';
  return s;
}

const groups = (query: Query | undefined) => query?.groups.map((group) => group.map(show));

function failure(run: () => unknown): string {
  try {
    run();
  } catch (e) {
    return errorCode(e);
  }
  return 'passed';
}

describe('parseQuery', () => {
  test.each<[string, string[][]]>([
    ['', []],
    ['   ', []],
    ['plan', [['any:plan ~здфт ?']]],
    ['plan -draft', [['any:plan ~здфт ?', '-any:draft']]],
    ['plan | budget', [['any:plan ~здфт ?'], ['any:budget ~игвпуе ?']]],
    ['plan OR budget', [['any:plan ~здфт ?'], ['any:budget ~игвпуе ?']]],
    ['a AND b', [['any:a', 'any:b']]],
    // AND that opens a group is the word "and".
    ['AND b', [['any:and ~фтв', 'any:b']]],
    // An empty group would match every page: never kept.
    ['plan |', [['any:plan ~здфт ?']]],
    ['a || b', [['any:a'], ['any:b']]],
    ['a OR OR b', [['any:a'], ['any:b']]],
    // Quoted terms are exact; a quoted OR is a value.
    ['"my plan"', [['any:my plan']]],
    ['"OR"', [['any:or']]],
    ['pl"an b"x', [['any:plan bx']]],
    ['say \\"hi\\" a\\|b c\\\\d', [['any:say ~ыфн', 'any:"hi"', 'any:a|b', 'any:c\\d']]],
    // Fields, in any case; an unknown name stays part of the value.
    ['FILE:Plan', [['file:plan ~здфт ?']]],
    ['path:notes/plan', [['path:notes/plan']]],
    ['heading:running', [['heading:running +run ~кгттштп ?']]],
    ['name:plan', [['any:name:plan']]],
    ['-tag:draft', [['-tag:draft']]],
    ['#ideas/2026', [['tag:ideas/2026']]],
    ['tag:#ideas', [['tag:ideas']]],
    ['ext:.MD', [['ext:md']]],
    ['is:todo is:done is:task is:link is:image is:code', [['is:todo', 'is:done', 'is:task', 'is:link', 'is:image', 'is:code']]],
    // Excluded words keep their stem and get neither typos nor an alternate.
    ['-running', [['-any:running +run']]],
    ['Ёлка', [['any:елка +елк ~tkrf ?']]],
    ['книгами', [['any:книгами +книг ~rybufvb ?']]],
    ['ghbdtn', [['any:ghbdtn ~привет ?']]],
    ['ab', [['any:ab']]],
    ['-', [['any:-']]],
  ])('%j', (text, expected) => {
    expect(groups(parseQuery(text))).toEqual(expected);
  });

  const terms = (n: number) => Array.from({ length: n }, (_, k) => `t${k}`).join(' ');
  const ors = (n: number) => Array.from({ length: n }, (_, k) => `t${k}`).join(' | ');

  test.each([
    ['x'.repeat(256) + ' '.repeat(256), 'passed'],
    ['x'.repeat(256) + ' '.repeat(257), 'invalid_search'],
    [terms(24), 'passed'],
    [terms(25), 'invalid_search'],
    [ors(6), 'passed'],
    [ors(7), 'invalid_search'],
    [`${ors(6)} |`, 'passed'],
    ['x'.repeat(256), 'passed'],
    ['x'.repeat(257), 'invalid_search'],
    ['is:foo', 'invalid_search'],
    ['tag:', 'invalid_search'],
    ['tag:#', 'invalid_search'],
    ['""', 'invalid_search'],
    ['OR', 'invalid_search'],
    ['|', 'invalid_search'],
    ['a\u0000b', 'invalid_search'],
    ['a\ud800b', 'invalid_search'],
  ])('limits: %s… %s', (text, result) => {
    expect(failure(() => parseQuery(text))).toBe(result);
  });
});

describe('makeTerm', () => {
  test.each<[Parameters<typeof makeTerm>, string]>([
    [['any', 'Running', false, false], 'any:running +run ~кгттштп ?'],
    [['any', 'Running', false, true], 'any:running'],
    [['body', 'running', false, false], 'body:running +run ~кгттштп ?'],
    [['path', 'running', false, false], 'path:running'],
    [['link', 'running', false, false], 'link:running'],
    // Three letters: a stem may be, typos not; 49 letters: exact.
    [['any', 'run', false, false], 'any:run ~кгт'],
    [['any', 'x'.repeat(49), false, false], `any:${'x'.repeat(49)}`],
    // Not a word of one alphabet: no stem, no typos, but an alternate.
    [['any', 'plan2', false, false], 'any:plan2'],
    [['any', 'plan;', false, false], 'any:plan; ~здфтж'],
  ])('%j', (args, expected) => {
    expect(show(makeTerm(...args))).toBe(expected);
  });
});

describe('transliterateQuery and expandQuery', () => {
  test('terms with an alternate are written in the other alphabet; groups without any are dropped', () => {
    expect(groups(transliterateQuery(parseQuery('privet 2026 | plan2')))).toEqual([['any:привет ~privet', 'any:2026']]);
    expect(groups(transliterateQuery(parseQuery('книгами -plan')))).toEqual([['any:knigami ~книгами', '-any:plan']]);
    // Fault of the first reading: "y" after a consonant is "ы".
    expect(groups(transliterateQuery(parseQuery('vybor')))).toEqual([['any:выбор ~vybor']]);
    expect(transliterateQuery(parseQuery('plan2 "privet"'))).toBeUndefined();
    expect(transliterateQuery({ groups: [] })).toBeUndefined();
  });

  test('the transliterated query keeps offset and limit', () => {
    const out = transliterateQuery({ ...parseQuery('privet'), offset: 40, limit: 40 })!;
    expect([out.offset, out.limit]).toEqual([40, 40]);
  });

  test('expandQuery adds a copy of each group with transliterated alternates, without typos', () => {
    expect(groups(expandQuery(parseQuery('книгами | plan2 | privet')))).toEqual([
      ['any:книгами +книг ~rybufvb ?'],
      ['any:plan2'],
      ['any:privet ~зкшмуе ?'],
      ['any:книгами +книг ~knigami'],
      ['any:privet ~привет'],
    ]);
  });

  test('expandQuery stays within 6 groups and 24 terms', () => {
    const six = parseQuery('privet | privet | privet | privet | privet | a');
    expect(expandQuery(six).groups).toHaveLength(6);
    const five = parseQuery('privet | a | b | c | privet');
    expect(groups(expandQuery(five))!.slice(5)).toEqual([['any:privet ~привет']]);
    const wide = parseQuery(`privet ${Array.from({ length: 12 }, (_, k) => `w${k}`).join(' ')} | privet ${'x '.repeat(10)}`);
    expect(wide.groups.map((g) => g.length)).toEqual([13, 11]);
    // 24 terms so far: no 13-term copy fits.
    expect(expandQuery(wide).groups).toHaveLength(2);
    const narrow = parseQuery(`privet a | ${'x '.repeat(19)}`);
    expect(expandQuery(narrow).groups.map((g) => g.length)).toEqual([2, 19, 2]);
  });
});
