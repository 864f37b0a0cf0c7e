import { describe, expect, test } from 'vitest';
import { SearchIndex } from '../../workspace/search/index';
import { parseQuery } from '../../workspace/search/query';
import { translate } from '../../shell/i18n/translator';
import type { Tab } from '../room/work';
import { parseCardQuery, isCardQuery } from './cardquery';
import { compute, computing, excerptParts, isSimple, modeOf, nameMark, toggleSaved, SAVED_LIMIT, type Sources, type State } from './results';
import { matchNow } from './open';

const PAGES: Record<string, [path: string, text: string]> = {
  tree: ['Праздник.md', '# Праздник\n\nНарядная елка стоит в зале.\n'],
  lib: ['Библиотека.md', '# Библиотека\n\nКниги и журналы.\n'],
  plan: ['notes/Plan.md', '# Plan\n\nWe plan the release of the garden tools.\n'],
  todo: ['Todo.md', '# Todo\n\n- [ ] call the bank #finance\n'],
  mail: ['notes/Mail.md', '# Mail\n\nDid you receive the parcel?\n'],
  many: ['Many.md', 'x\n'],
};

const both = [translate('ru'), translate('en')];

function sources(over: Partial<Sources> & { pages?: typeof PAGES; recent?: Tab[] } = {}): Sources {
  const index = new SearchIndex();
  const pages = over.pages ?? PAGES;
  for (const [id, [path, text]] of Object.entries(pages)) index.put(id, path, text);
  const popups = new Set(['newPage', 'newFolder', 'tabs', 'settings', 'projects']);
  return {
    locale: 'en',
    connected: false,
    folderProject: true,
    canEdit: () => true,
    signedIn: false,
    cloudProject: false,
    agentRunning: false,
    popup: (type) => popups.has(type),
    // Board and file tabs open; the section views and the page variants do not.
    view: (kind) => kind === 'board' || kind === 'file',
    panel: () => false,
    page: null,
    pageId: null,
    reopenable: false,
    documentation: false,
    sourceMode: false,
    pageWritable: false,
    findable: false,
    exportable: false,
    printable: false,
    names: (key) => both.map((t) => t(key)),
    recents: () => over.recent ?? [],
    pageLabel: (id) => {
      const page = pages[id];
      if (!page) return null;
      const path = page[0];
      return { name: path.slice(path.lastIndexOf('/') + 1).replace(/\.md$/, ''), folder: path.includes('/') ? path.slice(0, path.lastIndexOf('/')) : '' };
    },
    boards: () => [{ id: 'b1', name: 'Garden board' }],
    files: () => ['notes/garden.png', 'plan.pdf'],
    search: (query, limit) => index.searching(query, () => true, limit),
    body: (id) => index.get(id)?.body,
    indexing: () => false,
    ...over,
  };
}

const state = (text: string, patch: Partial<State> = {}): State => ({ text, scope: 'device', category: 'all', offset: 0, ...patch });
const ids = (text: string, over?: Parameters<typeof sources>[0], patch?: Partial<State>) => compute(sources(over), state(text, patch)).results.map((result) => result.id);

describe('modes and simple queries', () => {
  test.each([
    ['> settings', 'command'],
    ['  >', 'command'],
    ['board:"My project" @me', 'card'],
    ['@anna', 'card'],
    ['is:incomplete -due:overdue', 'card'],
    ['created:today', 'card'],
    ['is:todo', 'plain'],
    ['is:open', 'card'],
    ['#tag', 'plain'],
    ['mail@', 'plain'],
    ['plan', 'plain'],
  ])('%j is %s', (text, mode) => {
    expect(modeOf(text, 'device', false)).toBe(mode);
  });

  test.each([
    ['plan garden', true],
    ['', true],
    ['plan -garden', false],
    ['"plan"', false],
    ['plan | garden', false],
    ['tag:x', false],
  ])('%j simple: %s', (text, simple) => {
    expect(isSimple(text, parseQuery(text))).toBe(simple);
  });
});

describe('card queries', () => {
  test.each([
    ['@me due:week', [[{ field: 'member', value: 'me', exclude: false }, { field: 'due', value: 'week', exclude: false }]]],
    ['title:Plan | #urgent', [[{ field: 'name', value: 'plan', exclude: false }], [{ field: 'label', value: 'urgent', exclude: false }]]],
    ['due:overdue -board:none', [[{ field: 'due', value: 'overdue', exclude: false }, { field: 'board', value: 'none', exclude: true }]]],
    ['comment:"need a quote" word', [[{ field: 'comment', value: 'need a quote', exclude: false }, { field: 'any', value: 'word', exclude: false }]]],
    ['due:30 priority:HIGH', [[{ field: 'due', value: '30', exclude: false }, { field: 'priority', value: 'high', exclude: false }]]],
  ])('%j', (text, groups) => {
    expect(isCardQuery(text)).toBe(true);
    expect(parseCardQuery(text)).toEqual({ groups, unsupported: false });
  });

  test.each(['is:foo', 'has:wings', 'due:0', 'due:10000', 'priority:urgent', 'status:later', 'board:""'])('%j is invalid', (text) => {
    expect(() => parseCardQuery(text)).toThrow('invalid_search');
  });

  test('a created term finds nothing', () => {
    expect(parseCardQuery('created:today @me').unsupported).toBe(true);
  });
});

describe('sources, grouping and dedupe', () => {
  test('a Russian capital Ё finds the page written with е, marked at the match', () => {
    const shown = compute(sources(), state('Ёлка'));
    expect(shown.results.map((r) => r.id)).toEqual(['page:tree']);
    expect(shown.results[0]!.excerpt).toEqual({ before: 'Нарядная ', match: 'елка', after: ' стоит в зале.' });
    expect(shown.status).toBeNull();
  });

  test.each([
    ['wrong layout', ',b,kbjntrf', 'page:lib'],
    ['Latin-typed Russian', 'prazdnik', 'page:tree'],
    ['a typo', 'recieve', 'page:mail'],
  ])('%s shows similar matches', (_, text, id) => {
    const shown = compute(sources(), state(text));
    expect(shown.results[0]?.id).toBe(id);
    expect(shown.approximate).toBe(true);
    expect(shown.status).toBe('searchSimilar');
  });

  test('plugin sections by either name, id or plugin, detail "Plugin section"; none without their view', () => {
    const sections = () => [{ id: 'quillfen.finances/transactions', names: ['Операции', 'Transactions'], plugin: 'Finances' }];
    for (const text of ['операции', 'transact', 'finances']) expect(ids(text, { sections })).toContain('section:quillfen.finances/transactions');
    const shown = compute(sources({ sections }), state('finances', { category: 'section' }));
    expect(shown.results.map((r) => [r.name, r.detail, r.action])).toEqual([['Transactions', 'Plugin section', { kind: 'section', section: 'quillfen.finances/transactions' }]]);
    expect(ids('finances')).not.toContain('section:quillfen.finances/transactions');
  });

  test('plugin actions: by either name, the plugin or its id; page forms need the form and edit rights', () => {
    const actions = () => [
      { plugin: 'quillfen.decisions', pluginName: 'Decisions', command: 'adr', names: ['Новое решение', 'New decision record'] },
      { plugin: 'quillfen.prompts', pluginName: 'Prompts', command: 'find', names: ['Найти промпты', 'Find prompts'], query: 'path:Prompts' },
    ];
    const forms = { actions, popup: (type: string) => type === 'template' };
    for (const text of ['> решение', '> decision record', '> decisions', '> quillfen.decisions']) expect(ids(text, forms)).toContain('action:quillfen.decisions/adr');
    const shown = compute(sources(forms), state('> prompts'));
    expect(shown.results.map((r) => [r.group, r.name, r.detail, r.action])).toEqual([
      ['command', 'Find prompts', 'Prompts · quillfen.prompts', { kind: 'command', command: 'quillfen.prompts/find', run: { kind: 'query', query: 'path:Prompts' } }],
    ]);
    expect(compute(sources(forms), state('> decision')).results.find((r) => r.id === 'action:quillfen.decisions/adr')?.action).toEqual({
      kind: 'command',
      command: 'quillfen.decisions/adr',
      run: { kind: 'popup', type: 'template', fields: { plugin: 'quillfen.decisions', command: 'adr' } },
    });
    // A simple query finds them too; without the form or the right to edit only the search stays.
    expect(ids('decision', forms)).toContain('action:quillfen.decisions/adr');
    expect(ids('>', { ...forms, canEdit: () => false }).filter((id) => id.startsWith('action:'))).toEqual(['action:quillfen.prompts/find']);
    expect(ids('>', { actions }).filter((id) => id.startsWith('action:'))).toEqual(['action:quillfen.prompts/find']);
  });

  test('in command mode the filter "pref" lists Settings through its synonym', () => {
    expect(ids('> pref')).toEqual(['command:settings']);
  });

  test('a wrong-layout word after ">" lists its command', () => {
    // "yfcnhjqrb" is "настройки" typed in the Latin layout.
    expect(ids('> yfcnhjqrb')).toContain('command:settings');
  });

  test('commands that cannot be carried out are not listed', () => {
    const listed = ids('>');
    expect(listed).toEqual(expect.arrayContaining(['command:newPage', 'command:namedPage', 'command:settings', 'command:tabs', 'command:switchProject']));
    for (const absent of ['command:newBoard', 'command:trash', 'command:day', 'command:mcp', 'command:reopenTab', 'command:documentation', 'command:myProfile', 'command:source']) expect(listed).not.toContain(absent);
    expect(ids('>', { canEdit: () => false })).not.toContain('command:newPage');
    expect(ids('>', { view: (kind) => kind === 'day', reopenable: true })).toEqual(expect.arrayContaining(['command:day', 'command:reopenTab']));
    const pageView = { view: (kind: string) => kind === 'page' };
    const modes = (over: Partial<Sources>) => ids('>', { ...pageView, ...over }).filter((id) => id === 'command:source' || id === 'command:blocks');
    expect(modes({ page: 'a.md' })).toEqual(['command:source']);
    expect(modes({ page: 'a.md', sourceMode: true })).toEqual(['command:blocks']);
    expect(modes({ page: 'a.txt' })).toEqual([]);
    expect(modes({ page: null })).toEqual([]);
    expect(ids('> graph', { view: (kind) => kind === 'graph', page: 'a.md', pageId: 'a' })).toEqual(['command:graphProject', 'command:graph']);
    // Find and the page's appearance need the open page, shown by the page view and writable in blocks.
    const open = { page: 'a.md', pageId: 'a', popup: (type: string) => type === 'appearance' };
    const pageCommands = (over: Partial<Sources>) => ids('>', { ...open, ...over }).filter((id) => id === 'command:pageFind' || id === 'command:appearance');
    expect(pageCommands({ findable: true, pageWritable: true })).toEqual(['command:appearance', 'command:pageFind']);
    expect(pageCommands({ pageWritable: true, sourceMode: true })).toEqual([]);
    expect(pageCommands({ findable: true, pageId: null, page: null, pageWritable: true })).toEqual([]);
    // HTML for a loaded Markdown page; print only where the web view prints.
    const exports = (over: Partial<Sources>) => ids('>', { ...open, ...over }).filter((id) => id === 'command:htmlPage' || id === 'command:printPage');
    expect(exports({})).toEqual([]);
    expect(exports({ exportable: true })).toEqual(['command:htmlPage']);
    expect(exports({ exportable: true, printable: true })).toEqual(['command:htmlPage', 'command:printPage']);
  });

  test('an empty query lists up to 5 recents once, the pages and the commands', () => {
    const recent: Tab[] = [
      { kind: 'page', id: 'plan' },
      { kind: 'board', id: 'b1' },
      { kind: 'page', id: 'mail' },
      { kind: 'page', id: 'todo' },
      { kind: 'page', id: 'lib' },
      { kind: 'page', id: 'tree' },
    ];
    const shown = compute(sources({ recent }), state(''));
    const pages = shown.groups.find((g) => g.group === 'page')!.results.map((r) => r.id);
    expect(pages.slice(0, 4)).toEqual(['page:plan', 'page:mail', 'page:todo', 'page:lib']);
    expect(new Set(shown.results.map((r) => r.id)).size).toBe(shown.results.length);
    expect(shown.groups.map((g) => g.group)).toEqual(['page', 'board', 'command']);
  });

  test('boards and files come with simple queries; files in a folder project only in their category', () => {
    expect(ids('garden')).toEqual(['board:b1', 'page:plan']);
    expect(ids('garden', {}, { category: 'file' })).toEqual(['file:notes/garden.png']);
    expect(ids('garden', { folderProject: false })).toContain('file:notes/garden.png');
    expect(ids('garden -tools')).toEqual([]);
    // Scored on the name, else on the path.
    expect(ids('notes', {}, { category: 'file' })).toEqual(['file:notes/garden.png']);
  });

  test('boards and files are left out while their tabs cannot open', () => {
    const recent: Tab[] = [{ kind: 'board', id: 'b1' }];
    const view = (kind: string) => kind !== 'board' && kind !== 'file';
    expect(ids('', { recent, view })).not.toContain('board:b1');
    expect(ids('garden', { view })).toEqual(['page:plan']);
    expect(ids('garden', { view }, { category: 'file' })).toEqual([]);
  });

  test('with a filter, groups follow their first result', () => {
    const shown = compute(sources(), state('garden'));
    expect(shown.groups.map((g) => g.group)).toEqual(['board', 'page']);
  });

  test('the pager pages through 40 results at a time', () => {
    const pages: typeof PAGES = {};
    for (let k = 0; k < 95; k++) pages[`p${k}`] = [`p${String(k).padStart(2, '0')}.md`, 'shared word\n'];
    const first = compute(sources({ pages }), state('shared'));
    expect(first.results).toHaveLength(40);
    expect(first.pager).toEqual({ previous: false, next: true, first: 1, last: 40 });
    const last = compute(sources({ pages }), state('shared', { offset: 80 }));
    expect(last.pager).toEqual({ previous: true, next: false, first: 81, last: 95 });
    expect(compute(sources(), state('plan')).pager).toBeNull();
  });
});

describe('status and errors', () => {
  test.each([
    ['513 characters', 'x'.repeat(513), {}, { error: 'invalid_search' }],
    ['a field value it refuses', 'is:foo', {}, { error: 'invalid_search' }],
    ['an invalid card term', 'due:never @me', {}, { error: 'invalid_search' }],
    ['a card query', '@me due:week', {}, { status: 'searchNoCards', error: null }],
    ['nothing found', 'zzqx', {}, { status: 'searchNoMatches' }],
    ['indexing over similar matches', 'prazdnik', { indexing: () => true }, { status: 'searchIndexing' }],
  ])('%s', (_, text, over, expected) => {
    expect(compute(sources(over as Partial<Sources>), state(text))).toMatchObject(expected);
  });

  test('512 characters are still a query', () => {
    const text = Array.from({ length: 20 }, () => 'a'.repeat(24)).join(' ').padEnd(512);
    expect(text).toHaveLength(512);
    expect(compute(sources(), state(text)).error).toBeNull();
  });
});

describe('the create-page offer', () => {
  test.each([
    ['nothing found', 'Shopping list', {}, {}, 'Shopping list'],
    ['something found', 'plan', {}, {}, null],
    ['read-only', 'Shopping list', { canEdit: () => false }, {}, null],
    ['while indexing', 'Shopping list', { indexing: () => true }, {}, null],
    ['a number sign', 'a#b', {}, {}, null],
    ['not a file name', 'trailing.', {}, {}, null],
    ['a later page', 'Shopping list', {}, { offset: 40 }, null],
    ['another category', 'Shopping list', {}, { category: 'page' }, null],
    ['command mode', '> zzqx', {}, {}, null],
  ])('%s', (_, text, over, patch, create) => {
    expect(compute(sources(over as Partial<Sources>), state(text, patch as Partial<State>)).create).toBe(create);
  });
});

describe('excerpts, marks and reopening at a match', () => {
  test('the mark sits at the match offset, not at the first equal text', () => {
    const body = 'plan A, then plan B';
    expect(excerptParts(body, 13, 17)).toEqual({ before: 'plan A, then ', match: 'plan', after: ' B' });
  });

  test('bidirectional controls are dropped and the excerpt stays on its line', () => {
    const body = 'first line\n\u202eevil \u2066word\u2069 tail\u202c\nnext';
    expect(excerptParts(body, body.indexOf('word'), body.indexOf('word') + 4)).toEqual({ before: 'evil ', match: 'word', after: ' tail' });
  });

  test.each<[string, string, string, { before: string; match: string; after: string }]>([
    ['a heading with an image', '# ![Yjs](https://example.com/y.svg) Yjs docs\n', 'docs', { before: 'Yjs Yjs ', match: 'docs', after: '' }],
    ['a list item with a link and bold', '- [ ] read [the **plan**](a.md) today\n', 'plan', { before: 'read the ', match: 'plan', after: ' today' }],
    ['a quote with code', '> run `make test` now\n', 'make', { before: 'run ', match: 'make', after: ' test now' }],
    ['a wiki image', 'see ![[Pic.png|300]] here\n', 'Pic', { before: 'see ', match: 'Pic', after: '.png here' }],
    ['a match in an address', 'see [site](https://quill.example) here\n', 'quill', { before: 'see [site](https://', match: 'quill', after: '.example) here' }],
  ])('an excerpt shows the text, not its Markdown: %s', (_name, body, word, parts) => {
    const at = body.indexOf(word, body.indexOf(word) === body.lastIndexOf(word) ? 0 : body.lastIndexOf(word));
    expect(excerptParts(body, at, at + word.length)).toEqual(parts);
  });

  test('names are marked where the word stands, when folding keeps their length', () => {
    expect(nameMark('The Garden plan', ['garden'])).toEqual([4, 10]);
    expect(nameMark('Ёлка', ['елка'])).toEqual([0, 4]);
    expect(nameMark('Plan', ['zz'])).toBeUndefined();
  });

  test.each([
    ['still at its offset', 'a plan b', 2, 'plan', 2],
    ['moved, once', 'xx a plan b', 2, 'plan', 5],
    ['moved, now twice', 'plan and plan', 3, 'plan', null],
    ['gone', 'nothing', 0, 'plan', null],
  ])('a match %s', (_, text, offset, match, at) => {
    expect(matchNow(text, offset, match)).toBe(at);
  });
});

describe('saved searches', () => {
  test('star adds newest first, star again removes, the 61st is refused', () => {
    expect(toggleSaved(['b'], ' a ')).toEqual(['a', 'b']);
    expect(toggleSaved(['a', 'b'], 'a')).toEqual(['b']);
    const full = Array.from({ length: SAVED_LIMIT }, (_, k) => `q${k}`);
    expect(() => toggleSaved(full, 'one more')).toThrow('search_saved_limit');
    expect(toggleSaved(full, 'q5')).toHaveLength(SAVED_LIMIT - 1);
  });
});

describe('the steps of a search', () => {
  // The cards' search ends in one step; the steps after it are the search's hand-backs.
  function stepsAfterCards(text: string, patch: Partial<State> = {}) {
    let ended = false;
    const cards: Sources['cards'] = function* () {
      ended = true;
      return { results: [], more: false, approximate: false };
    };
    const steps = computing(sources({ cards, folderProject: false }), state(text, patch));
    let after = 0;
    for (let step = steps.next(); !step.done; step = steps.next()) if (ended) after++;
    return [ended, after];
  }
  test.each([
    // A card query searches no files: it ends with the cards' step, not in a slice of its own.
    ['a card query', 'name:plan', {}, [true, 0]],
    ['a plain word, with files to search', 'plan', {}, [true, 1]],
    ['a plain word in the Cards category', 'plan', { category: 'card' as const }, [true, 0]],
  ])('%s: %j steps after the cards', (_name, text, patch, expected) => {
    expect(stepsAfterCards(text, patch)).toEqual(expected);
  });
});
