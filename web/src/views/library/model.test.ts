import { describe, expect, test } from 'vitest';
import { collatorOf, libraryPages, readCatalog, sectionPages, shownRows, timeText, type PageSource, type Section } from './model';

const page = (id: string, path: string, scope: 'shared' | 'private' = 'private', more: Partial<PageSource> = {}): PageSource => ({ id, path, scope, ...more });

const pages = libraryPages([
  page('p10', 'Page 10.md'),
  page('p9', 'page 9.md'),
  page('skill', 'docs/Skill.md'),
  page('skills', 'skills.md'),
  page('SKILL', 'agents/SKILL.md', 'shared'),
  page('proj', 'Projects.md'),
  page('alpha', 'Projects/Alpha.md'),
  page('beta', 'Projects/beta.md'),
  page('alphaNotes', 'Projects/Alpha/Notes.md'),
  page('team', 'Team.md', 'shared'),
  page('teamA', 'Team/a.md', 'shared'),
  page('other', 'Team/b.md'),
]);
const collator = collatorOf('en');
const names = (section: Section, order = { recent: [] as string[], favorites: [] as string[] }) => sectionPages(pages, section, order, collator).map((p) => p.path);

describe('library sections', () => {
  test.each([
    ['all', ['Team/a.md', 'Projects/Alpha.md', 'Team/b.md', 'Projects/beta.md', 'Projects/Alpha/Notes.md', 'page 9.md', 'Page 10.md', 'Projects.md', 'agents/SKILL.md', 'docs/Skill.md', 'skills.md', 'Team.md']],
    ['skills', ['agents/SKILL.md', 'docs/Skill.md']],
    ['shared', ['Team/a.md', 'agents/SKILL.md', 'Team.md']],
  ] as const)('%s, by name with numbers in order and case ignored, then by path', (section, expected) => {
    expect(names(section)).toEqual(expected);
  });

  test('recents and favourites keep their own order, once each, pages only', () => {
    expect(names('recent', { recent: ['team', 'p9', 'gone', 'team'], favorites: [] })).toEqual(['Team.md', 'page 9.md']);
    expect(names('favorites', { recent: [], favorites: ['beta', 'alpha'] })).toEqual(['Projects/beta.md', 'Projects/Alpha.md']);
  });

  test('a page heads the pages of the folder beside it on its own side', () => {
    const parent = Object.fromEntries(pages.map((p) => [p.id, p.parent]));
    expect(parent).toMatchObject({ alpha: 'proj', beta: 'proj', alphaNotes: 'alpha', teamA: 'team', other: null, proj: null });
  });
});

describe('shown rows', () => {
  const rows = (section: Section, expanded: string[], query = '', order = { recent: [] as string[], favorites: [] as string[] }) =>
    shownRows(sectionPages(pages, section, order, collator), pages, section, query, new Set(expanded), collator).map((row) => `${'  '.repeat(row.depth)}${row.page.name}${row.expandable ? (row.expanded ? ' -' : ' +') : ''}`);

  test('in a sorted section children show only under their listed parent, sorted the same way', () => {
    expect(rows('private', [])).toEqual(['b', 'page 9', 'Page 10', 'Projects +', 'Skill', 'skills']);
    expect(rows('private', ['proj', 'alpha'])).toEqual(['b', 'page 9', 'Page 10', 'Projects -', '  Alpha -', '    Notes', '  beta', 'Skill', 'skills']);
    expect(rows('shared', ['team'])).toEqual(['SKILL', 'Team -', '  a']);
  });

  test('a page of another side stays on top: the private b.md beside the shared Team.md', () => {
    expect(rows('all', [])).toContain('b');
    expect(rows('all', ['team'])).toEqual(expect.arrayContaining(['Team -', '  a', 'b']));
  });

  test('in recents every listed page stays on top, and a branch shows only the children not listed', () => {
    expect(rows('recent', ['proj'], '', { recent: ['proj', 'beta'], favorites: [] })).toEqual(['Projects -', '  Alpha +', 'beta']);
  });

  test('a search keeps the pages whose path holds the text, flat', () => {
    expect(rows('private', ['proj'], 'ALPHA')).toEqual(['Alpha', 'Notes']);
    expect(rows('private', [], 'nothing')).toEqual([]);
  });
});

describe('stored state', () => {
  const project = '00000000-0000-4000-8000-000000000001';
  test.each([
    ['another project', { project: 'x', library: { section: 'all' } }, 'recent', false],
    ['this project', { project, library: { section: 'all', properties: true } }, 'all', true],
    ['an unknown section', { project, library: { section: 'bogus' } }, 'recent', false],
    ['a list for an object', [project], 'recent', false],
    ['nothing', undefined, 'recent', false],
  ])('%s', (_name, value, section, properties) => {
    const state = readCatalog(value, project);
    expect(state.library.section).toBe(section);
    expect(state.library.properties).toBe(properties);
    expect(state.project).toBe(project);
  });

  test('open modes are kept per section when valid', () => {
    const state = readCatalog({ project: 'p', library: { openIn: { all: 'side', recent: 'window', __proto__: 'side' } } }, 'p');
    expect(state.library.openIn).toEqual({ all: 'side' });
  });
});

describe('times', () => {
  const now = Date.UTC(2026, 2, 10, 12);
  test.each([
    [now - 30_000, 'Just now'],
    [now - 5 * 60_000, '5 minutes ago'],
    [now - 3 * 3_600_000, '3 hours ago'],
    [Date.UTC(2026, 0, 2, 12), 'Jan 2, 2026'],
  ])('%s reads %s', (time, expected) => {
    expect(timeText(time, now, 'en', 'Just now')).toBe(expected);
  });

  test('times that are not finite or too far out are not shown', () => {
    const [odd] = libraryPages([page('x', 'x.md', 'private', { edited: Number.NaN, visited: 9e15 })]);
    expect(odd!.edited).toBe(null);
    expect(odd!.visited).toBe(null);
  });
});
