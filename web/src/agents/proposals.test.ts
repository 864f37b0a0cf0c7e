import { describe, expect, test } from 'vitest';
import { codeOf } from '../workspace/testing/project';
import { newWorkspaceRecord } from '../workspace/records/records';
import type { WriteRequest } from './calls';
import { checkText, makeProposal, type ProposalWork } from './proposals';
import type { McpPlan } from './types';

const plan = (over: Partial<McpPlan> = {}): McpPlan => ({
  name: 'Editor',
  minutes: 60,
  rules: [{ path: 'Notes', kind: 'folder', write: true, creates: 'local' }],
  pages: new Map(),
  mode: 'auto',
  binding: '',
  cloud: false,
  writesCloud: false,
  ...over,
});

const work = (taken: string[] = []): ProposalWork => ({
  data: newWorkspaceRecord('Notes', 'p1'),
  folder: {} as ProposalWork['folder'],
  canEdit: () => true,
  canWritePage: () => true,
  inUse: (path: string) => taken.some((each) => each.toLowerCase() === path.toLowerCase()),
  conflicts: {},
  docs: new Map(),
  pages: [],
  cardsFor: () => [],
});

const create = (path: string, text = 'x'): WriteRequest => ({ method: 'quillfen_create', path, text });

describe('the text check', () => {
  test.each([
    ['4 MiB', 'a'.repeat(4_194_304), true],
    ['4 MiB and a byte', 'a'.repeat(4_194_305), false],
    ['4 MiB in two-byte characters', 'é'.repeat(2_097_152), true],
    ['100,000 lines', 'x\n'.repeat(99_999) + 'x', true],
    ['100,001 lines', 'x\n'.repeat(100_000) + 'x', false],
    ['100,001 lines by CR', 'x\r'.repeat(100_000) + 'x', false],
    ['CR LF counts once', 'x\r\n'.repeat(99_999) + 'x', true],
    ['a NUL', 'a\u0000b', false],
    ['a lone surrogate', 'a\udc00', false],
  ])('%s', async (_, text, ok) => {
    expect(await codeOf(() => checkText(text))).toBe(ok ? 'passed' : 'too_large');
  });
});

describe('a new page', () => {
  test.each([
    ['a short alias as a folder', 'Notes/PROGRA~1/new.md'],
    ['a short alias with an extension', 'Notes/DOCUME~12.OLD/new.md'],
    ['a path in use in another case', 'Notes/Taken.md'],
    ['a read rule', 'Notes/Read/new.md'],
  ])('%s is path_unavailable', async (_, path) => {
    const p = plan({ rules: [{ path: 'Notes/Read', kind: 'folder', write: false }, { path: 'Notes', kind: 'folder', write: true, creates: 'local' }] });
    expect(await codeOf(() => makeProposal(work(['notes/taken.md']), p, create(path)))).toBe(path.includes('Read') ? 'denied' : 'path_unavailable');
  });

  test('a page of 16,384 blocks may be created, one more is too large; the long name without a digit run is fine', async () => {
    const blocks = (n: number) => Array.from({ length: n }, (_, k) => `# h${k}`).join('\n');
    expect(makeProposal(work(), plan(), create('Notes/ok~name/new.md', blocks(16_384))).after.length).toBeGreaterThan(0);
    expect(await codeOf(() => makeProposal(work(), plan(), create('Notes/new.md', blocks(16_385))))).toBe('too_large');
  });

  test('a path under a cloud scope only up to case or width is path_unavailable, though its rule creates on disk', async () => {
    const linked = work();
    linked.data.connection = { id: 'c1', account: 'u1' };
    linked.data.scopes = [{ folder: 'Notes/Shared', name: 'Shared' }];
    for (const path of ['Notes/shared/new.md', 'Notes/ＳＨＡＲＥＤ/new.md']) expect(await codeOf(() => makeProposal(linked, plan(), create(path)))).toBe('path_unavailable');
    expect(makeProposal(linked, plan(), create('Notes/Sharedness/new.md')).remote).toBeNull();
  });

  test('a read-only plan refuses any write', async () => {
    expect(await codeOf(() => makeProposal(work(), plan({ mode: 'read' }), create('Notes/new.md')))).toBe('denied');
  });
});
