// Card matching of the search box: each field's test, the score and rank of a card over its
// places, approximate matching when nothing matched, the page of hits, and a search that stops
// when the project changes under it.

import { describe, expect, test } from 'vitest';
import type { CardRecord } from '../../workspace/cards/cards';
import { finish } from '../../workspace/search/index';
import { parseCardQuery } from './cardquery';
import { forgetCandidates, placesText, quoteOf, searchCards, type CardPlace, type CardScope } from './cards';

const NOW = new Date(2030, 4, 10, 12, 0).getTime();
const day = (offset: number) => {
  const at = new Date(2030, 4, 10 + offset, 12);
  return `${at.getFullYear()}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
};

interface Fixture {
  id: string;
  title: string;
  data?: Record<string, unknown>;
  places?: CardPlace[];
  comments?: { body: string; resolved: boolean }[];
  people?: string[];
  me?: boolean;
}

const board = (name: string, list: string | null = null, archived = false, labels: CardPlace['labels'] = []): CardPlace => ({ board: { id: name, name }, list, archived, labels });

/** A clock that finds a slice's time spent at every look: the scan hands the thread back every few cards. */
const spent = () => {
  let at = 0;
  return () => (at += 10);
};

function scope(cards: Fixture[], stamp = () => 'one', clock = spent()): CardScope {
  const records = cards.map((card): CardRecord => ({ id: card.id, page: null, block: null, version: 1, versions: {}, data: { status: 'todo', priority: 'normal', due: null, boards: [], order: 0, title: card.title, ...card.data } as CardRecord['data'] }));
  const of = (card: CardRecord) => cards.find((entry) => entry.id === card.id)!;
  return {
    stamp,
    cards: () => records,
    visible: () => true,
    label: (card) => card.data.title as string,
    places: (card) => of(card).places ?? [{ board: null, list: null, archived: false, labels: [] }],
    comments: (card) => of(card).comments ?? [],
    commentable: (card) => (of(card).comments ?? []).length > 0,
    people: (card) => ({ names: of(card).people ?? [], me: of(card).me ?? false }),
    attached: () => false,
    now: () => NOW,
    clock,
  };
}

function found(cards: Fixture[], text: string, offset = 0, limit = 40) {
  return finish(searchCards(scope(cards), parseCardQuery(text), offset, limit))!;
}

const titles = (cards: Fixture[], text: string) => found(cards, text).hits.map((hit) => cards.find((card) => card.id === hit.id)!.title);

describe('card fields', () => {
  const cards: Fixture[] = [
    { id: 'a', title: 'Plan launch', data: { description: 'The budget sheet', status: 'doing', priority: 'high', due: day(2) }, places: [board('Launch', 'Now', false, [{ id: 'l1', name: 'Urgent', color: 'red' }])], people: ['Ann Lee'], me: true },
    { id: 'b', title: 'Write brief', data: { checklists: [{ id: 'c', name: 'Steps', items: [{ id: 'i', text: 'Call printer', checked: false }] }], due: day(-1) }, places: [board('Launch', null)] },
    { id: 'c', title: 'Loose card', data: { status: 'done', due: day(10) }, comments: [{ body: 'need a quote by Friday', resolved: false }] },
    { id: 'd', title: 'Old one', places: [board('Archive', 'Done', true)] },
  ];
  test.each([
    ['name:plan', ['Plan launch']],
    ['title:brief', ['Write brief']],
    ['description:budget', ['Plan launch']],
    ['checklist:printer', ['Write brief']],
    ['comment:"need a quote"', ['Loose card']],
    ['board:launch', ['Plan launch', 'Write brief']],
    ['board:none', ['Loose card']],
    ['list:now', ['Plan launch']],
    ['list:none', ['Write brief', 'Loose card']],
    ['label:urgent', ['Plan launch']],
    ['label:red', ['Plan launch']],
    ['#urgent', ['Plan launch']],
    ['member:ann', ['Plan launch']],
    ['@me', ['Plan launch']],
    ['member:none', ['Write brief', 'Loose card', 'Old one']],
    ['@me due:week', ['Plan launch']],
    ['due:overdue', ['Write brief']],
    ['due:3', ['Plan launch']],
    ['due:2', []],
    [`due:${day(10)}`, ['Loose card']],
    ['due:none', ['Old one']],
    ['due:complete', ['Loose card']],
    ['priority:high', ['Plan launch']],
    ['status:done', ['Loose card']],
    ['has:description', ['Plan launch']],
    ['has:checklist', ['Write brief']],
    ['has:comments', ['Loose card']],
    ['is:archived', ['Old one']],
    ['is:open -board:none', ['Plan launch', 'Write brief']],
    ['is:overdue -board:none', ['Write brief']],
    ['is:incomplete | status:done', ['Plan launch', 'Write brief', 'Loose card', 'Old one']],
    ['created:today', []],
    ['sort:due name:plan', []],
  ])('%s finds %j', (text, expected) => {
    expect(titles(cards, text).sort()).toEqual([...expected].sort());
  });

  test('a plain word is looked for in the name, then the description, the checklists and the labels', () => {
    expect(found(cards, 'printer').hits.map((hit) => [hit.id, hit.reason])).toEqual([['b', 'checklist']]);
    expect(found(cards, 'urgent').hits.map((hit) => [hit.id, hit.reason, hit.quote])).toEqual([['a', 'label', 'Urgent']]);
  });
});

describe('scores and ranks', () => {
  test.each([
    ['the same name', 'name:plan', 'Plan', 11],
    ['a name starting with it', 'name:plan', 'Planning', 9],
    ['a name holding it', 'name:plan', 'Replan', 7],
    ['a label', 'label:urgent', 'Other', 5],
    ['any other match', 'priority:normal', 'Other', 3],
    ['has:comments alone', 'has:comments', 'Other', 1],
  ])('%s ranks %i', (_name, text, title, rank) => {
    const cards: Fixture[] = [{ id: 'x', title, places: [board('B', null, false, [{ id: 'l', name: 'Urgent', color: 'red' }])], comments: [{ body: 'hi', resolved: false }] }];
    expect(found(cards, text).hits.map((hit) => hit.rank)).toEqual([rank]);
  });

  test('a card on two boards, archived on one, ranks by the place that is not archived', () => {
    const cards: Fixture[] = [
      { id: 'two', title: 'Plan', places: [board('Old', null, true), board('New')] },
      { id: 'one', title: 'Plan', places: [board('Old', null, true)] },
    ];
    const hits = found(cards, 'name:plan').hits;
    expect(hits.map((hit) => [hit.id, hit.rank])).toEqual([
      ['two', 11],
      ['one', 10],
    ]);
    expect(hits[0]!.places.map((place) => place.board?.name)).toEqual(['New', 'Old']);
  });

  test('a comment match gives the reason over a name match', () => {
    const cards: Fixture[] = [{ id: 'x', title: 'Plan', comments: [{ body: 'plan the quote', resolved: true }] }];
    expect(found(cards, 'name:plan comment:quote').hits.map((hit) => [hit.reason, hit.rank])).toEqual([['resolvedComment', 11]]);
  });

  test('hits come a page at a time, highest rank first, with more', () => {
    const cards: Fixture[] = Array.from({ length: 5 }, (_, k) => ({ id: `c${k}`, title: k % 2 ? 'Plan' : 'Replan' }));
    const first = found(cards, 'name:plan', 0, 2);
    expect([first.hits.map((hit) => hit.id), first.more]).toEqual([['c1', 'c3'], true]);
    const last = found(cards, 'name:plan', 4, 2);
    expect([last.hits.map((hit) => hit.id), last.more]).toEqual([['c4'], false]);
  });
});

describe('approximate and stopped searches', () => {
  test('with nothing found, a word typed in the other keyboard layout finds the card, marked approximate', () => {
    const result = found([{ id: 'x', title: 'план' }], 'name:zzz | gkfy');
    expect([result.hits.map((hit) => hit.id), result.approximate]).toEqual([['x'], true]);
  });

  test('a search whose project changes under it ends with no answer', () => {
    let stamp = 'one';
    const cards: Fixture[] = Array.from({ length: 20 }, (_, k) => ({ id: `c${k}`, title: 'Plan' }));
    const steps = searchCards(scope(cards, () => stamp), parseCardQuery('name:plan'), 0, 40);
    steps.next();
    stamp = 'two';
    let step = steps.next();
    while (!step.done) step = steps.next();
    expect(step.value).toBeNull();
  });

  test.each([
    // 300 cards, looked at every 8: a still clock never spends a slice, a running one every look.
    ['with time to spare, the scan hands the thread back not at all', () => 0, 1],
    ['once a slice is spent, at every look at the clock', spent(), 38],
  ])('%s', (_name, clock, steps) => {
    const cards: Fixture[] = Array.from({ length: 300 }, (_, k) => ({ id: `c${k}`, title: k % 2 ? 'Plan' : 'Report' }));
    const run = searchCards(scope(cards, () => 'one', clock), parseCardQuery('name:plan'), 0, 400);
    let count = 1;
    let step = run.next();
    while (!step.done) (step = run.next()), count++;
    expect([count, step.value!.hits.length]).toEqual([steps, 150]);
  });
});

describe('texts a card is passed over by', () => {
  // Each card holds the value in one place only, in another form than the query's: a card is
  // passed over by the letters its folded texts hold, so every form the matching finds must
  // count among them.
  const label = [{ id: 'u', name: 'Ёлка', color: 'red' }];
  test.each([
    ['a name in capitals', 'name:report', { title: 'ALPHA REPORT' }],
    ['ё in the name read as е', 'елка', { title: 'Ёлка на площади' }],
    ['a composed letter against its decomposed form', 'name:café', { title: 'Cafe\u0301 crème' }],
    ['one letter', 'name:q', { title: 'Quiet' }],
    ['a quoted phrase', '"plan b"', { title: 'Plan B now' }],
    ['a word in the description only', 'budget', { title: 'Call', data: { description: 'The BUDGET sheet' } }],
    ['a description term', 'description:sheet', { title: 'Call', data: { description: 'The budget Sheet' } }],
    ['a checklist name', 'checklist:steps', { title: 'Call', data: { checklists: [{ id: 'l', name: 'Steps', items: [] }] } }],
    ['a checklist item', 'printer', { title: 'Call', data: { checklists: [{ id: 'l', name: 'Steps', items: [{ id: 'i', text: 'Call the Printer', checked: false }] }] } }],
    ['a plain word that only a label holds', 'елк', { title: 'Call', places: [board('B', null, false, label)] }],
    ['a plain word that is only a label colour', 'red', { title: 'Call', places: [board('B', null, false, label)] }],
    ['a second group holding where the first cannot', 'name:zzz | name:call', { title: 'Call' }],
    ['a word the card must not hold', 'name:call -zzz', { title: 'Call' }],
  ])('%s', (_name, text, card) => {
    expect(titles([{ id: 'x', ...card }, { id: 'y', title: 'Other' }], text)).toEqual([card.title]);
  });
});

describe('a hit’s detail', () => {
  test('the places and the text around a match', () => {
    expect(placesText([board('Launch', 'Now'), board('Old', null, true), { board: null, list: null, archived: false, labels: [], inbox: true }], { inbox: 'Inbox', noBoard: 'No board', archived: 'Archived: ' })).toBe('Launch / Now, Archived: Old, Inbox');
    expect(quoteOf(`first line\n${'a'.repeat(40)}MATCH${'b'.repeat(60)}\nlast`, 51, 5)).toEqual({ before: 'a'.repeat(28), match: 'MATCH', after: 'b'.repeat(48) });
    expect(quoteOf('x\u202eevil MATCH', 7, 5)).toEqual({ before: 'xevil ', match: 'MATCH', after: '' });
  });
});

describe('a page of hits out of many cards', () => {
  // A seeded project: names, fields and places drawn so that ranks tie often and archived and
  // open places mix, so that the page's edge falls inside runs of equal rank.
  function seeded(count: number, seed: number): Fixture[] {
    let state = seed;
    const next = () => {
      state = (state + 0x6d2b79f5) | 0;
      let t = Math.imul(state ^ (state >>> 15), 1 | state);
      t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
      return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
    };
    const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)]!;
    const names = ['Plan', 'plan', 'Planning day', 'Replan it', 'Report', 'Alpha report', 'Ёлка', 'ёлка к празднику', 'Call printer', 'Budget', 'План'];
    const labels = [{ id: 'u', name: 'Urgent', color: 'red' }, { id: 'p', name: 'Plan ahead', color: 'blue' }];
    return Array.from({ length: count }, (_, k): Fixture => {
      const places = Array.from({ length: 1 + Math.floor(next() * 2) }, () => board(pick(['One', 'Two', 'Plan board']), pick(['Next', 'Done', null]), next() < 0.3, labels.filter(() => next() < 0.3)));
      return {
        id: `c${String(k).padStart(3, '0')}`,
        title: pick(names),
        data: { status: pick(['todo', 'doing', 'done']), priority: pick(['low', 'normal', 'high']), ...(next() < 0.4 ? { description: pick(['plan the budget', 'a report', 'Ёлка']) } : {}), ...(next() < 0.2 ? { checklists: [{ id: 'l', name: 'Steps', items: [{ id: 'i', text: 'plan a call', checked: false }] }] } : {}) },
        places: next() < 0.1 ? [{ board: null, list: null, archived: next() < 0.5, labels: [] }] : places,
      };
    });
  }
  const cards = seeded(400, 30);
  const order = new Map(cards.map((card, k) => [card.id, k]));
  // Every hit, from a page as long as the project: no bound can act on it.
  const every = (text: string) => found(cards, text, 0, cards.length + 1);
  // What a page must hold: the hits by rank, highest first, ties in the cards' own order.
  const reference = (text: string, offset: number, limit: number) => {
    const all = every(text);
    // Similar forms are tried for the first page only.
    if (all.approximate && offset > 0) return { hits: [], more: false, approximate: false };
    const ranked = [...all.hits].sort((a, b) => b.rank - a.rank || order.get(a.id)! - order.get(b.id)!);
    return { hits: ranked.slice(offset, offset + limit), more: ranked.length > offset + limit, approximate: all.approximate };
  };
  const queries = ['plan', 'name:plan', 'елка', 'plan report', 'status:doing', 'priority:high -status:done', 'board:two', 'list:next', 'label:urgent', '#plan', 'has:description', 'has:labels', 'is:archived', 'is:open', 'plan | status:done', 'checklist:call', 'description:budget', '-status:done', 'gkfy', 'zzqx'];
  const pages: [number, number][] = [[0, 1], [0, 12], [0, 40], [3, 5], [40, 40], [120, 40], [390, 40]];

  test('every query finds enough cards for the pages to matter', () => {
    for (const text of queries.slice(0, -1)) expect(every(text).hits.length, text).toBeGreaterThan(40);
  });

  test.each(queries.flatMap((text) => pages.map(([offset, limit]) => [text, offset, limit] as const)))('%s from %i, %i hits: the reference page', (text, offset, limit) => {
    expect(found(cards, text, offset, limit)).toEqual(reference(text, offset, limit));
  });

  test.each([
    // 30 tied matches, the odd ones visible: 15 to show.
    [0, 12, 12, true],
    [0, 15, 15, false],
    [12, 12, 3, false],
    [0, 14, 14, true],
  ])('of matches partly hidden, from %i, %i a page: %i shown, more %s', (offset, limit, shown, more) => {
    const cards: Fixture[] = Array.from({ length: 30 }, (_, k) => ({ id: `c${String(k).padStart(2, '0')}`, title: 'Plan' }));
    const hidden: CardScope = { ...scope(cards), visible: (card) => Number(card.id.slice(1)) % 2 === 1 };
    const page = finish(searchCards(hidden, parseCardQuery('name:plan'), offset, limit))!;
    const odd = cards.filter((_, k) => k % 2 === 1).map((card) => card.id);
    expect([page.hits.map((hit) => hit.id), page.more]).toEqual([odd.slice(offset, offset + shown), more]);
  });

  test('a card found past many tied hits still leads the page when its open place ranks it higher', () => {
    // 50 archived matches rank 2, then open ones rank 3: the bound must count the open place.
    const many: Fixture[] = [...Array.from({ length: 50 }, (_, k) => ({ id: `a${k}`, title: 'Task', places: [board('B', null, true)] })), { id: 'open1', title: 'Task', places: [board('B')] }, ...Array.from({ length: 5 }, (_, k) => ({ id: `z${k}`, title: 'Task', places: [board('B', null, true)] })), { id: 'open2', title: 'Task', places: [board('B')] }];
    const page = found(many, 'status:todo', 0, 12);
    expect([page.hits.map((hit) => hit.id), page.more]).toEqual([['open1', 'open2', ...Array.from({ length: 10 }, (_, k) => `a${k}`)], true]);
    // Exactly a page's worth and one more: `more` is known only from the last card.
    const edge = found(many.slice(0, 13), 'status:todo', 0, 12);
    expect([edge.hits.length, edge.more]).toEqual([12, true]);
    expect(found(many.slice(0, 12), 'status:todo', 0, 12).more).toBe(false);
  });
});

describe('a query typed key by key', () => {
  // A project whose cards can change between keys: a change moves its revision, as the
  // workspace's card revision does.
  function project(cards: Fixture[]) {
    const state = { cards, revision: 0, reads: 0, placed: 0 };
    let made = scope(state.cards);
    const held: CardScope = {
      ...made,
      cards: () => made.cards(),
      label: (card) => (state.reads++, made.label(card)),
      places: (card) => (state.placed++, made.places(card)),
      held: () => ({ owner: state, parts: [state.revision] }),
    };
    const change = (next: Fixture[]) => {
      state.cards = next;
      made = scope(next);
      state.revision++;
    };
    const search = (text: string) => {
      state.reads = 0;
      return finish(searchCards(held, parseCardQuery(text), 0, 40))!;
    };
    return { state, held, change, search, fresh: (text: string) => found(state.cards, text) };
  }
  const names = ['Plan', 'Planning day', 'Replan it', 'Report', 'Alpha report', 'Call printer', 'Budget', 'planet', 'План', 'Ёлка'];
  const many: Fixture[] = Array.from({ length: 300 }, (_, k) => ({
    id: `c${String(k).padStart(3, '0')}`,
    title: `${names[k % names.length]} ${k}`,
    data: { status: ['todo', 'doing', 'done'][k % 3], ...(k % 4 === 0 ? { description: 'plan the budget' } : {}) },
    places: [board(k % 2 ? 'One' : 'Plan board', k % 5 ? 'Next' : null, k % 7 === 0, k % 6 === 0 ? [{ id: 'u', name: 'Urgent', color: 'red' }] : [])],
  }));

  test.each([
    ['a name', ['name:p', 'name:pl', 'name:pla', 'name:plan', 'name:plann', 'name:planni']],
    ['plain words', ['p', 'pl', 'pla', 'plan', 'plan r', 'plan re', 'plan rep']],
    ['a name beside a status', ['status:doing name:r', 'status:doing name:re', 'status:doing name:rep']],
    ['a label', ['label:u', 'label:ur', 'label:urg']],
    ['a name, then a term more and a term less', ['name:pl', 'name:pl -status:done', 'name:pl', 'name:plan']],
    ['a name typed, taken back and typed anew', ['name:plan', 'name:pla', 'name:pl', 'name:plane', 'name:planet']],
    ['an approximate word', ['gk', 'gkf', 'gkfy']],
    ['a word after a name', ['name:pl', 'name:pl ', 'name:pl b', 'name:pl bu', 'name:pl bud']],
    ['a word after a label', ['label:urg', 'label:urg p', 'label:urg pl', 'label:urg plan']],
    ['an approximate word after a status', ['status:doing', 'status:doing g', 'status:doing gk', 'status:doing gkf', 'status:doing gkfy']],
    ['an approximate word after a status, typed from its middle', ['status:doing gk', 'status:doing gkf', 'status:doing gkfy']],
    ['an approximate word after a name and a word', ['name:pl', 'name:pl b', 'name:pl bz', 'name:pl bzl', 'name:pl bzlg']],
  ])('%s: each key finds what a fresh search finds', (_name, texts) => {
    forgetCandidates();
    const p = project(many);
    for (const text of texts) expect(p.search(text), text).toEqual(p.fresh(text));
  });

  test('a query that grows reads only the cards the one before did not rule out', () => {
    forgetCandidates();
    const p = project(many);
    p.search('name:pla');
    expect(p.state.reads).toBe(many.length);
    p.search('name:plan');
    // Plan, Planning day, Replan it and planet: four names in ten.
    expect(p.state.reads).toBe(120);
    // Their places were read by the key before, against the same cards and boards.
    expect(p.state.placed).toBe(many.length);
  });

  test.each([
    // Of 120 cards, 20 have the label and 40 the status: fewer than a page, so none goes unread.
    ['a word added after a label reads only the cards of that label', ['label:urg', 'label:urg p'], 20, false],
    // Of the 48 names holding "pl": the 12 with the budget in their description, and 4 more
    // whose label the word could match.
    ['a word added after a name reads only the cards whose texts or labels may hold it', ['name:pl', 'name:pl budg'], 12 + 4, false],
    ['similar forms after a status are looked for only among the cards of that status', ['status:doing', 'status:doing g', 'status:doing gk', 'status:doing gkf', 'status:doing gkfy'], 40, true],
  ])('%s', (_name, texts, reads, approximate) => {
    forgetCandidates();
    const p = project(many.slice(0, 120));
    const results = texts.map((text) => p.search(text));
    expect([p.state.reads, results.at(-1)!.approximate]).toEqual([reads, approximate]);
  });

  test.each([
    ['a card renamed into the query', (cards: Fixture[]) => cards.map((card) => (card.id === 'c006' ? { ...card, title: 'Plan the budget' } : card))],
    ['a card added', (cards: Fixture[]) => [...cards, { id: 'new', title: 'Plan new', places: [board('Plan board')] }]],
    ['a card moved to a board of the query', (cards: Fixture[]) => cards.map((card) => (card.id === 'c001' ? { ...card, places: [board('Plan board', 'Next')] } : card))],
  ])('%s between keys is found', (_name, edit) => {
    forgetCandidates();
    const p = project(many);
    expect(p.search('name:pla board:plan')).toEqual(p.fresh('name:pla board:plan'));
    p.change(edit(many));
    const after = p.search('name:plan board:plan');
    expect(after).toEqual(p.fresh('name:plan board:plan'));
    expect(after.hits.some((hit) => ['c001', 'c006', 'new'].includes(hit.id))).toBe(true);
  });

  test('a comment written between keys is read again: comments are not part of what a query narrows', () => {
    forgetCandidates();
    const cards: Fixture[] = many.slice(0, 40).map((card) => ({ ...card, comments: [{ body: 'note', resolved: false }] }));
    const p = project(cards);
    expect(p.search('comment:quote name:pl').hits).toEqual([]);
    cards[0]!.comments!.push({ body: 'need a quote', resolved: false });
    expect(p.search('comment:quote name:pla').hits.map((hit) => hit.id)).toEqual(['c000']);
  });

  test('a card without a title is found by its page line as it reads at each key', () => {
    forgetCandidates();
    let line = 'Buy milk';
    const made = scope([{ id: 'x', title: '' }]);
    const linked: CardScope = { ...made, label: () => line };
    const hits = (text: string) => finish(searchCards(linked, parseCardQuery(text), 0, 40))!.hits.map((hit) => hit.id);
    expect([hits('milk'), hits('bread')]).toEqual([['x'], []]);
    line = 'Buy bread';
    expect([hits('milk'), hits('bread')]).toEqual([[], ['x']]);
  });

  test('a card without a title whose line changes between keys is read as the line now reads', () => {
    forgetCandidates();
    const p = project([{ id: 'x', title: '' }, ...many.slice(0, 20)]);
    let line = 'Buy milk';
    const linked: CardScope = { ...p.held, label: (card) => (card.id === 'x' ? line : (card.data.title as string)) };
    const hits = (text: string) => finish(searchCards(linked, parseCardQuery(text), 0, 40))!.hits.map((hit) => hit.id);
    expect(hits('name:mil')).toEqual(['x']);
    line = 'Buy mild cheese';
    expect([hits('name:milk'), hits('name:mild')]).toEqual([[], ['x']]);
  });

  test('a search stopped part way rules out only what it read', () => {
    forgetCandidates();
    const p = project(many);
    const steps = searchCards(p.held, parseCardQuery('name:pl'), 0, 40);
    for (let k = 0; k < 10; k++) steps.next();
    steps.return(null);
    expect(p.search('name:plan')).toEqual(p.fresh('name:plan'));
  });

  test('a word grown into a colour name finds the cards of that colour', () => {
    forgetCandidates();
    const p = project([{ id: 'x', title: 'Call', places: [board('B', null, false, [{ id: 'u', name: 'Urgent', color: 'red' }])] }, { id: 'y', title: 'Reading' }]);
    expect(p.search('re').hits.map((hit) => hit.id)).toEqual(['y']);
    expect(p.search('red').hits.map((hit) => hit.id)).toEqual(['x']);
    expect(p.search('label:re').hits).toEqual([]);
    expect(p.search('label:red').hits.map((hit) => hit.id)).toEqual(['x']);
  });
});
