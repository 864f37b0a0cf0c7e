// Boards, cards, comments and assets between replicas of one cloud project, through the
// in-process stand-in.
import { afterEach, describe, expect, test } from 'vitest';
import { encodeBase64 } from '../../workspace/files/text';
import { standIn, type Service } from '../testing/relay';
import { openReplica, type Replica } from '../testing/replica';
import { cardDraft } from './carddraft';
import { FEED } from './engine';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

function service(): { service: Service; project: string; bob: string } {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
  const project = s.createProject({ name: 'Plans', owner: ann.id });
  project.members.set(bob.id, { role: 3 });
  return { service: s, project: project.id, bob: bob.id };
}

async function replica(s: Service, project: string, email = 'ann@example.com'): Promise<Replica> {
  const r = await openReplica(s, project, { idle: true, email });
  open.push(r);
  return r;
}

async function synced(...replicas: Replica[]): Promise<void> {
  for (const r of replicas) {
    await r.work.flush();
    await r.engine.sync();
  }
}

describe('boards and cards', () => {
  test('a board and its card made on one replica arrive on another, and edits go both ways without conflicts', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Call the printer', { priority: 'high' });
    await synced(a, b);
    expect(b.work.data.sharedBoards).toEqual([board.id]);
    expect(b.work.data.boards[board.id]).toMatchObject({ data: { name: 'Roadmap' } });
    const seen = b.work.data.tasks[card.id]!;
    expect(seen.data).toMatchObject({ title: 'Call the printer', priority: 'high', status: 'todo', boards: [board.id] });
    expect(b.work.cardShared(seen)).toBe(true);
    expect(seen.versions).toEqual(a.work.data.tasks[card.id]!.versions);

    // Each side's field versions match the service's, so neither edit is refused as stale.
    b.work.changeCard(seen, { title: 'Call the printer today' });
    await synced(b, a);
    a.work.changeCard(a.work.data.tasks[card.id]!, { status: 'doing' });
    await synced(a, b);
    for (const r of [a, b]) {
      expect(r.work.data.issue ?? null).toBeNull();
      expect(r.work.data.queue).toEqual([]);
      expect(r.work.data.tasks[card.id]!.data).toMatchObject({ title: 'Call the printer today', status: 'doing' });
    }
  });

  test('a pull keeps the card edits still queued here on top of the service card', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Draft');
    await synced(a, b);
    b.work.changeCard(b.work.data.tasks[card.id]!, { title: 'Draft two' });
    await b.work.flush();
    a.work.changeCard(a.work.data.tasks[card.id]!, { priority: 'low' });
    await synced(a);
    // Bob's send fails after the pull: his title is still queued while Ann's priority arrives.
    s.fault('POST', '/projects/:project/commands', { status: 500, error: 'unexpected', times: 1 });
    await b.engine.sync().catch(() => {});
    expect(b.work.data.queue.map((e) => e.change.kind)).toEqual(['task']);
    expect(b.work.data.tasks[card.id]!.data).toMatchObject({ title: 'Draft two', priority: 'low' });
    await synced(b, a);
    expect(a.work.data.tasks[card.id]!.data).toMatchObject({ title: 'Draft two', priority: 'low' });
  });

  test('a board the service removed goes, and its cards leave it', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const keep = a.work.saveBoard('Keep');
    const gone = a.work.saveBoard('Gone');
    const card = a.work.createCard(keep.id, 'Both');
    a.work.changeCard(a.work.data.tasks[card.id]!, { boards: [keep.id, gone.id] });
    await synced(a, b);
    expect(b.work.data.tasks[card.id]!.data.boards).toEqual([keep.id, gone.id]);
    a.work.setBoardClosed(a.work.data.boards[gone.id]!, true);
    a.work.removeBoard(gone.id);
    await synced(a, b);
    expect(b.work.data.boards[gone.id]).toBeUndefined();
    expect(b.work.data.sharedBoards).toEqual([keep.id]);
    expect(b.work.data.tasks[card.id]!.data.boards).toEqual([keep.id]);
    expect(b.work.data.queue).toEqual([]);
  });

  test('a card removed on the service while edits of it are queued keeps them, held, and sends nothing of them', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Doomed');
    const quiet = a.work.createCard(board.id, 'Also doomed');
    await synced(a, b);
    b.work.changeCard(b.work.data.tasks[card.id]!, { title: 'Doomed, edited' });
    b.work.commentCard(card.id, 'Before it goes');
    await b.work.flush();
    a.work.removeCard(card.id);
    a.work.removeCard(quiet.id);
    await synced(a);
    const sent = s.log.length;
    await b.engine.sync();
    expect(b.work.data.tasks[card.id]).toBeUndefined();
    expect(b.work.data.tasks[quiet.id]).toBeUndefined();
    const [first, second] = b.work.data.queue;
    expect(b.work.data.issue).toEqual({ id: first!.id, code: 'card_deleted' });
    expect(first!.deletedCard).toMatchObject({ card: { id: card.id, data: { title: 'Doomed, edited' } }, resolves: [] });
    expect(second!.change).toMatchObject({ kind: 'comment', task: card.id });
    expect(b.work.state).toBe('paused');
    expect(s.log.slice(sent).filter((l) => l.method === 'POST')).toEqual([]);
  });
});

describe('the draft of a deleted card', () => {
  async function deleted() {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Doomed');
    const other = a.work.createCard(board.id, 'Stays');
    await synced(a, b);
    b.work.changeCard(b.work.data.tasks[card.id]!, { title: 'Doomed, edited' });
    b.work.commentCard(card.id, 'Before it goes');
    b.work.changeCard(b.work.data.tasks[other.id]!, { title: 'Stays, edited' });
    await b.work.flush();
    a.work.removeCard(card.id);
    await synced(a);
    await b.engine.sync();
    return { s, project, b, card: card.id, other: other.id };
  }

  test('is the card and its queued changes; no resolution settles the issue', async () => {
    const { b } = await deleted();
    const draft = cardDraft(b.engine, b.work.data.queue[0]!);
    expect([draft.title, draft.count]).toEqual(['Doomed, edited', 2]);
    const file = JSON.parse(await draft.file().text());
    expect(file.format).toBe('quillfen-card-draft-1');
    expect(file.card).toMatchObject({ id: b.work.data.queue[0]!.change.id, data: { title: 'Doomed, edited', status: 'todo' } });
    expect(file.changes.map((c: { kind: string }) => c.kind)).toEqual(['task', 'comment']);
    await expect(b.engine.resolve('theirs')).rejects.toThrow(/^card_copy_required$/);
  });

  test('leaves the queue only for a byte-identical copy; then the other edits are sent and the card stays deleted', async () => {
    const { s, project, b, card, other } = await deleted();
    const draft = cardDraft(b.engine, b.work.data.queue[0]!);
    const text = await draft.file().text();
    for (const wrong of [text.trimEnd(), text.replace('Doomed', 'doomed'), `${text} `]) {
      await expect(draft.finish(new Blob([wrong]))).rejects.toThrow(/^card_copy_required$/);
    }
    await draft.finish(new Blob([text]), () => false);
    expect(b.work.data.queue).toHaveLength(3);
    await draft.finish(new Blob([text]));
    expect(b.work.data.issue ?? null).toBeNull();
    expect(b.work.data.queue).toEqual([]);
    expect(s.projects.get(project).tasks.get(other).data.title).toBe('Stays, edited');
    expect(s.projects.get(project).tasks.get(card).deleted).toBe(true);
    expect(b.work.data.tasks[card]).toBeUndefined();
  });

  test('takes the place of a refusal of the same edits, which no other choice could settle', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Doomed');
    await synced(a, b);
    b.work.changeCard(b.work.data.tasks[card.id]!, { title: 'Doomed, edited' });
    await b.work.flush();
    // As when the service answered the send before this device's pull saw the removal.
    const [entry] = b.work.data.queue;
    b.work.applyRemote(() => (b.work.data.issue = { id: entry!.id, code: 'deleted' }));
    a.work.removeCard(card.id);
    await synced(a);
    await b.engine.sync();
    expect(b.work.data.issue).toEqual({ id: entry!.id, code: 'card_deleted' });
    expect(entry!.deletedCard).toBeDefined();
  });

  test('made before the replica changed is stale', async () => {
    const { b } = await deleted();
    const draft = cardDraft(b.engine, b.work.data.queue[0]!);
    const text = await draft.file().text();
    b.work.accessVersion++;
    await expect(draft.finish(new Blob([text]))).rejects.toThrow(/^stale_edit$/);
    expect(b.work.data.queue).toHaveLength(3);
  });
});

describe('comments', () => {
  test('card and page comments arrive with their author; a resolution queued here keeps its value', async () => {
    const { service: s, project, bob } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Discuss');
    const page = await a.work.createPage('Notes.md', '# Notes\n\nHello\n', false);
    await synced(a, b);
    const block = (await b.work.load(page.id)).blocks[1]!.id;
    b.work.commentCard(card.id, 'On the card');
    b.work.comment(page.id, block, 'On the page');
    await synced(b, a);
    const comments = Object.values(a.work.data.comments) as Record<string, unknown>[];
    expect(comments.map((c) => [c.body, c.author, c.task ?? c.block]).sort()).toEqual([
      ['On the card', bob, card.id],
      ['On the page', bob, block],
    ]);
    const onPage = comments.find((c) => c.body === 'On the page')!;
    expect(b.work.data.comments[onPage.id as string]).toMatchObject({ version: onPage.version });

    // The page changes on the service while Ann's resolution waits: its discussion comes again, unresolved.
    (await b.work.load(page.id)).edit('# Notes\n\nHello again\n');
    await synced(b);
    a.work.resolveComment(onPage.id as string, true);
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { status: 500, error: 'unexpected', times: 1 });
    await a.engine.sync().catch(() => {});
    expect(a.work.data.queue.map((e) => e.change.kind)).toEqual(['resolve']);
    expect(a.work.data.comments[onPage.id as string]).toMatchObject({ resolved: true });
    await synced(a, b);
    expect(b.work.data.comments[onPage.id as string]).toMatchObject({ resolved: true });
  });

  test('a page comment the service no longer holds goes when its page changes', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = await a.work.createPage('Notes.md', '# Notes\n\nHello\n', false);
    await synced(a);
    a.work.comment(page.id, (await a.work.load(page.id)).blocks[1]!.id, 'Soon gone');
    await synced(a);
    const [id] = Object.keys(a.work.data.comments);
    s.projects.get(project).comments.delete(id);
    (await a.work.load(page.id)).edit('# Notes\n\nHello there\n');
    await synced(a);
    expect(a.work.data.comments).toEqual({});
  });
});

describe('assets', () => {
  test('an uploaded file is listed on another replica, and forgotten with its cached bytes once the service removes it', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const asset = '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d';
    const projectRecord = s.projects.get(project);
    projectRecord.assets.set(asset, { id: asset, path: 'Files/plan.pdf', size: 3, deleted: false, version: ++projectRecord.version, bytes: new Uint8Array([1, 2, 3]) });
    await synced(b);
    expect(b.work.data.assets[asset]).toMatchObject({ id: asset, path: 'Files/plan.pdf', size: 3 });
    expect(b.work.files.map((f) => f.path)).toEqual(['Files/plan.pdf']);
    const key = `${b.work.prefix}file:${asset}`;
    await b.work.db.save([{ key, value: encodeBase64(new Uint8Array([1, 2, 3])) }]);
    Object.assign(projectRecord.assets.get(asset), { deleted: true, version: ++projectRecord.version });
    await synced(b);
    expect(b.work.data.assets[asset]).toBeUndefined();
    expect(b.work.files).toEqual([]);
    expect(await b.work.db.get(key)).toBeNull();
    void a;
  });
});

describe('replicas from before boards and cards were applied', () => {
  test('read the project again from the start once, and then go on from their cursor', async () => {
    const { service: s, project, bob } = service();
    const a = await replica(s, project);
    const board = a.work.saveBoard('Roadmap');
    a.work.createCard(board.id, 'One');
    a.work.createCard(board.id, 'Two');
    await synced(a);
    // As an earlier build left it: the cursor past everything, none of the boards and cards.
    const b = await replica(s, project, 'bob@example.com');
    const version = s.projects.get(project).version;
    b.work.applyRemote(() => {
      b.work.data.connection!.cursor = version;
      delete b.work.data.connection!.feed;
    });
    b.work.changed();
    await b.work.flush();
    const old = await b.reopen();
    open.push(old);
    // Cut short after its first page of changes: the pull goes on from there, not from 0 again.
    s.changesLimit = 1;
    s.fault('GET', '/projects/:project/changes', { status: 500, error: 'unexpected', skip: 1 });
    await old.engine.sync().catch(() => {});
    expect(old.work.data.connection).toMatchObject({ feed: FEED, cursor: 1 });
    s.clearFaults();
    await old.engine.sync();
    expect(Object.keys(old.work.data.boards)).toEqual([board.id]);
    expect(old.work.tasks.map((t) => t.data.title).sort()).toEqual(['One', 'Two']);
    const asked = s.log.filter((l) => l.account === bob && l.path.endsWith('/changes')).map((l) => l.query.after);
    expect(asked.filter((after) => after === '0')).toHaveLength(1);
    // Once the mark is there, a restart keeps the cursor.
    const again = await old.reopen();
    open.push(again);
    await again.engine.sync();
    expect(s.log.filter((l) => l.path.endsWith('/changes')).at(-1)!.query.after).toBe(String(s.projects.get(project).version));
  });
});

describe('a card removed over its discussion', () => {
  type When = 'before' | 'during' | null;
  /**
   * Ann's card with two comments, both replicas in step; Bob comments on it before Ann's next
   * exchange, or while her sends run (after her pull), or not at all; Ann writes twice and removes it.
   */
  async function removal(when: When) {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const b = await replica(s, project, 'bob@example.com');
    const board = a.work.saveBoard('Roadmap');
    const card = a.work.createCard(board.id, 'Print flyers');
    await synced(a);
    a.work.commentCard(card.id, 'First');
    a.work.commentCard(card.id, 'Second');
    await synced(a, b);
    if (when === 'before') {
      b.work.commentCard(card.id, 'Wait, I need it');
      await synced(b);
    }
    if (when === 'during') {
      const dispatch = s.dispatch.bind(s);
      let once = true;
      s.dispatch = async (method: string, path: string, ...rest: unknown[]) => {
        if (once && method === 'POST' && path.endsWith('/commands')) {
          once = false;
          b.work.commentCard(card.id, 'Wait, I need it');
          await synced(b);
        }
        return (dispatch as (...args: unknown[]) => Promise<unknown>)(method, path, ...rest);
      };
    }
    a.work.commentCard(card.id, 'Third');
    a.work.commentCard(card.id, 'Done with it');
    a.work.removeCard(card.id);
    await a.work.flush();
    await a.engine.sync();
    return { s, project, a, card: card.id };
  }

  test.each([
    ['Bob wrote before Ann pulled', 'before' as When, ['comment', 'comment', 'remove']],
    ['Bob wrote while Ann was sending', 'during' as When, ['remove']],
  ])('%s: the removal stops; "Use server version" brings back the card and the whole discussion', async (_, when, left) => {
    const { s, project, a, card } = await removal(when);
    expect(a.work.data.issue).toMatchObject({ code: 'object_changed' });
    expect(a.work.data.queue.map((e) => e.change.kind)).toEqual(left);
    expect(s.projects.get(project).tasks.get(card).deleted).toBe(false);

    await a.engine.resolve('theirs');
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.data.tasks[card]!.data.title).toBe('Print flyers');
    const bodies = Object.values(a.work.data.comments).map((c) => (c as { body: string }).body).sort();
    expect(bodies).toEqual(['Done with it', 'First', 'Second', 'Third', 'Wait, I need it']);
  });

  test('with only its own comments since, the removal goes', async () => {
    const { s, project, a, card } = await removal(null);
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(s.projects.get(project).tasks.get(card).deleted).toBe(true);
  });
});

describe('a card for a block the service already gave a card', () => {
  test('the card here takes the service\'s id; its later edits follow it and its board is added', async () => {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = (await a.work.createPage('Plan.md', '# Plan\n\n- [ ] Print flyers\n', false)).id;
    const mine = a.work.saveBoard('Mine');
    const theirs = a.work.saveBoard('Theirs');
    await synced(a);
    const block = (await a.work.load(page)).blocks.find((row) => row.raw.includes('Print flyers'))!.id;
    // While Ann's card goes out, someone else's card for the same block reaches the service first.
    const dispatch = s.dispatch.bind(s);
    let held: string | null = null;
    s.dispatch = async (method: string, path: string, ...rest: unknown[]) => {
      if (held === null && method === 'POST' && path.endsWith('/commands')) {
        held = '9e8d7c6b-5a49-4382-9716-0f1e2d3c4b5a';
        s.applyChange(project, { kind: 'task', id: held, page, block, patch: { boards: [theirs.id], status: 'todo' }, expected: {} });
      }
      return (dispatch as (...args: unknown[]) => Promise<unknown>)(method, path, ...rest);
    };
    const card = a.work.bind(page, block, [mine.id]);
    a.work.changeCard(a.work.data.tasks[card.id]!, { priority: 'high' });
    await a.work.flush();
    await a.engine.sync();
    await a.engine.sync();
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.data.tasks[card.id]).toBeUndefined();
    const server = s.projects.get(project).tasks.get(held!);
    expect(server.data).toMatchObject({ priority: 'high' });
    expect([...server.data.boards].sort()).toEqual([mine.id, theirs.id].sort());
    expect(a.work.data.tasks[held!]!.data.boards.slice().sort()).toEqual([mine.id, theirs.id].sort());
    expect(s.projects.get(project).tasks.has(card.id)).toBe(false);
  });
});

describe('a rebind the service applied', () => {
  // The reply alone moves the card, before any pull: the entry leaves the queue and is acked as
  // the push loop does it.
  async function bound() {
    const { service: s, project } = service();
    const a = await replica(s, project);
    const page = (await a.work.createPage('Plan.md', '# Plan\n\n- [ ] Print flyers\n- [ ] Post flyers\n', false)).id;
    const board = a.work.saveBoard('Roadmap');
    await synced(a);
    const rows = (await a.work.load(page)).blocks.filter((row) => row.raw.includes('flyers'));
    const [first, second] = [rows[0]!.id, rows[1]!.id];
    const card = a.work.bind(page, first, [board.id]);
    await synced(a);
    a.work.rebind(card.id, page, second);
    const entry = a.work.data.queue.at(-1)!;
    expect(entry.change).toMatchObject({ kind: 'task', id: card.id, block: second, rebind: true });
    // Changes queued after it (offline) still name the old block; the one after a second rebind is its own.
    a.work.model.queue('user', { kind: 'task', id: card.id, page, block: first, patch: { priority: 'high' } });
    a.work.model.queue('user', { kind: 'task', id: card.id, page, block: first, patch: {}, rebind: true });
    a.work.model.queue('user', { kind: 'task', id: card.id, page, block: first, patch: { priority: 'low' } });
    return { a, page, card: a.work.data.tasks[card.id]!, entry, first, second };
  }

  test.each([
    ['newer than the card: it moves to the new block and later changes follow it', 1, true],
    ['not newer (a pull brought the card since): the card stays as the pull left it', 0, false],
  ])('%s', async (_, ahead, moves) => {
    const { a, card, entry, first, second } = await bound();
    const version = card.version + ahead;
    expect(a.work.data.queue[0]).toBe(entry);
    a.work.unqueue(0, 1);
    a.engine.ack(entry, { version, versions: { source: version } });
    const now = a.work.data.tasks[card.id]!;
    expect(now.block).toBe(moves ? second : first);
    expect(now.version).toBe(Math.max(card.version, version));
    expect(now.versions).toMatchObject({ source: version });
    expect(a.work.data.queue.map((queued) => (queued.change as { block?: string }).block)).toEqual(moves ? [second, first, first] : [first, first, first]);
  });
});
