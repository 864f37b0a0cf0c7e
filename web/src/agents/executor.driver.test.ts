// The agent executor over a scripted bridge, on the real folder store: what links may read and
// write, the one commit a write makes, reviews, limits, link ends and the audit log.
import { afterEach, describe, expect, test, vi } from 'vitest';
import { agentLogKey, docKey } from '../store/cachekeys';
import { findDriver, until } from '../workspace/testing/driver';
import { TestProject } from '../workspace/testing/project';
import type { Work } from '../workspace/work/work';
import type { AgentBridge, LinkEvent, McpClientConfig, McpControl } from './bridge';
import { logSaving, Mcp } from './executor';
import type { McpLink, McpPlanForm } from './types';
import type { FileConflict } from '../workspace/work/types';
import { renameSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const binary = findDriver();
if (!binary) console.warn('executor.driver.test: no quillfen_local_driver in build/*/native; skipping');

/** The host's side of the links, scripted: it relays calls and keeps every control message. */
class Script implements AgentBridge {
  readonly handlers = new Map<string, (event: LinkEvent) => void>();
  readonly controls: { id: string; command: McpControl }[] = [];
  private readonly waiting = new Map<string, (answer: unknown) => void>();
  pending = true;
  onPending: (() => void) | null = null;
  private calls = 0;

  async open(id: string, _minutes: number, onEvent: (event: LinkEvent) => void): Promise<McpClientConfig> {
    this.handlers.set(id, onEvent);
    return { args: ['--mcp'], command: '/usr/bin/quillfen', env: { QUILLFEN_MCP: `secret-${id}` } };
  }

  async control(id: string, command: McpControl): Promise<boolean> {
    this.controls.push({ id, command });
    if (command.kind === 'reply') {
      this.waiting.get(command.request)?.(command.response);
      this.waiting.delete(command.request);
      return true;
    }
    if (command.kind === 'pending') {
      this.onPending?.();
      return this.pending;
    }
    return this.handlers.has(id);
  }

  /** Sends a call on the link and resolves with the executor's answer. */
  call(link: McpLink, method: string, params: Record<string, unknown> = {}): { id: string; answer: Promise<any> } {
    const id = `call-${++this.calls}`;
    const answer = new Promise((resolve) => this.waiting.set(id, resolve));
    this.handlers.get(link.id)!({ id, method, params });
    return { id, answer };
  }

  event(link: McpLink, event: LinkEvent): void {
    this.handlers.get(link.id)!(event);
  }
}

const FILES = {
  'Notes/a.md': '\ufeff# A\r\n\r\nfirst line\r\n\r\n- [ ] task\r\n',
  'Notes/b.md': '# B\n\nbody\n',
  'Other/c.md': '# C\n',
};

const form = (over: Partial<McpPlanForm> = {}): McpPlanForm => ({
  name: 'Editor',
  minutes: 60,
  rules: [{ path: 'Notes', kind: 'folder', write: true }],
  automatic: true,
  ...over,
});

describe.skipIf(!binary)('the agent executor on the real folder store', () => {
  let project: TestProject;
  let stops: (() => void)[] = [];
  afterEach(async () => {
    vi.useRealTimers();
    logSaving.ms = 1_000;
    for (const stop of stops.splice(0)) stop();
    await project?.end();
  });

  async function setUp(files: Record<string, string> = FILES) {
    project = new TestProject(binary!, files);
    const work = await project.open();
    return start(work);
  }

  function start(work: Work) {
    const bridge = new Script();
    const session = { work, opening: false, desktop: true, user: null };
    const mcp = new Mcp(session, work, null, () => false, bridge);
    stops.push(mcp.start());
    return { work, bridge, mcp, session };
  }

  async function link(mcp: Mcp, over: Partial<McpPlanForm> = {}) {
    const plan = await mcp.preview(form(over));
    return mcp.open(plan, { share: true, automatic: plan.mode === 'auto' }, 'codex');
  }

  test('a read link lists, reads with a stable version and is refused writes; _tools is not logged', async () => {
    const { mcp, bridge } = await setUp();
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    expect(await bridge.call(read, '_tools').answer).toEqual({ ready: true, writable: false });
    expect(await bridge.call(read, 'quillfen_list').answer).toEqual({
      files: [
        { path: 'Notes/a.md', shared: false, write: false },
        { path: 'Notes/b.md', shared: false, write: false },
      ],
      more: false,
    });
    expect(await bridge.call(read, 'quillfen_list', { offset: 1, limit: 1 }).answer).toEqual({ files: [{ path: 'Notes/b.md', shared: false, write: false }], more: false });
    const first = await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(first).toMatchObject({ path: 'Notes/b.md', offset: 0, length: 10, text: '# B\n\nbody\n' });
    const again = await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md', offset: 5, limit: 2, version: first.version }).answer;
    expect(again).toEqual({ path: 'Notes/b.md', offset: 5, length: 10, text: 'bo', version: first.version, nextOffset: 7 });
    expect(await bridge.call(read, 'quillfen_read', { path: 'Other/c.md' }).answer).toEqual({ error: 'unavailable' });
    expect(await bridge.call(read, 'quillfen_append', { path: 'Notes/b.md', version: first.version, text: 'x' }).answer).toEqual({ error: 'denied' });
    expect((await bridge.call(read, 'quillfen_status').answer).scope).toEqual([{ path: 'Notes', kind: 'folder', write: false }]);
    expect(mcp.log.map((entry) => `${entry.action}:${entry.result}`)).toEqual(['status:ok', 'append:refused', 'read:failed', 'read:ok', 'read:ok', 'list:ok', 'list:ok', 'open:ok']);
  });

  test('a link reading more pages than the document budget keeps to it, with no version record of a page that left memory', async () => {
    const files = Object.fromEntries(Array.from({ length: 8 }, (_, k) => [`Notes/p${k}.md`, `# P${k}\n`]));
    const { mcp, bridge, work } = await setUp(files);
    work.documents.budget = { documents: 3, units: 1 << 20 };
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    const versions: string[] = [];
    for (let k = 0; k < 8; k++) {
      // Every other page is opened by the user first: its read goes through its document.
      if (k % 2) {
        await work.load(project.page(work, `Notes/p${k}.md`));
        await work.serial.idle();
        work.documents.trim();
      }
      const answer = await bridge.call(read, 'quillfen_read', { path: `Notes/p${k}.md` }).answer;
      expect(answer.text).toBe(`# P${k}\n`);
      versions.push(answer.version);
      expect(work.docs.size).toBeLessThanOrEqual(3);
      // Records of documents only while those are in memory; those read without one within the budget.
      for (const [id, record] of read.versions) if (record.doc !== null) expect(work.docs.get(id)).toBe(record.doc);
      expect([...read.versions.values()].filter((record) => record.doc === null).length).toBeLessThanOrEqual(3);
    }
    // The page read last keeps its version.
    expect((await bridge.call(read, 'quillfen_read', { path: 'Notes/p7.md', version: versions[7] }).answer).version).toBe(versions[7]);
    expect((await bridge.call(read, 'quillfen_read', { path: 'Notes/p6.md', version: versions[6] }).answer).version).toBe(versions[6]);
    // The first ones are past the budget and are read again from their files.
    for (const k of [0, 1]) {
      const again = await bridge.call(read, 'quillfen_read', { path: `Notes/p${k}.md` }).answer;
      expect(again.text).toBe(`# P${k}\n`);
      expect(again.version).not.toBe(versions[k]);
    }
  });

  // Pages read in this order without their documents; the records kept are the newest that fit.
  test.each([
    ['all within the budget', [6, 6, 8], ['p0', 'p1', 'p2']],
    ['the newest within the units', [8, 8, 8, 8], ['p2', 'p3']],
    ['one larger than the budget alone keeps only its own', [8, 8, 30], ['p2']],
    ['after a large one, the small ones that fit again', [30, 8, 8], ['p1', 'p2']],
  ])('version records of pages read without their documents keep to the text budget: %s', async (_, sizes, kept) => {
    const files = Object.fromEntries(sizes.map((size, k) => [`Notes/p${k}.md`, 'x'.repeat(size - 1) + '\n']));
    const { mcp, bridge, work } = await setUp(files);
    work.documents.budget = { documents: 64, units: 20 };
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    for (let k = 0; k < sizes.length; k++) expect((await bridge.call(read, 'quillfen_read', { path: `Notes/p${k}.md` }).answer).length).toBe(sizes[k]);
    expect([...read.versions.keys()]).toEqual(kept.map((name) => project.page(work, `Notes/${name}.md`)));
  });

  // The bytes a page's document would hold, without the document: line ends, marks, front
  // matter, a last line without its end, characters beyond the basic plane, an empty page.
  test.each([
    ['a mark and CR LF', '\ufeff# A\r\n\r\nfirst line\r\n'],
    ['CR alone', '# R\r\rline\r'],
    ['front matter', '---\ntitle: "x"\n---\n# F\n'],
    ['no line end at the end', '# N\n\nlast'],
    ['non-ASCII', '# Über 😀\n\n€ \u200b\n'],
    ['nothing', ''],
  ])('a read of a page not in memory, %s: the file’s bytes, no document, the same version once its document is made', async (_, text) => {
    const { mcp, bridge, work } = await setUp({ ...FILES, 'Notes/page.md': text });
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    const id = project.page(work, 'Notes/page.md');
    const first = await bridge.call(read, 'quillfen_read', { path: 'Notes/page.md' }).answer;
    expect(first).toMatchObject({ path: 'Notes/page.md', offset: 0, length: text.length, text });
    expect(work.docs.has(id)).toBe(false);
    expect(await work.db.get(work.prefix + docKey(id))).toBeNull();
    await work.load(id);
    expect(work.text(id)).toBe(text);
    expect(await bridge.call(read, 'quillfen_read', { path: 'Notes/page.md', version: first.version }).answer).toMatchObject({ text, version: first.version });
  });

  // Where only the page's document knows its text, the read makes it, as any load: a line
  // linked to a card (its state changes the text), a cached document whose file was written in
  // place since it was listed (the change is merged into it).
  test.each([
    ['a line linked to a card', async (work: Work, id: string) => {
      const doc = await work.load(id);
      work.bind(id, doc.blocks.find((row) => row.raw.includes('task'))!.id, [work.saveBoard('Plans').id]);
    }],
    ['a cached document and its file written in place since', async (work: Work, id: string) => {
      await work.load(id);
      await work.serial.idle();
      return () => project.write('Notes/a.md', '\ufeff# A\r\n\r\nfirst line\r\n\r\n- [ ] task, outside\r\n');
    }],
  ])('a read of a page not in memory with %s goes through its document', async (_, change) => {
    const { mcp, bridge, work } = await setUp();
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    const id = project.page(work, 'Notes/a.md');
    const after = await change(work, id);
    await work.flush();
    work.documents.budget = { documents: 0, units: 0 };
    work.documents.trim();
    work.documents.budget = { documents: 64, units: 1 << 20 };
    expect(work.docs.has(id)).toBe(false);
    after?.();
    const answer = await bridge.call(read, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(work.docs.has(id)).toBe(true);
    if (!answer.error) expect(answer.text).toBe(work.text(id));
    else expect(answer.error).toBe('stale_version');
  });

  test('a read without document gives a token a write takes while the text is the same, and refuses once the user changed it', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    const b = project.page(work, 'Notes/b.md');
    const first = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(work.docs.has(b)).toBe(false);
    (await work.load(b)).edit('# B\n\nbody, typed\n');
    await work.flush();
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version: first.version, text: 'x\n' }).answer).toEqual({ error: 'stale_version' });
    const second = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version: second.version, text: 'x\n' }).answer).toMatchObject({ saved: true });
    expect(project.read('Notes/b.md')).toBe('# B\n\nbody, typed\nx\n');
  });

  test('an automatic append is one commit that keeps the page’s line ends and mark, one undo takes it back, and access survives the save', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    const { version } = await bridge.call(auto, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    const commits = await project.commitsOf(async () => {
      expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/a.md', version, text: '\r\nappended\r\n' }).answer).toEqual({ path: 'Notes/a.md', saved: true, delivery: 'local' });
    });
    expect(commits.filter((c) => c.commit.writes.some((w) => w.path === 'Notes/a.md'))).toHaveLength(1);
    expect(project.read('Notes/a.md')).toBe('\ufeff# A\r\n\r\nfirst line\r\n\r\n- [ ] task\r\n\r\nappended\r\n');
    expect(work.notice).toBe('mcp_saved');
    // Our own save gave the file a new identity; the link follows it.
    const after = await bridge.call(auto, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(after.text).toBe('\ufeff# A\r\n\r\nfirst line\r\n\r\n- [ ] task\r\n\r\nappended\r\n');
    const doc = work.docs.get(project.page(work, 'Notes/a.md'))!;
    doc.undo();
    await work.flush();
    expect(project.read('Notes/a.md')).toBe(FILES['Notes/a.md']);
    expect(await bridge.call(auto, 'quillfen_replace', { path: 'Notes/a.md', version: after.version, before: 'first', text: 'second' }).answer).toEqual({ error: 'stale_version' });
  });

  test('proposal refusals: not unique, no change, a card’s line, a folded heading, a commented block, a short alias, a taken path', async () => {
    const { mcp, bridge, work } = await setUp({ ...FILES, 'Notes/b.md': 'same\n\nsame\n' });
    const auto = await link(mcp);
    const b = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    const replace = (before: string, text: string, path = 'Notes/b.md', version = b.version) => bridge.call(auto, 'quillfen_replace', { path, version, before, text }).answer;
    expect(await replace('same', 'x')).toEqual({ error: 'not_unique' });
    expect(await replace('absent', 'x')).toEqual({ error: 'not_unique' });
    expect(await replace('same\n\nsame', 'same\n\nsame')).toEqual({ error: 'no_change' });
    const a = project.page(work, 'Notes/a.md');
    const doc = await work.load(a);
    const block = doc.blocks.find((row) => row.raw.includes('task'))!;
    const board = work.saveBoard('Plans');
    work.bind(a, block.id, [board.id]);
    await work.flush();
    const read = await bridge.call(auto, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(await replace('- [ ] task', '- [ ] other', 'Notes/a.md', read.version)).toEqual({ error: 'protected_block' });
    expect(await replace('first line', 'changed line', 'Notes/a.md', read.version)).toMatchObject({ saved: true });
    expect(work.cardsFor(a)).toHaveLength(1);
    // A block with layout of its own (folded here) may change but not go.
    const heading = doc.blocks.find((row) => row.raw.startsWith('# A'))!;
    doc.configure(heading.id, { collapsed: true });
    await work.flush();
    const laid = await bridge.call(auto, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(await replace('# A\r\n\r\nchanged line', 'changed line', 'Notes/a.md', laid.version)).toEqual({ error: 'protected_block' });
    expect(await replace('# A', '# A, renamed', 'Notes/a.md', laid.version)).toMatchObject({ saved: true });
    // A block a comment is anchored to may not go either.
    const line = doc.blocks.find((row) => row.raw.startsWith('changed line'))!;
    work.applyRemote(() => (work.data.comments.c1 = { id: 'c1', page: a, block: line.id, body: 'Why?' }));
    const commented = await bridge.call(auto, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(await replace('changed line\r\n\r\n- [ ] task', '- [ ] task', 'Notes/a.md', commented.version)).toEqual({ error: 'protected_block' });
    work.applyRemote(() => delete work.data.comments.c1);
    expect(await bridge.call(auto, 'quillfen_create', { path: 'Notes/PROGRA~1/new.md', text: 'x' }).answer).toEqual({ error: 'path_unavailable' });
    expect(await bridge.call(auto, 'quillfen_create', { path: 'Notes/B.md', text: 'x' }).answer).toEqual({ error: 'path_unavailable' });
    expect(await bridge.call(auto, 'quillfen_create', { path: 'Other/new.md', text: 'x' }).answer).toEqual({ error: 'denied' });
    expect(await bridge.call(auto, 'quillfen_create', { path: 'Notes/new.md', text: '# New\n' }).answer).toEqual({ path: 'Notes/new.md', saved: true, delivery: 'local' });
    expect(project.read('Notes/new.md')).toBe('# New\n');
    const created = await bridge.call(auto, 'quillfen_read', { path: 'Notes/new.md' }).answer;
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/new.md', version: created.version, text: 'more\n' }).answer).toMatchObject({ saved: true });
    expect(project.read('Notes/new.md')).toBe('# New\nmore\n');
  });

  test('a file replaced by another program loses access', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    expect(await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer).toMatchObject({ text: '# B\n\nbody\n' });
    project.write('Notes/b.md.tmp', 'outside\n');
    const { renameSync } = await import('node:fs');
    const { join } = await import('node:path');
    renameSync(join(project.root, 'Notes/b.md.tmp'), join(project.root, 'Notes/b.md'));
    await work.reconcileDisk(true);
    await until(() => !work.busy, 8000, 'the scan');
    expect(await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer).toEqual({ error: 'unavailable' });
  });

  // More pages than one host read takes: the page changed is the last of them.
  const MANY = Object.fromEntries(Array.from({ length: 200 }, (_, k) => [`Notes/p${String(k).padStart(3, '0')}.md`, `# P${k}\n`]));
  test.each([
    ['replaced by a copy of itself', (p: TestProject) => {
      p.write('Notes/p199.md.tmp', '# P199\n');
      renameSync(join(p.root, 'Notes/p199.md.tmp'), join(p.root, 'Notes/p199.md'));
    }],
    ['removed', (p: TestProject) => rmSync(join(p.root, 'Notes/p199.md'))],
    ['made unreadable in place', (p: TestProject) => writeFileSync(join(p.root, 'Notes/p199.md'), Buffer.from([0x23, 0xff, 0x0a]))],
  ])('a plan page %s between preview and opening fails the opening with view_changed', async (_, change) => {
    const { mcp, bridge } = await setUp(MANY);
    const plan = await mcp.preview(form());
    expect(plan.pages.size).toBe(200);
    // No scan runs before the opening's own check of the files.
    change(project);
    const error = await mcp.open(plan, { share: true, automatic: true }, 'codex').catch((e: unknown) => e);
    expect((error as { code?: string }).code).toBe('view_changed');
    expect(mcp.links.size).toBe(0);
    expect(bridge.handlers.size).toBe(0);
  });

  // The plan the records give is checked against the disk while the preview's reconciliation
  // runs, built once that reconciliation has asked for its listing; the check counts only when
  // the reconciliation moved nothing that plan was built from.
  test.each([
    ['nothing changes', null, ['Notes/a.md', 'Notes/b.md'], 1],
    ['a page is added', (p: TestProject) => p.write('Notes/new.md', '# New\n'), ['Notes/a.md', 'Notes/b.md', 'Notes/new.md'], 2],
    ['a page is replaced', (p: TestProject) => {
      p.write('Notes/b.md.tmp', '# B\n\nbody\n');
      renameSync(join(p.root, 'Notes/b.md.tmp'), join(p.root, 'Notes/b.md'));
    }, ['Notes/a.md', 'Notes/b.md'], 2],
  ] as const)('a preview while %s: the plan of the disk as reconciled, its files checked during the reconciliation', async (_, change, paths, checks) => {
    const { mcp, work } = await setUp();
    const steps: string[] = [];
    const reconcile = work.reconcileDisk.bind(work);
    work.reconcileDisk = async (full) => {
      // The change comes after the records gave the first plan, before the disk is read.
      change?.(project);
      steps.push('reconcile');
      await reconcile(full);
      steps.push('reconciled');
    };
    const check = work.folder!.changedFiles.bind(work.folder!);
    work.folder!.changedFiles = (expected, size) => {
      steps.push('check');
      return check(expected, size);
    };
    const tree = work.folder!.tree.bind(work.folder!);
    work.folder!.tree = () => {
      steps.push('listing');
      return tree();
    };
    const plan = await mcp.preview(form());
    expect([...plan.pages.keys()].sort()).toEqual(paths);
    for (const entry of plan.pages.values()) expect(entry.fileId).toBe(work.data.pages[entry.id]!.fileId);
    expect(steps.filter((step) => step === 'check')).toHaveLength(checks);
    expect(steps.indexOf('listing')).toBeLessThan(steps.indexOf('check'));
    expect(steps.indexOf('check')).toBeLessThan(steps.indexOf('reconciled'));
    const auto = await mcp.open(plan, { share: true, automatic: true }, 'codex');
    expect(mcp.links.get(auto.id)).toBe(auto);
  });

  // What the plan was built from moves between preview and opening, on disk or in the records
  // alone: the opening's checks build the plan again and refuse it.
  test.each([
    ['a page added to a folder of the plan', 'view_changed', async (work: Work) => {
      project.write('Notes/new.md', '# New\n');
      await work.reconcileDisk(true);
    }],
    ['the side-file data of a folder’s one missing page dropped, so the folder leaves the tree', 'mcp_scope', async (work: Work) => {
      work.metadata.delete(work.pages.find((page) => page.path === 'Gone/x.md')!.id);
    }],
    ['an open page’s document taking a conflict of its own', 'view_changed', async (work: Work) => {
      vi.spyOn(work.docs.get(work.pages.find((page) => page.path === 'Notes/b.md')!.id)!, 'conflicts', 'get').mockReturnValue(['row']);
    }],
  ])('%s fails the opening with %s', async (_, code, change) => {
    const { mcp, work } = await setUp({ ...FILES, 'Gone/x.md': '# X\n' });
    await work.load(work.pages.find((page) => page.path === 'Notes/b.md')!.id);
    // A missing page whose side-file data is kept keeps its folder in the tree.
    rmSync(join(project.root, 'Gone'), { recursive: true });
    await work.reconcileDisk(true);
    const gone = work.pages.find((page) => page.path === 'Gone/x.md')!;
    expect(gone.missing).toBe(true);
    work.metadata.set(gone.id, {} as never);
    const plan = await mcp.preview(form({ rules: [{ path: 'Notes', kind: 'folder', write: true }, { path: 'Gone', kind: 'folder', write: true }] }));
    expect([...plan.pages.keys()].sort()).toEqual(['Notes/a.md', 'Notes/b.md']);
    await change(work);
    const error = await mcp.open(plan, { share: true, automatic: true }, 'codex').catch((e: unknown) => e);
    expect((error as { code?: string }).code).toBe(code);
    expect(mcp.links.size).toBe(0);
  });

  test('a list kept between calls follows every change of the pages: renamed, removed, conflicted, created, replaced, saved', async () => {
    const files = Object.fromEntries(['p1', 'p2', 'p3', 'p4', 'p5', 'p6'].map((name) => [`Notes/${name}.md`, `# ${name}\n`]));
    const { mcp, bridge, work } = await setUp({ ...files, 'Other/c.md': '# C\n' });
    const auto = await link(mcp);
    const listed = async (offset = 0, limit = 50) => {
      const answer = await bridge.call(auto, 'quillfen_list', { offset, limit }).answer;
      return `${answer.files.map((file: { path: string }) => file.path.slice('Notes/'.length, -3)).join(' ')}${answer.more ? ' …' : ''}`;
    };
    // Each step's answers come after lists of the step before, so a list kept too long shows.
    const expectLists = async (all: string, slice: string) => {
      expect(await listed()).toBe(all);
      expect(await listed(1, 2)).toBe(slice);
    };
    await expectLists('p1 p2 p3 p4 p5 p6', 'p2 p3 …');

    await work.rename(await work.renamePlan(project.page(work, 'Notes/p2.md'), 'Notes/renamed.md'), false);
    await expectLists('p1 p3 p4 p5 p6', 'p3 p4 …');

    await work.removePage(project.page(work, 'Notes/p3.md'));
    await expectLists('p1 p4 p5 p6', 'p4 p5 …');

    const p4 = project.page(work, 'Notes/p4.md');
    work.model.conflict('disk', p4, { page: p4, base: '# p4\n', draft: '# p4\n', disk: '# p4, outside\n', reason: 'conflict' } satisfies FileConflict);
    await expectLists('p1 p5 p6', 'p5 p6');
    work.model.conflict('disk', p4, undefined);
    await expectLists('p1 p4 p5 p6', 'p4 p5 …');
    // A record's state changes where the tree does not.
    const p6 = work.data.pages[project.page(work, 'Notes/p6.md')]!;
    work.model.page('disk', p6, { review: {} }, 'later');
    await expectLists('p1 p4 p5', 'p4 p5');
    work.model.page('disk', p6, { review: undefined }, 'later');
    await expectLists('p1 p4 p5 p6', 'p4 p5 …');

    // An open document's own conflicts follow its text, not the records.
    const p5 = project.page(work, 'Notes/p5.md');
    const doc = await work.load(p5);
    const ambiguous = vi.spyOn(doc, 'conflicts', 'get').mockReturnValue(['row']);
    await expectLists('p1 p4 p6', 'p4 p6');
    ambiguous.mockRestore();
    await expectLists('p1 p4 p5 p6', 'p4 p5 …');

    // The link's own creation joins its plan.
    expect(await bridge.call(auto, 'quillfen_create', { path: 'Notes/p0.md', text: '# p0\n' }).answer).toMatchObject({ saved: true });
    await expectLists('p0 p1 p4 p5 p6', 'p1 p4 …');

    // Another program's file in place of a page: access to it ends.
    project.write('Notes/p6.md.tmp', 'outside\n');
    renameSync(join(project.root, 'Notes/p6.md.tmp'), join(project.root, 'Notes/p6.md'));
    // Before a scan takes it, the list's own check of its files refuses it.
    expect(await bridge.call(auto, 'quillfen_list', { offset: 3, limit: 2 }).answer).toEqual({ error: 'unavailable' });
    await work.reconcileDisk(true);
    await until(() => !work.busy, 8000, 'the scan');
    await expectLists('p0 p1 p4 p5', 'p1 p4 …');

    // Our own save makes a new file: the page stays listed under its new identity.
    const before = await bridge.call(auto, 'quillfen_read', { path: 'Notes/p1.md' }).answer;
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/p1.md', version: before.version, text: 'more\n' }).answer).toMatchObject({ saved: true });
    await expectLists('p0 p1 p4 p5', 'p1 p4 …');
  });

  test('the next call sees another program’s change before any scan: a page’s text, then the project marker', async () => {
    const { work, bridge } = await setUp();
    const index = { indexing: false, snapshot: () => 0, search: () => ({ hits: [], more: false, approximate: false }) };
    const mcp = new Mcp({ work, opening: false, desktop: true, user: null }, work, index, () => false, bridge);
    stops.push(mcp.start());
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    expect(await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md' }).answer).toMatchObject({ text: '# B\n\nbody\n' });
    // Written in place: the file keeps its identity, only its text moved.
    project.write('Notes/b.md', '# B\n\noutside\n');
    const changed = await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(changed.error === 'stale_version' || changed.text === '# B\n\noutside\n').toBe(true);
    // A marker no save of ours wrote: every tool refuses, unless the scan that follows ended the link first.
    project.write('.quillfen/project.json', '{"id": "00000000-0000-4000-8000-000000000000"}\n');
    const calls = ['quillfen_list', 'quillfen_read', 'quillfen_search', 'quillfen_status'].map((method) => bridge.call(read, method, method === 'quillfen_read' ? { path: 'Notes/a.md' } : method === 'quillfen_search' ? { query: 'body' } : {}).answer);
    const ended = until(() => !mcp.links.has(read.id), 30_000, 'the answers').then(() => 'ended');
    for (const answer of calls) expect([{ error: 'unavailable' }, 'ended']).toContainEqual(await Promise.race([answer, ended]));
  });

  test('a page not in memory is read from disk once, and that read checks it; another program’s change before it is seen', async () => {
    const { work, bridge, mcp } = await setUp();
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    const folder = work.folder!;
    const asked: string[] = [];
    const batches = folder.batches.bind(folder);
    const single = folder.read.bind(folder);
    vi.spyOn(folder, 'batches').mockImplementation((paths, ...rest) => (asked.push(...paths), batches(paths, ...rest)));
    vi.spyOn(folder, 'read').mockImplementation((path, ...rest) => (asked.push(path), single(path, ...rest)));
    const b = project.page(work, 'Notes/b.md');
    expect(work.docs.has(b)).toBe(false);
    expect(await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md' }).answer).toMatchObject({ text: '# B\n\nbody\n' });
    expect(asked.filter((path) => path === 'Notes/b.md')).toHaveLength(1);
    // In memory, the page is checked with a read of its own.
    asked.length = 0;
    expect(await bridge.call(read, 'quillfen_read', { path: 'Notes/b.md' }).answer).toMatchObject({ text: '# B\n\nbody\n' });
    expect(asked.filter((path) => path === 'Notes/b.md')).toHaveLength(1);
    // Written in place before its first read: the new text or stale_version, never the old.
    const a = project.page(work, 'Notes/a.md');
    expect(work.docs.has(a)).toBe(false);
    project.write('Notes/a.md', '# A\n\noutside\n');
    const changed = await bridge.call(read, 'quillfen_read', { path: 'Notes/a.md' }).answer;
    expect(changed.error === 'stale_version' || changed.text === '# A\n\noutside\n').toBe(true);
  });

  test.each([
    // Typing elsewhere: the read waits for the change made before it, not for the typing to
    // stop, and, with saves of that page still coming, makes no document of the page it reads.
    ['another page', 'Other/c.md', 'Notes/b.md', false],
    // Its own page: its file must hold its text, so the read waits until that page is saved.
    ['the page read', 'Notes/b.md', 'Notes/b.md', true],
  ] as const)('a read while the user types into %s', async (_name, typedPath, readPath, untilStopped) => {
    const { work, bridge, mcp } = await setUp();
    const read = await link(mcp, { rules: [{ path: 'Notes', kind: 'folder', write: false }], automatic: false });
    const doc = await work.load(project.page(work, typedPath));
    const base = doc.text;
    await work.flush();
    let keys = 0;
    // A key typed just before each of the next 40 commits is sent: every save finds another waiting.
    const type = (n: number): void =>
      project.host.before('commit', () => {
        doc.edit(`${base}typed${'x'.repeat(++keys)}\n`);
        if (n > 1) type(n - 1);
      });
    type(40);
    doc.edit(`${base}typed\n`);
    const answer = await bridge.call(read, 'quillfen_read', { path: readPath }).answer;
    expect(keys === 40).toBe(untilStopped);
    expect(answer).toMatchObject({ text: readPath === typedPath ? `${base}typed${'x'.repeat(40)}\n` : '# B\n\nbody\n' });
    // Only the typed page's document is in memory.
    expect(work.docs.has(project.page(work, readPath))).toBe(readPath === typedPath);
  });

  test('an agent’s read leaves no cache entry of the page; the user’s opening and the agent’s write do', async () => {
    const { work, bridge, mcp } = await setUp();
    const auto = await link(mcp);
    const entry = (path: string) => work.db.get(work.prefix + docKey(project.page(work, path)));
    const read = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(read).toMatchObject({ text: '# B\n\nbody\n' });
    // The user's opening comes after the read, and its entry is written after anything the read would have.
    await work.load(project.page(work, 'Notes/a.md'));
    let opened: string | null = null;
    for (const end = Date.now() + 20_000; !(opened = await entry('Notes/a.md')) && Date.now() < end; ) await new Promise((resolve) => setTimeout(resolve, 20));
    expect(opened).not.toBeNull();
    expect(await entry('Notes/b.md')).toBeNull();
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version: read.version, text: 'more\n' }).answer).toMatchObject({ saved: true });
    expect(await entry('Notes/b.md')).not.toBeNull();
  });

  test('reviews: accept saves, decline refuses, a decline of a stale review is stale_version, a cancel withdraws it', async () => {
    const { mcp, bridge, work } = await setUp();
    const reviewed = await link(mcp, { automatic: false });
    const read = async () => (await bridge.call(reviewed, 'quillfen_read', { path: 'Notes/b.md' }).answer).version;
    const append = (version: string, text: string) => bridge.call(reviewed, 'quillfen_append', { path: 'Notes/b.md', version, text });
    const waitReview = () => until(() => mcp.firstReview, 8000, 'the review');

    let call = append(await read(), 'accepted\n');
    (await waitReview()).decide(true);
    expect(await call.answer).toMatchObject({ saved: true });
    expect(project.read('Notes/b.md')).toBe('# B\n\nbody\naccepted\n');

    call = append(await read(), 'declined\n');
    (await waitReview()).decide(false);
    expect(await call.answer).toEqual({ error: 'refused' });

    call = append(await read(), 'stale\n');
    const review = await waitReview();
    work.docs.get(project.page(work, 'Notes/b.md'))!.edit('# B\n\nbody\naccepted\ntyped\n');
    review.decide(false);
    expect(await call.answer).toEqual({ error: 'stale_version' });

    call = append(await read(), 'cancelled\n');
    await waitReview();
    bridge.event(reviewed, { cancel: call.id });
    await until(() => mcp.reviews.size === 0, 8000, 'the withdrawal');
    await until(() => mcp.log[0]?.result === 'cancelled', 8000, 'the cancelled entry');
    expect(mcp.log[0]).toMatchObject({ action: 'append', result: 'cancelled' });
    await work.flush();
    expect(project.read('Notes/b.md')).toBe('# B\n\nbody\naccepted\ntyped\n');
  });

  test('a write saved while its link ends leaves its trace: a log entry and the message, no reply', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    const { version } = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    const flush = work.flush.bind(work);
    let armed = false;
    bridge.onPending = () => (armed = true);
    work.flush = () => {
      if (armed) {
        armed = false;
        mcp.revoke(auto);
      }
      return flush();
    };
    const replies = bridge.controls.filter((c) => c.command.kind === 'reply').length;
    bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version, text: 'late\n' });
    await until(() => mcp.log[0]?.action === 'append', 8000, 'the append entry');
    expect(mcp.log.slice(0, 2).map((entry) => `${entry.action}:${entry.result}`)).toEqual(['append:ok', 'revoke:ok']);
    expect(work.notice).toBe('mcp_saved');
    expect(bridge.controls.filter((c) => c.command.kind === 'reply')).toHaveLength(replies);
    await work.flush();
    expect(project.read('Notes/b.md')).toBe('# B\n\nbody\nlate\n');
  });

  test('a write no longer waited for changes nothing', async () => {
    const { mcp, bridge } = await setUp();
    const auto = await link(mcp);
    const { version } = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    bridge.pending = false;
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version, text: 'x' }).answer).toEqual({ error: 'cancelled' });
    expect(project.read('Notes/b.md')).toBe('# B\n\nbody\n');
  });

  test('limits: the 121st call in a minute and the 7th at once are busy and not logged', async () => {
    const { mcp, bridge } = await setUp();
    const auto = await link(mcp);
    const seven = Array.from({ length: 7 }, () => bridge.call(auto, '_probe').answer);
    expect((await Promise.all(seven)).filter((answer) => answer.error === 'busy')).toHaveLength(1);
    for (let k = 0; k < 114; k++) expect(await bridge.call(auto, '_probe').answer).toEqual({ ready: true });
    expect(await bridge.call(auto, '_probe').answer).toEqual({ error: 'busy' });
    // The log keeps the last 100 entries: every one a completed probe, none a busy answer.
    expect(mcp.log.map((entry) => `${entry.action}:${entry.result}`)).toEqual(Array(100).fill('probe:ok'));
  });

  test('names, the link count, a closed event before and after expiry, and the blanked secret', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { mcp, bridge } = await setUp();
    const editor = await link(mcp);
    const plan = await mcp.preview(form({ name: 'editor' }));
    await expect(mcp.open(plan, { share: true, automatic: true }, 'codex')).rejects.toThrow('already_exists');
    await expect(mcp.open(await mcp.preview(form({ name: 'Other' })), { share: true }, 'codex')).rejects.toThrow('mcp_consent');
    const more: McpLink[] = [];
    for (let k = 0; k < 7; k++) more.push(await link(mcp, { name: `Link ${k}` }));
    await expect(mcp.open(await mcp.preview(form({ name: 'Ninth' })), { share: true, automatic: true }, 'codex')).rejects.toThrow('mcp_limit');
    bridge.event(more[0]!, { closed: true });
    expect(mcp.log[0]).toMatchObject({ name: 'Link 0', action: 'close' });
    vi.setSystemTime(Date.now() + 61 * 60_000);
    bridge.event(more[1]!, { closed: true });
    expect(mcp.log[0]).toMatchObject({ name: 'Link 1', action: 'expire' });
    expect(editor.config).toMatchObject({ env: { QUILLFEN_MCP: `secret-${editor.id}` } });
    mcp.revoke(editor);
    expect(editor.config).toMatchObject({ env: { QUILLFEN_MCP: '' } });
    expect(bridge.controls.filter((c) => c.id === editor.id).map((c) => c.command.kind)).toEqual(['stop']);
  });

  test('a call has until the link’s expiry when that comes first; a call after expiry is cancelled', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    const { mcp, bridge } = await setUp();
    const reviewed = await link(mcp, { automatic: false, minutes: 15 });
    const { version } = await bridge.call(reviewed, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    vi.setSystemTime(reviewed.expires - 30_000);
    const call = bridge.call(reviewed, 'quillfen_append', { path: 'Notes/b.md', version, text: 'x' });
    const review = await until(() => mcp.firstReview, 8000, 'the review');
    expect(review.expires).toBe(reviewed.expires);
    vi.setSystemTime(reviewed.expires + 1);
    review.decide(true);
    expect(await Promise.race([call.answer, new Promise((resolve) => setTimeout(() => resolve('no reply'), 500))])).toBe('no reply');
    expect(mcp.links.size).toBe(0);
    expect(mcp.log[0]).toMatchObject({ action: 'expire' });
  });

  test('a log that cannot be saved stops every link and refuses new ones until it is cleared', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    const save = work.db.save.bind(work.db);
    let failing = true;
    work.db.save = (changes) => (failing && changes.some((c) => c.key === mcp.key) ? Promise.reject(new Error('storage_full')) : save(changes));
    await bridge.call(auto, 'quillfen_status').answer;
    await until(() => mcp.error === 'mcp_audit', 8000, 'the audit failure');
    expect(mcp.links.size).toBe(0);
    expect(auto.config).toMatchObject({ env: { QUILLFEN_MCP: '' } });
    await expect(mcp.preview(form())).rejects.toThrow('unavailable');
    failing = false;
    await mcp.clearLog();
    await link(mcp);
  });

  test('the log of many calls is one save of the newest list; a write and a link’s end save at once what waits', async () => {
    const { mcp, bridge, work } = await setUp();
    const saves: string[] = [];
    const save = work.db.save.bind(work.db);
    work.db.save = (changes) => {
      for (const change of changes) if (change.key === mcp.key) saves.push(change.value!);
      return save(changes);
    };
    const stored = async () => JSON.parse((await work.db.get(mcp.key))!);
    logSaving.ms = 600_000;
    const auto = await link(mcp);
    await work.serial.idle();
    expect(saves).toHaveLength(1);
    for (let k = 0; k < 5; k++) await bridge.call(auto, k % 2 ? 'quillfen_status' : 'quillfen_read', { path: 'Notes/b.md' }).answer;
    await work.serial.idle();
    expect(saves).toHaveLength(1);
    expect(await stored()).toEqual(mcp.log.slice(-1));
    // A call that changes a page is on record as soon as the change is, with the reads before it.
    const { version } = await bridge.call(auto, 'quillfen_read', { path: 'Notes/b.md' }).answer;
    expect(await bridge.call(auto, 'quillfen_append', { path: 'Notes/b.md', version, text: 'x\n' }).answer).toMatchObject({ saved: true });
    await work.serial.idle();
    expect(saves).toHaveLength(2);
    expect(await stored()).toEqual(mcp.log);
    mcp.revoke(auto);
    await work.serial.idle();
    expect(saves).toHaveLength(3);
    expect(mcp.log.map((entry) => entry.action)).toEqual(['revoke', 'append', 'read', 'read', 'status', 'read', 'status', 'read', 'open']);
    expect(await stored()).toEqual(mcp.log);
    // A short wait saves by itself.
    logSaving.ms = 20;
    const second = await link(mcp, { name: 'Second' });
    await bridge.call(second, 'quillfen_status').answer;
    await until(() => saves.length === 5, 8000, 'the waiting save');
    await work.serial.idle();
    expect(await stored()).toEqual(mcp.log);
    expect(mcp.log.slice(0, 2).map((entry) => `${entry.name} ${entry.action}`)).toEqual(['Second status', 'Second open']);
  });

  test('the log survives reopening; an unreadable log stops links until it is cleared', async () => {
    const { mcp, bridge, work } = await setUp();
    const auto = await link(mcp);
    await bridge.call(auto, 'quillfen_status').answer;
    await work.serial.idle();
    const reopened = await project.reopen();
    const logged = mcp.log.map((entry) => entry.action);
    expect(logged).toEqual(['close', 'status', 'open']);
    const second = start(reopened);
    await second.mcp.load();
    expect(second.mcp.log.map((entry) => entry.action)).toEqual(logged);
    await reopened.db.save([{ key: reopened.prefix + agentLogKey(reopened.data.id), value: JSON.stringify([{ at: -1, name: 'x', action: 'open', result: 'ok' }]) }]);
    const third = start(reopened);
    await expect(third.mcp.preview(form())).rejects.toThrow('unavailable');
    expect(third.mcp.error).toBe('mcp_audit');
    await third.mcp.clearLog();
    expect(third.mcp.error).toBeNull();
    expect(third.mcp.log).toEqual([]);
    await link(third.mcp);
  });
});
