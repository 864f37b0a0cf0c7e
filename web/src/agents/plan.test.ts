import { describe, expect, test } from 'vitest';
import { codeOf } from '../workspace/testing/project';
import { newWorkspaceRecord, type PageRecord } from '../workspace/records/records';
import { CountedMap } from '../workspace/work/countedmap';
import { buildPlan, ruleFor, type PlanWork } from './plan';
import type { McpPlanForm, McpRule } from './types';

function work(paths: string[], folders: string[], over: Partial<PlanWork> = {}): PlanWork {
  const data = newWorkspaceRecord('Notes', 'p1');
  paths.forEach((path, k) => (data.pages[`id${k}`] = { id: `id${k}`, path, shared: false, version: 1, fileId: `f${k}` } as PageRecord));
  return {
    data,
    prefix: 'vault:x:local:',
    user: null,
    accessVersion: 0,
    hasFolder: (path) => folders.includes(path),
    pages: Object.values(data.pages),
    conflicts: {},
    docs: new Map(),
    folder: {} as PlanWork['folder'],
    canEdit: () => true,
    hashes: new Map(),
    files: [],
    metadata: new CountedMap(),
    pageStateVersion: 0,
    treeVersion: 0,
    readOnly: false,
    ...over,
  };
}

const form = (rules: McpPlanForm['rules'], automatic = false): McpPlanForm => ({ name: 'Editor', minutes: 60, rules, automatic });
const folder = (path: string, write = false) => ({ path, kind: 'folder' as const, write });
const file = (path: string, write = false) => ({ path, kind: 'file' as const, write });

describe('ruleFor', () => {
  const rules: McpRule[] = [file('Notes/deep/a.md', true), folder('Notes/deep'), folder('Notes', true)];
  test.each([
    ['Notes/deep/a.md', 'Notes/deep/a.md'],
    ['Notes/deep/b.md', 'Notes/deep'],
    ['Notes/b.md', 'Notes'],
    ['Notes/deep/A.md', undefined],
    ['notes/b.md', undefined],
    ['Notes/de\u200bep/b.md', undefined],
    ['Ｎotes/b.md', undefined],
    ['Notes', undefined],
    ['Notes/deep', undefined],
    ['Other/b.md', undefined],
    ['Notesx/b.md', undefined],
  ])('%s is decided by %s', (path, rule) => {
    expect(ruleFor(rules, path)?.path).toBe(rule);
  });
});

describe('buildPlan', () => {
  const w = work(['Notes/a.md', 'Notes/b.md', 'Notes/c.txt', 'Other/d.md'], ['Notes', 'Other']);

  test('a longer file rule writes one page of a read-only folder', () => {
    const plan = buildPlan(w, form([folder('Notes'), file('Notes/a.md', true)]));
    expect([...plan.pages.values()].map((entry) => [entry.path, entry.write])).toEqual([
      ['Notes/a.md', true],
      ['Notes/b.md', false],
    ]);
    expect(plan.rules.map((rule) => rule.path)).toEqual(['Notes/a.md', 'Notes']);
    expect(plan.mode).toBe('review');
    expect(plan.name).toBe('Editor');
  });

  test('a writing folder rule creates on disk in a folder project', () => {
    const plan = buildPlan(w, form([folder('Notes', true)], true));
    expect(plan.rules[0]).toEqual({ path: 'Notes', kind: 'folder', write: true, creates: 'local' });
    expect(plan.mode).toBe('auto');
    expect(plan.cloud).toBe(false);
  });

  test.each([
    ['two rules differing in case', [folder('Notes'), folder('notes')], false],
    ['a folder named in another case', [folder('notes')], false],
    ['a file named in another case', [file('notes/a.md')], false],
    ['a plain-text page', [file('Notes/c.txt')], false],
    ['a read-only form with automatic saving', [folder('Notes')], true],
    ['no rule', [], false],
    ['33 rules', Array.from({ length: 33 }, (_, k) => file(`Notes/${k}.md`)), false],
    ['a folder that is not there', [folder('Gone', true)], false],
  ])('%s gives mcp_scope', async (_, rules, automatic) => {
    expect(await codeOf(() => buildPlan(w, form(rules, automatic)))).toBe('mcp_scope');
  });

  test('a name, duration or rule of the wrong shape gives mcp_scope', async () => {
    expect(await codeOf(() => buildPlan(w, { ...form([folder('Notes')]), name: ' ' }))).toBe('mcp_scope');
    expect(await codeOf(() => buildPlan(w, { ...form([folder('Notes')]), minutes: 30 }))).toBe('mcp_scope');
    expect(await codeOf(() => buildPlan(w, form([{ path: 'Notes', kind: 'tree' as 'file', write: false }])))).toBe('mcp_scope');
  });

  test('a page missing on disk, under review or in conflict is not readable', async () => {
    const held = work(['Notes/a.md', 'Notes/b.md', 'Notes/c.md'], ['Notes']);
    held.data.pages.id0!.missing = true;
    held.data.pages.id1!.review = {};
    held.conflicts.id2 = {} as never;
    expect(await codeOf(() => buildPlan(held, form([folder('Notes')])))).toBe('mcp_scope');
  });

  test('a record whose path changed since the last build is checked again', () => {
    const held = work(['Notes/a.md', 'Notes/b.md'], ['Notes']);
    expect(buildPlan(held, form([folder('Notes')])).pages.size).toBe(2);
    held.data.pages.id1!.path = 'Notes/b.txt';
    expect([...buildPlan(held, form([folder('Notes')])).pages.keys()]).toEqual(['Notes/a.md']);
  });

  test('writing where the user may not edit gives read_only', async () => {
    const readOnly = work(['Notes/a.md'], ['Notes'], { canEdit: () => false });
    expect(await codeOf(() => buildPlan(readOnly, form([folder('Notes', true)])))).toBe('read_only');
    expect(buildPlan(readOnly, form([folder('Notes')])).mode).toBe('read');
  });
});
