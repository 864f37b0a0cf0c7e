import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import {
  cloudPath,
  detectMoves,
  foldCase,
  hasAncestorIn,
  isValidName,
  isValidPath,
  localPath,
  scopesOf,
  type MoveEntry,
  type MovePage,
} from './paths';

function codeOf(run: () => unknown): string | undefined {
  try {
    run();
  } catch (error) {
    return error instanceof QuillfenError ? error.code : 'not a QuillfenError';
  }
  return undefined;
}

describe('isValidName', () => {
  it.each<[string, boolean]>([
    ['notes.md', true],
    ['CONSOLE.md', true],
    ['builder', true],
    ['builds', true],
    ['build.md', true],
    ['COM10', true],
    ['LPT', true],
    ['COM1x', true],
    [' leading blank.md', true],
    ['Заметки.md', true],
    ['a'.repeat(255), true],
    ['a'.repeat(256), false],
    ['я'.repeat(127) + 'a', true], // 255 bytes
    ['я'.repeat(128), false], // 256 bytes
    ['😀'.repeat(63) + 'abc', true], // 255 bytes
    ['😀'.repeat(64), false], // 256 bytes
    ['', false],
    ['.hidden', false],
    ['trailing.', false],
    ['trailing ', false],
    ['a:b', false],
    ...['<', '>', '"', '/', '\\', '|', '?', '*'].map((c): [string, boolean] => [`a${c}b`, false]),
    ['tab\there', false],
    ['del\u007f', false],
    ['c1\u0085', false],
    ['c1\u009f', false],
    ['nbsp\u00a0ok', true],
    ['lone\ud800', false],
    ['CON', false],
    ['con', false],
    ['Con.md', false],
    ['com1.txt', false],
    ['COM¹', false],
    ['com².md', false],
    ['lpt³', false],
    ['LPT0', false],
    ['CLOCK$', false],
    ['conin$.log', false],
    ['CONOUT$', false],
    ['aux', false],
    ['PRN.x', false],
    ['nul', false],
    ['LPT¹ .txt', false],
    ['con  .md', false],
    ['Build', false],
    ['__PYCACHE__', false],
    ['node_modules', false],
    ['Target', false],
    ['DIST', false],
  ])('%j → %s', (name, valid) => {
    expect(isValidName(name)).toBe(valid);
  });
});

describe('isValidPath', () => {
  const parts = (n: number) => Array.from({ length: n }, (_, i) => `p${i}`).join('/');
  it.each([
    ['notes/a.md', true],
    [parts(64), true],
    [parts(65), false],
    ['', false],
    ['a//b.md', false],
    ['/a.md', false],
    ['a.md/', false],
    ['./a.md', false],
    ['notes/dist/a.md', false],
    ['notes/dist.md', true],
    [`${'a'.repeat(200)}/`.repeat(7) + 'b'.repeat(193), true], // 1600 bytes
    [`${'a'.repeat(200)}/`.repeat(7) + 'b'.repeat(194), false], // 1601 bytes
  ])('%j → %s', (path, valid) => {
    expect(isValidPath(path)).toBe(valid);
  });
});

describe('foldCase', () => {
  it.each([
    ['Notes/Plan.md', 'notes/plan.md', true],
    ['Caf\u00e9.md', 'cafe\u0301.md', true], // composed and decomposed
    ['ÄRGER.md', 'ärger.md', true],
    ['ЁЛКА.md', 'ёлка.md', true],
    // Compatibility forms stay apart: only canonical equivalence folds.
    ['\ufb01le.md', 'file.md', false],
    ['\uff21.md', 'a.md', false],
    ['x\u00b2.md', 'x2.md', false],
  ])('%j and %j collide: %s', (a, b, same) => {
    expect(foldCase(a) === foldCase(b)).toBe(same);
  });
});

describe('scopes', () => {
  const scopes = [
    { folder: 'Notes', name: 'Shared' },
    { folder: 'Docs/Plans', name: 'Plans' },
  ];

  it.each([
    ['Notes/a.md', 'Shared/a.md'],
    ['Notes/deep/b.md', 'Shared/deep/b.md'],
    ['Docs/Plans/b.md', 'Plans/b.md'],
    ['Notes', null],
    ['Other/c.md', null],
    ['Notesx/a.md', null],
    ['Notes//a.md', null],
  ])('cloudPath(%j) = %j', (path, expected) => {
    expect(cloudPath(path, scopes)).toBe(expected);
  });

  it.each([
    ['Plans/b.md', 'Docs/Plans/b.md'],
    ['Shared/a.md', 'Notes/a.md'],
    ['Plans', null],
    ['Elsewhere/a.md', null],
  ])('localPath(%j) = %j', (path, expected) => {
    expect(localPath(path, scopes)).toBe(expected);
  });

  it('maps through the whole project and skips a scope whose result is no valid path', () => {
    const whole = [{ folder: '', name: '' }];
    expect(cloudPath('a/b.md', whole)).toBe('a/b.md');
    expect(localPath('a/b.md', whole)).toBe('a/b.md');
    // The first scope gives a path of 65 parts; the second one still maps.
    const deep = Array.from({ length: 63 }, (_, i) => `d${i}`).join('/');
    const two = [
      { folder: 'x', name: deep },
      { folder: '', name: 'root' },
    ];
    expect(cloudPath('x/y/z.md', two)).toBe('root/x/y/z.md');
  });

  it('scopesOf orders, deduplicates, nests and refuses', () => {
    expect(scopesOf(['A', 'A/B', 'A'])).toEqual([{ folder: 'A', name: 'A' }]);
    expect(scopesOf(['Docs/Plans', 'Notes'])).toEqual([
      { folder: 'Notes', name: 'Notes' },
      { folder: 'Docs/Plans', name: 'Plans' },
    ]);
    expect(scopesOf(['x/y', ''])).toEqual([{ folder: '', name: '' }]);
    expect(codeOf(() => scopesOf(['A/x', 'B/x']))).toBe('already_exists');
    expect(codeOf(() => scopesOf(['A/x', 'B/X']))).toBe('already_exists');
    expect(codeOf(() => scopesOf(['a//b']))).toBe('bad_path');
    expect(codeOf(() => scopesOf([]))).toBe('no_folder');
  });
});

describe('hasAncestorIn', () => {
  it.each([
    [[], 'a/b.md', false],
    [['a'], 'a/b.md', true],
    [['a/b.md'], 'a/b.md', true],
    [['a/b'], 'a/b/c/d.md', true],
    [['a/b'], 'a/bc/d.md', false],
    [['b'], 'a/b/c.md', false],
  ])('%j holds %j: %s', (folders, path, expected) => {
    expect(hasAncestorIn(new Set(folders), path)).toBe(expected);
  });
});

describe('detectMoves', () => {
  const file = (path: string, fileId?: string): MoveEntry => ({ path, dir: false, fileId });
  const page = (id: string, path: string, fileId?: string, extra: Partial<MovePage> = {}): MovePage => ({
    id,
    path,
    fileId,
    ...extra,
  });
  const scopes = [{ folder: 'Shared', name: 'Shared' }];

  it('reports a renamed file as a move, not when the old path still exists', () => {
    const pages = [page('p', 'a.md', 'f1')];
    const moved = detectMoves(pages, [file('b.md', 'f1')], [], new Set());
    expect(moved.moves).toEqual([{ page: pages[0], path: 'b.md' }]);
    expect(moved.unavailable.size).toBe(0);

    const kept = detectMoves(pages, [file('a.md', 'f2'), file('b.md', 'f1')], [], new Set());
    expect(kept.moves).toEqual([]);
    expect(kept.unavailable.size).toBe(0);
  });

  it('accepts a change of letter case only', () => {
    const pages = [page('p', 'Plan.md', 'f1')];
    expect(detectMoves(pages, [file('plan.md', 'f1')], [], new Set()).moves).toEqual([{ page: pages[0], path: 'plan.md' }]);
  });

  it('treats doubtful cases as no move', () => {
    // Two files with one identity.
    const twice = detectMoves([page('p', 'a.md', 'f1')], [file('b.md', 'f1'), file('c.md', 'f1')], [], new Set());
    expect(twice.moves).toEqual([]);
    expect([...twice.unavailable]).toEqual(['p']);

    // Two pages with one identity index none of them.
    const pagesTwice = detectMoves([page('p', 'a.md', 'f1'), page('q', 'x.md', 'f1')], [file('b.md', 'f1')], [], new Set());
    expect(pagesTwice.moves).toEqual([]);
    expect([...pagesTwice.unavailable].sort()).toEqual(['p', 'q']);

    // Another page already holds the new path.
    const taken = detectMoves([page('p', 'a.md', 'f1'), page('q', 'B.md', undefined, { missing: true })], [file('b.md', 'f1')], [], new Set());
    expect(taken.moves).toEqual([]);
    expect([...taken.unavailable]).toEqual(['p']);

    // A missing page is not matched by its identity.
    const missing = detectMoves([page('p', 'a.md', 'f1', { missing: true })], [file('b.md', 'f1')], [], new Set());
    expect(missing.moves).toEqual([]);
    expect(missing.unavailable.size).toBe(0);

    // Only text pages are candidates.
    const notText = detectMoves([page('p', 'a.md', 'f1')], [file('b.pdf', 'f1'), { path: 'c.md', dir: true, fileId: 'f1' }], [], new Set());
    expect(notText.moves).toEqual([]);
  });

  it('leaves a page inside an unreadable folder alone', () => {
    const pages = [page('p', 'locked/a.md', 'f1'), page('q', 'locked/b.md', 'f2')];
    const report = detectMoves(pages, [file('open/a.md', 'f1')], [], new Set(['locked']));
    expect(report.moves).toEqual([]);
    expect(report.unavailable.size).toBe(0);
  });

  it('sends a private page moved into a shared folder to review', () => {
    const pages = [page('p', 'a.md', 'f1')];
    const report = detectMoves(pages, [file('Shared/a.md', 'f1')], scopes, new Set());
    expect(report.moves).toEqual([{ page: pages[0], path: 'Shared/a.md' }]);
    expect([...report.review]).toEqual(['Shared/a.md']);
  });

  it('reports a shared page that left every scope as an exit', () => {
    const pages = [page('p', 'Shared/a.md', 'f1', { shared: true })];
    const report = detectMoves(pages, [file('a.md', 'f1')], scopes, new Set());
    expect(report.moves).toEqual([]);
    expect([...report.exits]).toEqual([['p', 'a.md']]);
    expect(report.review.size).toBe(0);
  });

  it('marks a shared page replaced when another page file moves onto its path', () => {
    const pages = [page('p', 'a.md', 'f1'), page('s', 'Shared/b.md', 'f2', { shared: true })];
    const report = detectMoves(pages, [file('Shared/b.md', 'f1')], scopes, new Set());
    expect([...report.replaced]).toEqual(['s']);
    expect(report.moves).toEqual([]);
    expect([...report.review]).toEqual(['Shared/b.md']);
    // The path of the shared page still lists, so only the private page is gone.
    expect([...report.unavailable]).toEqual(['p']);
  });

  it('after a private page vanished, looks for new shared files and replacements', () => {
    const pages = [page('p', 'gone.md', 'f0'), page('s', 'Shared/b.md', 'f2', { shared: true })];
    const entries = [file('Shared/new.md', 'f5'), file('Shared/b.md', 'f9'), file('private.md', 'f6')];
    const report = detectMoves(pages, entries, scopes, new Set());
    expect([...report.unavailable]).toEqual(['p']);
    expect([...report.review]).toEqual(['Shared/new.md']);
    expect([...report.replaced]).toEqual(['s']);

    // Without a vanished private page the second look is not taken.
    const quiet = detectMoves([pages[1]!], entries, scopes, new Set());
    expect(quiet.review.size).toBe(0);
    expect(quiet.replaced.size).toBe(0);
  });
});
