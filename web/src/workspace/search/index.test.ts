import { describe, expect, test } from 'vitest';
import { excerptAt, findTerm, scoreGroup, scoreTerm, SearchIndex, SEARCH_STEP } from './index';
import { pageParts } from './parts';
import { makeTerm, parseQuery, type Query } from './query';
import { searchFold } from './fold';
import { random } from '../testing/corpus';
import { oneEdit } from './words';
import { FoldedText } from './texts';
import { liveHeap } from '../testing/heap';

function indexOf(pages: Record<string, string>, budget?: number): SearchIndex {
  const index = new SearchIndex(budget);
  for (const [path, body] of Object.entries(pages)) index.put(path, path, body);
  return index;
}

const found = (index: SearchIndex, text: string) => index.search(parseQuery(text)).hits.map((hit) => hit.path);

/** Every word one edit from the value with the given letters inserted or put in place: one inserted, deleted, replaced, or two neighbours swapped. */
function edits(value: string, letters: string): string[] {
  const out = new Set<string>();
  for (let i = 0; i <= value.length; i++) {
    for (const c of letters) {
      out.add(value.slice(0, i) + c + value.slice(i));
      if (i < value.length) out.add(value.slice(0, i) + c + value.slice(i + 1));
    }
    if (i < value.length) out.add(value.slice(0, i) + value.slice(i + 1));
    if (i + 1 < value.length) out.add(value.slice(0, i) + value[i + 1] + value[i] + value.slice(i + 2));
  }
  out.delete(value);
  return [...out];
}

describe('queries over pages', () => {
  const index = indexOf({
    'a.md': 'plan for the week\n',
    'b.md': 'plan draft\n',
    'c.md': 'budget only\n',
    'd.md': 'a and b together\n',
    'e.md': 'tags #ideas/2026 and #ideas/2026/q1\n',
    'f.md': 'tag #ideas/2027\n',
    'g.md': 'just #ideas and (#ideas/x)\n',
    'h.md': '- [ ] open task\n',
    'i.md': '- [x] ticked task\n',
    'j.md': '```\n#include <stdio.h>\n[a](code.md)\n```\n',
    'k.md': 'see [the plan](a.md#top) and ![img](pic.png) and [web](https://x.org)\n',
    'l.md': '# Receive\n\nwe receive mail\n',
    'm.md': '![pic](pic.png)\n',
  });

  test.each<[string, string[]]>([
    ['plan -draft', ['a.md', 'k.md']],
    ['plan | budget', ['a.md', 'b.md', 'k.md', 'c.md']],
    ['plan OR budget', ['a.md', 'b.md', 'k.md', 'c.md']],
    ['together AND and', ['d.md']],
    ['#ideas/2026', ['e.md']],
    ['tag:ideas', ['e.md', 'g.md', 'f.md']],
    ['tag:ideas/2027', ['f.md']],
    ['is:task', ['h.md', 'i.md']],
    ['is:todo', ['h.md']],
    ['is:done', ['i.md']],
    ['is:code', ['j.md']],
    ['is:image', ['m.md']],
    ['is:link', ['k.md']],
    ['link:a.md', ['k.md']],
    // Links and tags inside code blocks are code.
    ['tag:include', []],
    ['link:code.md', []],
    ['link:x.org', []],
    ['heading:receive', ['l.md']],
    ['ext:md -plan -is:task -tag:ideas', ['c.md', 'd.md', 'j.md', 'l.md', 'm.md']],
    ['file:a.md', ['a.md']],
  ])('%s finds %j', (query, paths) => {
    expect(found(index, query).sort()).toEqual([...paths].sort());
  });

  test('a misspelled word is found in the second pass, marked approximate', () => {
    const result = index.search(parseQuery('recieve'));
    expect(result.hits.map((hit) => [hit.path, hit.match])).toEqual([['l.md', 'Receive']]);
    expect(result.approximate).toBe(true);
    expect(index.search(parseQuery('receive')).approximate).toBe(false);
  });

  test('every word one edit from a misspelled word is found, through the trigram lists and through the bits alike', () => {
    for (const [value, letters] of [['plam', 'plamnx'], ['draft', 'draftx'], ['bugdet', 'bugdetx'], ['бюджет', 'бюджетх'], ['meetnig', 'meting'], ['carefuly', 'carefuly']] as const) {
      for (const budget of [0, Infinity]) {
        for (const word of edits(value, letters)) {
          const pages = indexOf({ 'word.md': `one ${word} two\n`, 'other.md': 'nothing like it\n' }, budget);
          expect(found(pages, value), `${word} for ${value}, budget ${budget}`).toContain('word.md');
        }
      }
    }
  });

  test('a word, or a form of it, ranks above the same letters inside a longer word', () => {
    const pages = indexOf({ 'Борщ.md': '# Борщ\n\nТарелка супа.\n', 'Праздник.md': '# Праздник\n\nНарядили ёлку.\n' });
    expect(found(pages, 'ёлка')).toEqual(['Праздник.md', 'Борщ.md']);
    expect(pages.search(parseQuery('ёлка')).hits.map((hit) => hit.match)).toEqual(['ёлку', 'елка']);
  });

  test('a word typed in the other layout is found in the second pass', () => {
    const pages = indexOf({ 'p.md': 'привет, мир\n' });
    const result = pages.search(parseQuery('ghbdtn'));
    expect([result.hits[0]?.match, result.approximate]).toEqual(['привет', true]);
  });
});

describe('scores', () => {
  const term = (text: string) => parseQuery(text).groups[0]![0]!;
  const score = (path: string, body: string, query: string, approximate = false) => {
    const index = indexOf({ [path]: body });
    return scoreTerm(index.get(path)!, term(query), approximate)?.score;
  };

  test.each<[string, string, string, number | undefined]>([
    ['Plan.md', 'x\n', 'plan', 130],
    ['notes/plan.txt', 'x\n', 'plan', 130],
    ['Plans.md', 'x\n', 'plan', 105],
    ['My plan.md', 'x\n', 'plan', 82],
    ['plan/x.md', 'x\n', 'plan', 56],
    ['x.md', '# Plan\n', 'plan', 59],
    ['x.md', '\ufeff## the plan\n', 'plan', 59],
    // Lines end at "\r" too.
    ['x.md', 'intro\r# plan\r', 'plan', 59],
    ['x.md', '# intro\rthe plan\r', 'plan', 36],
    ['x.md', '#plan\n', 'plan', 36],
    ['x.md', 'a plan\n', 'plan', 36],
    ['x.md', 'a plan\n', 'body:plan', 36],
    ['Plan.md', 'x\n', 'body:plan', undefined],
    ['plan/x.md', 'x\n', 'file:plan', undefined],
    ['plan/x.md', 'x\n', 'path:plan', 56],
    // The stem at a word's start: penalty 8.
    ['x.md', 'she runs\n', 'running', 28],
    ['x.md', 'на ёлку\n', 'ёлка', 28],
    // The value inside a longer word: penalty 12, below the stem; a later word start wins.
    ['x.md', 'тарелка\n', 'ёлка', 24],
    ['x.md', 'тарелка и елка\n', 'ёлка', 36],
    ['x.md', 'replan\n', 'plan', 24],
    ['Replan.md', 'x\n', 'plan', 70],
    ['x.md', 'a(plan\n', '(plan', 36],
    ['x.md', 'rerun\n', 'running', undefined],
    ['Runs.md', 'x\n', 'running', 97],
    // The other layout and typos only when approximate.
    ['x.md', 'привет\n', 'ghbdtn', undefined],
    ['x.md', 'привет\n', '~ghbdtn', 20],
    ['x.md', 'we receive\n', '~recieve', 12],
    ['x.md', 'we receive\n', 'recieve', undefined],
    ['x.md', 'x.md', 'ext:md', 10],
    ['x.md', 'x\n', 'ext:txt', undefined],
    ['x.md', '- [ ] a\n', 'is:todo', 12],
    ['x.md', '## plan b\n', 'heading:plan', 70],
    ['x.md', '## planning\n', 'heading:plans', 62],
    ['x.md', '#ideas/a\n', '#ideas', 70],
  ])('%s with %j, query %s: %s', (path, body, query, expected) => {
    // "~" marks the approximate pass.
    const approximate = query.startsWith('~');
    expect(score(path, body, approximate ? query.slice(1) : query, approximate)).toBe(expected);
  });

  test('a name match stays; the body match becomes its location when nearly exact', () => {
    const index = indexOf({ 'Plan.md': 'the plan\n', 'Budget.md': 'budgeting\n', 'Runs.md': 'ok\n' });
    expect(scoreTerm(index.get('Plan.md')!, term('plan'), false)).toEqual({ score: 130, location: { at: 4, length: 4 } });
    expect(scoreTerm(index.get('Budget.md')!, term('budget'), false)).toEqual({ score: 130, location: { at: 0, length: 6 } });
    expect(scoreTerm(index.get('Runs.md')!, term('runs'), false)).toEqual({ score: 130 });
  });

  test.each<[string, string, number]>([
    // 36 + 36 and 22 for adjacent terms
    ['alpha beta', 'alpha beta\n', 94],
    // within 36 characters: 8
    ['alpha beta', `alpha ${'x'.repeat(30)} beta\n`, 80],
    // further away: nothing
    ['alpha beta', `alpha ${'x'.repeat(40)} beta\n`, 72],
    // the second term before the first: -2
    ['beta alpha', 'alpha beta\n', 70],
    // unlocated terms leave the chain alone
    ['alpha ext:md beta', 'alpha beta\n', 104],
  ])('group %s on %j scores %d', (query, body, expected) => {
    const index = indexOf({ 'x.md': body });
    expect(scoreGroup(index.get('x.md')!, parseQuery(query).groups[0]!, false)?.score).toBe(expected);
  });

  test('the group location moves once from a zero-length part to a later match', () => {
    const index = indexOf({ 'x.md': '- [ ] buy milk\n' });
    const group = parseQuery('is:todo milk').groups[0]!;
    expect(scoreGroup(index.get('x.md')!, group, false)).toEqual({ score: 12 + 36 + 8, location: { at: 10, length: 4 } });
  });

  test.each<[string, string, string[]]>([
    // Two-letter parts either side of the cut, a three-letter one, three and more on each side.
    ['file', 'fxe', []],
    ['бюже', 'бжх', []],
    ['draft', 'dfx', []],
    ['бюджет', 'бдх', []],
    ['receive', 'rx', ['recieve', 'receve', 'receivx', 'xeceive', 'rceive', 'receiev', 'recei', 'reaceive', 'deceive', 'receiv_e', 'recei1ve', 'receivé', 'ereceiv']],
  ])('the typo step finds the first word one edit from %s, as splitting the text into words would', (value, letters, extra) => {
    let seed = 7;
    const next = () => ((seed = (Math.imul(seed, 1103515245) + 12345) | 0) >>> 8) / 2 ** 24;
    // Words one edit away; two away, shorter, of the other alphabet; with "_", a digit or a letter of neither alphabet.
    const near = edits(value, letters);
    const far = [...edits(near[0]!, letters).filter((word) => !oneEdit(value, word)).slice(0, 6), value.slice(1, -1), 'нет', 'no', ...extra];
    const marked = [`${value.slice(0, 2)}_${value.slice(2)}`, `${value.slice(0, -1)}1${value.slice(-1)}`, `${value.slice(0, 2)}é${value.slice(3)}`];
    const term = { field: 'any' as const, value, exclude: false, typo: true };
    const words = /[\p{L}\p{N}_]+/gu;
    for (let round = 0; round < 400; round++) {
      const parts = Array.from({ length: 1 + Math.floor(next() * 8) }, () => {
        const pool = next() < 0.3 ? near : next() < 0.5 ? far : marked;
        return pool[Math.floor(next() * pool.length)]!;
      });
      const text = parts.join(next() < 0.5 ? ' ' : next() < 0.5 ? ', ' : '\n');
      if (text.includes(value)) continue;
      let expected: { at: number; length: number; penalty: number } | undefined;
      for (const match of text.matchAll(words)) {
        if (/^[a-zа-я]+$/.test(match[0]) && oneEdit(value, match[0])) {
          expected = { at: match.index!, length: match[0].length, penalty: 24 };
          break;
        }
      }
      expect(findTerm(text, term, true), text).toEqual(expected);
    }
  });

  test('findTerm takes the letter run from a prefix at a word start', () => {
    expect(findTerm('the runners_x', makeTerm('any', 'running', false, false), false)).toEqual({ at: 4, length: 7, penalty: 8 });
  });
});

describe('order, limits and more', () => {
  test('ties rank by name; the result pages with offset and limit', () => {
    const index = indexOf({ 'c.md': 'word\n', 'a.md': 'word\n', 'b.md': 'word\n', 'Word.md': 'x\n' });
    expect(found(index, 'word')).toEqual(['Word.md', 'a.md', 'b.md', 'c.md']);
    const page = index.search({ ...parseQuery('word'), offset: 1, limit: 2 });
    expect([page.hits.map((hit) => hit.path), page.more]).toEqual([['a.md', 'b.md'], true]);
    const last = index.search({ ...parseQuery('word'), offset: 2, limit: 2 });
    expect(last.more).toBe(false);
  });

  test.each<[string, string, string, string]>([
    ['a stem on a heading line outranks the word itself on a plain line', 'бюджета', 'бюджета здесь\n', '# бюджет\n'],
    ['the other layout on a heading line outranks it on a plain line', 'ghjtrn', 'проект здесь\n', '# проект\n'],
    ['a typo on a heading line outranks one on a plain line', 'bugdet', 'the budget here\n', '# budget\n'],
  ])('%s, though the pages kept before it tie with its plain lines', (_, text, plain, heading) => {
    // Once two pages matched, the third is judged by a bound before its text is read.
    const index = indexOf({ 'a.md': plain, 'b.md': plain, 'c.md': heading });
    expect(index.search({ ...parseQuery(text), offset: 0 }, () => true, 1).hits.map((hit) => hit.path)).toEqual(['c.md']);
  });

  test('a search that keeps only its best offset + limit while scoring answers as ranking every match', () => {
    // Weak matches come first, so the kept set is full before the strong ones are met (a name, a
    // heading line, neighbouring terms, a tag, a link, a typo); most strong pages sort after the
    // weak ones by path, so that a tie does not let them in.
    const pages: Record<string, string> = {};
    for (let k = 0; k < 12; k++) pages[`weak/w${String(k).padStart(2, '0')} plan.md`] = `a budget #budget ${k}\nmore text\n`;
    Object.assign(pages, {
      'zz/plan.md': 'nothing here\n',
      'zz/z plan notes.md': 'a budget\n',
      'zz/heading.md': '# plan budget\n',
      // Every tag match scores alike: this one wins on its path.
      'a tagged.md': 'tags #plan #budget\n',
      'zz/linked.md': 'see [budget](plan.md)\n',
      'zz/typo.md': 'the plam and the budgte\n',
      'zz/a.md': 'replan the budget\n',
    });
    const index = indexOf(pages);
    const filter = (id: string) => id !== 'weak/w03.md';
    for (const text of ['plan', 'budget', 'plan budget', 'plan -notes', 'tag:budget', 'heading:budget', 'link:plan budget', 'file:plan', 'path:zz budget', 'plam', 'budgte', 'replan']) {
      const everything = index.search({ ...parseQuery(text), offset: 0 }, filter, 1000);
      for (const offset of [0, 1, 3]) {
        for (const limit of [1, 2, 4]) {
          const page = index.search({ ...parseQuery(text), offset }, filter, limit);
          expect(page, `${text} ${offset}+${limit}`).toEqual({ ...everything, hits: everything.hits.slice(offset, offset + limit), more: everything.hits.length > offset + limit });
        }
      }
    }
  });

  test('a search that reads only the pages that can still rank gives what scoring every page gives, across edits, renames and removals', () => {
    // Most pages hold the words on plain lines, so the kept set fills with equal scores early
    // and later pages are judged by their names, heading lines and trigrams alone; the pages
    // that must still come in hold a word on a heading line (of every form a heading takes, and
    // forms that are no heading), in their name, or as a typo or the other layout's form.
    const next = random(35);
    const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)]!;
    const words = ['plan', 'planning', 'budget', 'бюджет', 'бюджета', 'сегодня', 'meeting', 'premeetings', 'review', 'notes', 'draft', 'garden', 'ёлка'];
    // No page holds these: only the loose pass finds them, by a typo or the other layout.
    const loose = ['bugdet', 'meetnig', 'сегондя', 'gkfy', ',.l;tn', 'segodnya', 'plam', 'ревью'];
    // Searched for, held by no page as such: a stem at a word start must outrank the word inside another.
    const sought = ['meetings', 'plannings', 'бюджетами'];
    const heads = ['# ', '## ', '###### ', '####### ', '#', '\ufeff# ', ' # ', '#tag '];
    const ends = ['\n', '\r\n', '\r'];
    const body = () => {
      let text = '';
      for (let line = 0; line < 2 + next() * 6; line++) {
        if (next() < 0.15) text += pick(heads);
        for (let w = 0; w < 1 + next() * 6; w++) text += pick(words) + ' ';
        text += pick(ends);
      }
      // Heading lines too long to be kept for the bound: every match may lie on one.
      if (next() < 0.03) text += `# ${'notes '.repeat(100)}${pick(words)}\n`;
      return text;
    };
    // Numbered, so that no two pages share a name: pages of one name tie in no fixed order.
    const name = (p: number) => `${pick(['', 'notes/', 'Планы/', 'z/'])}${next() < 0.2 ? pick(words) + ' ' : ''}${p}.md`;
    const index = new SearchIndex();
    const paths = new Map<string, string>();
    for (let p = 0; p < 300; p++) {
      const path = name(p);
      paths.set(`id${p}`, path);
      index.put(`id${p}`, path, body());
    }
    const fields = ['', '', '', 'file:', 'path:', 'body:', '-'];
    let cut = 0;
    let loosened = 0;
    for (let round = 0; round < 6; round++) {
      for (let q = 0; q < 40; q++) {
        const text = Array.from({ length: 1 + Math.floor(next() * 2) }, () => pick(fields) + pick(next() < 0.3 ? loose : next() < 0.15 ? sought : words)).join(next() < 0.3 ? ' | ' : ' ');
        const query = parseQuery(text);
        const everything = index.search({ ...query, offset: 0 }, () => true, 1000);
        // Every page scored on its own, ranked by score and then folded path.
        const rank = (approximate: boolean) =>
          [...paths.keys()]
            .flatMap((id) => {
              const entry = index.get(id)!;
              const scores = query.groups.map((group) => scoreGroup(entry, group, approximate)?.score).filter((score) => score !== undefined);
              return scores.length > 0 ? [{ id, name: entry.name, score: Math.max(...scores) }] : [];
            })
            .sort((a, b) => b.score - a.score || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
            .map((row) => row.id);
        let want = rank(false);
        if (want.length === 0 && query.groups.some((group) => group.some((term) => term.typo || term.alternate !== undefined))) want = rank(true);
        expect(everything.hits.map((hit) => hit.id), text).toEqual(want);
        if (everything.approximate && everything.hits.length > 20) loosened++;
        for (const [offset, limit] of [[0, 1], [0, 3], [2, 5]] as const) {
          const page = index.search({ ...query, offset }, () => true, limit);
          expect(page, `${text} ${offset}+${limit}`).toEqual({ ...everything, hits: everything.hits.slice(offset, offset + limit), more: everything.hits.length > offset + limit });
          if (everything.hits.length > offset + limit + 20) cut++;
        }
      }
      // Pages edited in place between the rounds, each once; every other round, renamed, removed and added too.
      const held = [...paths.keys()];
      for (let k = 0; k < 30; k++) {
        const id = round % 2 === 0 ? held.splice(Math.floor(next() * held.length), 1)[0]! : `id${Math.floor(next() * 320)}`;
        const choice = round % 2 === 0 ? 0 : next();
        if (choice < 0.5 && paths.has(id)) index.put(id, paths.get(id)!, body());
        else if (choice < 0.7 && paths.has(id)) {
          index.delete(id);
          paths.delete(id);
        } else {
          const path = name(1000 + round * 100 + k);
          paths.set(id, path);
          index.put(id, path, body());
        }
      }
    }
    // Most searches had far more matches than they keep.
    expect(cut).toBeGreaterThan(300);
    expect(loosened).toBeGreaterThan(20);
  });

  test('an empty query lists pages in the order they were last stored, limit at a time', () => {
    const index = indexOf({ 'a.md': 'a', 'b.md': 'b', 'c.md': 'c' });
    index.put('a.md', 'a.md', 'a again');
    index.put('b.md', 'b.md', 'b');
    const first = index.search({ groups: [], limit: 2 });
    expect([first.hits, first.more]).toEqual([[{ id: 'b.md', path: 'b.md' }, { id: 'c.md', path: 'c.md' }], true]);
    expect(index.search({ groups: [], offset: 2, limit: 2 })).toEqual({ hits: [{ id: 'a.md', path: 'a.md' }], more: false, approximate: false });
  });

  test('the filter leaves pages out', () => {
    const index = indexOf({ 'a.md': 'word', 'b.md': 'word' });
    expect(index.search(parseQuery('word'), (id) => id !== 'a.md').hits.map((hit) => hit.id)).toEqual(['b.md']);
  });

  test('a stepped search stops after searching the names and every SEARCH_STEP entries; pages removed or changed between its steps are left out', () => {
    const pages: Record<string, string> = {};
    for (let k = 0; k < 3 * SEARCH_STEP; k++) pages[`p${String(k).padStart(3, '0')}.md`] = 'word\n';
    const index = indexOf(pages);
    const steps = index.searching(parseQuery('word'), undefined, 1000);
    let stops = 0;
    expect(steps.next().done).toBe(false);
    index.delete('p100.md');
    index.put('p101.md', 'p101.md', 'word changed\n');
    index.put('new.md', 'new.md', 'word\n');
    let step = steps.next();
    for (; !step.done; step = steps.next()) stops++;
    // A stop after the search of all names (taken above), then three pools' worth of entries: a
    // stop after each but the last.
    expect(stops).toBe(2);
    const paths = step.value.hits.map((hit) => hit.path);
    expect(paths).toHaveLength(3 * SEARCH_STEP - 2);
    expect(paths).not.toContain('p100.md');
    expect(paths).not.toContain('p101.md');
  });
});

describe('hits', () => {
  test.each<[string, string, Partial<{ offset: number; match: string; excerpt: string }>]>([
    ['the Ёлка stands', 'елка', { offset: 4, match: 'Ёлка', excerpt: 'the Ёлка stands' }],
    // İ grows when folded: offsets after it shift.
    ['İİ plan', 'plan', { offset: 3, match: 'plan' }],
    // e + U+0308 shrinks to one character.
    ['e\u0308e\u0308 plan', 'plan', { offset: 5, match: 'plan' }],
    // The same total length, yet not the same offsets.
    ['e\u0308 plan İ', 'plan', { offset: 3, match: 'plan' }],
    // A match ending inside a cluster takes the whole cluster.
    ['İstanbul', 'i', { offset: 0, match: 'İ' }],
    ['first line\nsecond plan here\nthird', 'plan', { excerpt: 'second plan here' }],
    ['a\u202eevil\u202c plan \u2066x\u2069', 'plan', { excerpt: 'aevil plan x' }],
  ])('%j for %s', (body, query, expected) => {
    const hit = indexOf({ 'x.md': body }).search(parseQuery(`"${query}"`)).hits[0]!;
    expect(hit).toMatchObject(expected);
  });

  test('excerpts reach 38 characters back and 80 forward, never splitting a surrogate pair', () => {
    // 38 back and 80 forward both land inside a pair: its halves are dropped.
    const split = `😀${'b'.repeat(37)}plan${'a'.repeat(79)}😀tail`;
    expect(excerptAt(split, 39, 43)).toBe(`${'b'.repeat(37)}plan${'a'.repeat(79)}`);
    // One character less on each side: the pairs are whole.
    const whole = `c😀${'b'.repeat(36)}plan${'a'.repeat(78)}😀tail`;
    expect(excerptAt(whole, 39, 43)).toBe(`😀${'b'.repeat(36)}plan${'a'.repeat(78)}😀`);
    expect(excerptAt('  plan  ', 2, 6)).toBe('plan');
  });

  test('a part without length locates the hit without a match', () => {
    const hit = indexOf({ 'x.md': 'intro\n- [ ] task\n' }).search(parseQuery('is:todo')).hits[0]!;
    expect(hit).toEqual({ id: 'x.md', path: 'x.md', offset: 6, excerpt: '- [ ] task' });
  });
});

describe('pageParts', () => {
  test('parts of a folded page with their offsets', () => {
    const text = searchFold('---\ntags: [#front]\n---\n# Title #t1\n- [x] done #t2\n(#t3) x#no \\#esc `#code`\n![i](p.png)\n[[Wiki|label]] [p](notes/a.md#h)\n');
    const parts = pageParts(text).map((part) => `${part.field}:${part.value}@${part.start}`);
    expect(parts).toEqual([
      `heading:title #t1@${text.indexOf('title')}`,
      `tag:t1@${text.indexOf('t1')}`,
      `is:done@${text.indexOf('- [x]')}`,
      `tag:t2@${text.indexOf('t2')}`,
      `tag:t3@${text.indexOf('t3')}`,
      `is:image@${text.indexOf('![i]')}`,
      `link:wiki@${text.indexOf('wiki')}`,
      `link:notes/a.md@${text.indexOf('notes/a.md')}`,
    ]);
  });
});

describe('the trigram budget', () => {
  test('postings stay within the budget; long pages and late pages overflow; delete gives postings back', () => {
    const index = new SearchIndex(40);
    index.put('a', 'a.md', 'abcdefghij');
    // 8 trigrams of the text, 2 of the name.
    expect(index.stats).toEqual({ entries: 1, postings: 10, overflow: 0 });
    // 32 trigrams do not fit in the 30 left; 5 do.
    index.put('b', 'b.md', 'klmnopqrstuvwxyz0123456789!?@#$%');
    index.put('c', 'c.md', 'short');
    expect(index.stats).toEqual({ entries: 3, postings: 15, overflow: 1 });
    index.delete('a');
    index.delete('c');
    expect(index.stats).toEqual({ entries: 1, postings: 0, overflow: 1 });
    const big = new SearchIndex();
    big.put('long', 'long.md', 'x'.repeat(32_769));
    big.put('fits', 'fits.md', 'y'.repeat(32_768));
    expect(big.stats.overflow).toBe(1);
    expect(big.candidates(parseQuery('xxx').groups[0]!)).toEqual(new Set(['long']));
  });

  test('a page held by its name alone takes no postings and is found by its name; its text takes them when it comes', () => {
    const index = new SearchIndex(40);
    const stats = (postings: number, overflow: number) => ({ entries: 1, postings, overflow });
    const cases: [body: string, stats: ReturnType<typeof stats>, finds: Record<string, string[]>][] = [
      ['', stats(0, 1), { alpha: ['plans/alpha.md'], 'plans/': ['plans/alpha.md'], def: [] }],
      // 8 trigrams of the text, 12 of the name.
      ['abcdefghij', stats(20, 0), { alpha: ['plans/alpha.md'], def: ['plans/alpha.md'] }],
      ['', stats(0, 1), { alpha: ['plans/alpha.md'], def: [] }],
    ];
    for (const [body, expected, finds] of cases) {
      index.put('a', 'plans/alpha.md', body);
      expect(index.stats, JSON.stringify(body)).toEqual(expected);
      for (const [text, paths] of Object.entries(finds)) expect(found(index, text), `${JSON.stringify(body)}: ${text}`).toEqual(paths);
    }
  });

  test('trimmed posting lists answer as before, and take pages and removals after as an untrimmed index does', () => {
    const pages = Array.from({ length: 60 }, (_, k) => [`p${k}`, `notes/page ${k}.md`, `plan ${k % 7 === 0 ? 'budget' : 'review'} of week ${k}\n`] as const);
    const trimmed = new SearchIndex();
    const plain = new SearchIndex();
    for (const [id, path, text] of pages) {
      trimmed.put(id, path, text);
      plain.put(id, path, text);
    }
    const answers = (index: SearchIndex) => ['plan', 'budget', 'week 4', 'page', 'review -budget'].map((text) => index.search(parseQuery(text), () => true, 100).hits.map((hit) => hit.id));
    expect(trimmed.trim()).toBeGreaterThan(0);
    // Trimmed once, nothing is left to give back.
    expect(trimmed.trim()).toBe(0);
    expect(answers(trimmed)).toEqual(answers(plain));
    for (const index of [trimmed, plain]) {
      index.delete('p3');
      index.put('p61', 'notes/late.md', 'a late plan with a budget');
      index.put('p8', 'notes/page 8.md', 'budget only');
    }
    expect(trimmed.stats).toEqual(plain.stats);
    expect(answers(trimmed)).toEqual(answers(plain));
  });

  test('while an index fills page after page, its posting lists take little more room than their postings', () => {
    // Pages of a few hundred words, as notes repeat them: the common grams' lists all grow at
    // about the same pace, so lists that double stand about half empty together.
    const words = ['plan', 'review', 'budget', 'meeting', 'notes', 'нужно', 'обсудить', 'проверить', 'заметки', 'встречей', 'бюджет', 'неделю'];
    const next = random(28);
    const index = new SearchIndex();
    let most = 0;
    for (let k = 0; k < 1500; k++) {
      const text = Array.from({ length: 60 }, () => words[Math.floor(next() * words.length)]).join(' ');
      index.put(`p${k}`, `notes/page ${k}.md`, `# Page ${k}\n\n${text}\n`);
      // Past the first pages, where the four slots every new list starts with still count.
      if (k >= 100) most = Math.max(most, index.room / index.stats.postings);
    }
    expect(most).toBeLessThan(1.3);
    // Filled and trimmed, a list keeps at most an eighth more than it holds.
    index.trim();
    expect(index.room / index.stats.postings).toBeLessThan(1.15);
  });

  test('a page too long for grams put in steps has the bits one put gives it, and is found the same', () => {
    const long = 'Plain words of a page, ' .repeat(3_000) + 'quokka at the end';
    const whole = new SearchIndex();
    whole.put('p', 'p.md', long);
    for (const slice of [1, 7, 40_000, long.length]) {
      const stepped = new SearchIndex();
      const steps = stepped.putting('p', 'p.md', FoldedText.of(long), slice);
      let stops = 0;
      while (!steps.next().done) stops++;
      expect(stops).toBe(Math.ceil(searchFold(long).length / slice) - 1);
      expect(stepped.get('p')!.bits).toEqual(whole.get('p')!.bits);
      expect(stepped.candidates(parseQuery('quokka').groups[0]!)).toEqual(new Set(['p']));
    }
  });

  // Removed pages give their numbers to the next ones, whose postings then land inside lists.
  test('the posting lists name exactly the pages holding each trigram, through new pages, edits and removals', () => {
    const next = random(28);
    const words = ['abc', 'bcd', 'cde', 'def', 'aab', 'fed', 'cab', 'bad', 'dab', 'fac'];
    const textOf = () => Array.from({ length: 1 + Math.floor(next() * 6) }, () => words[Math.floor(next() * words.length)]).join(' ');
    const index = new SearchIndex();
    const held = new Map<string, string>();
    let made = 0;
    for (let step = 0; step < 400; step++) {
      const ids = [...held.keys()];
      const roll = next();
      if (roll < 0.3 && ids.length > 0) {
        const id = ids[Math.floor(next() * ids.length)]!;
        index.delete(id);
        held.delete(id);
      } else {
        const id = roll < 0.6 && ids.length > 0 ? ids[Math.floor(next() * ids.length)]! : `p${made++}`;
        const text = textOf();
        index.put(id, `${id}.md`, text);
        held.set(id, text);
      }
      if (step % 20 !== 19) continue;
      for (const word of words) {
        const holding = new Set([...held].filter(([, text]) => text.includes(word)).map(([id]) => id));
        expect(index.candidates(parseQuery(word).groups[0]!), `step ${step}: ${word}`).toEqual(holding);
      }
    }
    expect(index.stats).toEqual({ entries: held.size, postings: expect.any(Number), overflow: 0 });
  });

  test('a trigram that no indexed page has leaves only the overflow', () => {
    const index = new SearchIndex(1000);
    index.put('a', 'a.md', 'plan');
    expect(index.candidates(parseQuery('zzz').groups[0]!)).toEqual(new Set());
    expect(index.candidates(parseQuery('pla').groups[0]!)).toEqual(new Set(['a']));
    // No trigram at all: every entry.
    expect(index.candidates(parseQuery('-plan ab is:todo').groups[0]!)).toEqual(new Set(['a']));
  });

  // splitmix32: the same sequence everywhere.
  test('candidates are a superset in both passes: budgets of 0, 50 and unbounded give the same results', () => {
    const next = random(14);
    const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)]!;
    const words = ['plan', 'планы', 'running', 'runs', 'Ёлка', 'елки', 'receive', 'recieve', 'draft', 'board', 'İdea', 'cafe\u0301', 'ghbdtn', 'привет', 'ideas/2026'];
    const blocks = ['# ', '- [ ] ', '- [x] ', '', '#', '[[', '```\n'];
    const pages: Record<string, string> = {};
    for (let p = 0; p < 60; p++) {
      let body = '';
      for (let b = 0; b < 1 + next() * 6; b++) {
        body += pick(blocks);
        for (let w = 0; w < 1 + next() * 5; w++) body += pick(words) + ' ';
        body += '\n';
      }
      pages[`${pick(['', 'notes/', 'Plan/'])}${pick(words)} ${p}.md`] = body;
    }
    const indexes = [0, 50, Infinity].map((budget) => indexOf(pages, budget));
    expect(indexes.map((index) => index.stats.overflow)).toEqual([60, expect.any(Number), 0]);
    const fields = ['', '', '', 'file:', 'path:', 'body:', 'heading:', 'tag:', '-'];
    // Words no page holds, one edit or a layout away from some that do: the loose pass's own candidates.
    const loose = ['rxnning', 'runnimg', 'reseive', 'кгттштп', 'здфт', 'gkfys', 'ёлкка', 'приввет'];
    let matched = 0;
    let approximate = 0;
    for (let q = 0; q < 300; q++) {
      const text = Array.from({ length: 1 + Math.floor(next() * 3) }, () => pick(fields) + pick(next() < 0.25 ? loose : words)).join(next() < 0.3 ? ' | ' : ' ');
      const query: Query = parseQuery(text);
      const results = indexes.map((index) => index.search(query, () => true, 1000));
      expect(results[1], text).toEqual(results[0]);
      expect(results[2], text).toEqual(results[0]);
      if (results[0]!.hits.length > 0) matched++;
      if (results[0]!.approximate) approximate++;
    }
    expect(matched).toBeGreaterThan(150);
    expect(approximate).toBeGreaterThan(10);
  });
});

describe('texts held one byte a unit', () => {
  test('give the very hits, order, excerpts and matches that unpacked texts give, in both passes', () => {
    const next = random(28);
    const pick = <T,>(items: readonly T[]) => items[Math.floor(next() * items.length)]!;
    const words = [
      'План', 'планы', 'бюджет', 'бюджета', 'Ёлка', 'елки', 'ёж', 'привет', 'заметка', 'квартал', 'отчёт', 'обзор', 'библиотека', 'идеи',
      'plan', 'Budget', 'running', 'runs', 'receive', 'draft', 'board', 'review', 'notes', 'quarterly', 'garden', 'research',
      'café', 'naïve', 'İdea', 'cafe\u0301', 'Straße', 'ΣΟΦΟΣ', '«цитата»', '—', '№7', '7342', 'x_y', 'мир-труд',
    ];
    // Marks that keep a text from packing: astral letters, a lone high surrogate, over 128 distinct units.
    const rare = ['𐐀𐐁', '\ud800', Array.from({ length: 140 }, (_, k) => String.fromCharCode(0x4e00 + k)).join('')];
    const blocks = ['# ', '## ', '- [ ] ', '- [x] ', '', '', '#идеи/2026 ', '#ideas ', '[[обзор]] ', '[plan](notes/plan.md#top) ', '```\n', '\ufeff# '];
    const ends = ['\n', '\n', '\r\n', '\n\n'];
    const pages: Record<string, string> = {};
    for (let p = 0; p < 240; p++) {
      let body = '';
      for (let b = 0; b < 1 + next() * 8; b++) {
        body += pick(blocks);
        for (let w = 0; w < 1 + next() * 9; w++) body += pick(words) + (next() < 0.15 ? ', ' : ' ');
        if (next() < 0.03) body += pick(rare);
        body += pick(ends);
      }
      pages[`${pick(['', 'notes/', 'Планы/', 'research/'])}${pick(words)} ${p}.md`] = body;
    }
    const packed = new SearchIndex();
    const plain = new SearchIndex();
    let held = 0;
    for (const [path, body] of Object.entries(pages)) {
      const source = FoldedText.of(body);
      if (source.map !== null) held++;
      packed.put(path, path, source);
      plain.put(path, path, FoldedText.of(body, false));
    }
    // Most texts pack, and some do not.
    expect(held).toBeGreaterThan(180);
    expect(held).toBeLessThan(240);
    const fields = ['', '', '', '', 'file:', 'path:', 'body:', 'heading:', 'tag:', 'link:', '-'];
    // Words one edit, a layout or a case away from those the pages hold, and stems and parts of them.
    const loose = ['rxnning', 'reseive', 'бюжет', 'привте', 'gkfy', 'ghbdtn', 'ЁЛКА', 'плaн', 'бюдж', 'библ', 'отчет', 'é', 'ß', 'ς', '\ufeff#', 'is:todo', 'is:code', 'is:link', 'ext:md'];
    let matched = 0;
    let approximate = 0;
    for (let q = 0; q < 400; q++) {
      const text = Array.from({ length: 1 + Math.floor(next() * 3) }, () => {
        const word = pick(next() < 0.3 ? loose : words);
        return word.includes(':') ? word : pick(fields) + (next() < 0.1 ? `"${word} ${pick(words)}"` : word);
      }).join(next() < 0.25 ? ' | ' : ' ');
      let query: Query;
      try {
        query = parseQuery(text);
      } catch {
        continue;
      }
      for (const [offset, limit] of [[0, 1000], [3, 7]] as const) {
        const want = plain.search({ ...query, offset }, () => true, limit);
        expect(packed.search({ ...query, offset }, () => true, limit), text).toEqual(want);
        if (offset === 0 && want.hits.length > 0) matched++;
        if (offset === 0 && want.approximate) approximate++;
      }
    }
    expect(matched).toBeGreaterThan(200);
    expect(approximate).toBeGreaterThan(10);
  });
});

describe('what the entries keep', () => {
  // Lower-case Cyrillic prose, which entries hold packed at a byte a unit; every part is longer
  // than the engine copies when it slices (Node shares a slice's text from 13 units on).
  const PAGES = 40;
  const page = (k: number) =>
    `# заголовок страницы номер ${k}\n\nтег #планы_на_весь_год и ссылка [[страница о бюджете ${k}]].\n` + 'заметка о бюджете и планах на год, без спешки. '.repeat(4000);

  function filled(): { index: SearchIndex; units: number } {
    const index = new SearchIndex();
    let units = 0;
    for (let k = 0; k < PAGES; k++) {
      const text = page(k);
      units += text.length;
      index.put(`p${k}`, `p${k}.md`, text);
    }
    return { index, units };
  }

  test.each([['heading:заголовок'], ['tag:планы_на_весь_год'], ['link:страница']])('a search by %s keeps no copy of the texts its parts were read from', (query) => {
    const { index, units } = filled();
    const before = liveHeap();
    expect(index.search(parseQuery(query), () => true, PAGES).hits).toHaveLength(PAGES);
    // A few short strings an entry; a copy of each text would be two bytes a unit.
    expect((liveHeap() - before) / units).toBeLessThan(0.2);
  });

  test("an entry's heading lines cost about a byte a unit, not a piece of string per line", () => {
    const COUNT = 2000;
    const text = (k: number, mark: string) => Array.from({ length: 8 }, (_, h) => `${mark} heading ${h} of the page number ${k}\nsome words under it\n`).join('');
    const cost = (mark: string) => {
      const before = liveHeap();
      const index = new SearchIndex();
      for (let k = 0; k < COUNT; k++) index.put(`p${k}`, `p${k}.md`, text(k, mark));
      const held = liveHeap() - before;
      expect(index.get('p0')!.headings === '').toBe(mark !== '#');
      return held;
    };
    // The same pages without headings hold the same texts and nearly the same trigrams.
    const headingUnits = COUNT * (text(0, '#').split('\n').filter((line) => line.startsWith('#')).join('\n').length);
    expect((cost('#') - cost('-')) / headingUnits).toBeLessThan(1.6);
  });

  test('a text stored again as an equal one another holder keeps is held once', () => {
    const { index, units } = filled();
    const equal = Array.from({ length: PAGES }, (_, k) => FoldedText.of(page(k)));
    const before = liveHeap();
    equal.forEach((text, k) => index.put(`p${k}`, `p${k}.md`, text));
    expect(index.get('p0')!.source).toBe(equal[0]);
    // The texts the entries held before are let go: a byte a unit.
    expect((before - liveHeap()) / units).toBeGreaterThan(0.8);
  });
});
