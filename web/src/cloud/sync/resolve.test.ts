import { afterEach, describe, expect, test } from 'vitest';
import { standIn, type Service } from '../testing/relay';
import { installListTransfer } from '../../workspace/work/boards';
import { openReplica, type Replica } from '../testing/replica';
import { fieldConflict, keepsMine, offerOf } from './resolve';

const open: Replica[] = [];
afterEach(async () => {
  for (const r of open.splice(0)) await r.close().catch(() => {});
});

async function setup(): Promise<{ s: Service; project: string; a: Replica; page: string }> {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
  const a = await openReplica(s, project, { idle: true });
  open.push(a);
  const page = (await a.work.createPage('Notes.md', '# Notes\n\nshared\n', false)).id;
  await a.work.flush();
  await a.engine.sync();
  return { s, project, a, page };
}

/** An edit of the page that the service refuses with `code`. */
async function refusedEdit(r: Replica, s: Service, page: string, code: string, status = 409): Promise<void> {
  (await r.work.load(page)).edit('# Notes\n\nshared\n\nmine\n');
  await r.work.flush();
  s.fault('POST', '/projects/:project/commands', { status, error: code });
  await r.engine.sync();
  expect(r.work.data.issue?.code).toBe(code);
  expect(r.work.state).toBe('paused');
}

describe('a refused page change', () => {
  test('"Use server version" waits for a saved copy, then replaces the document by the service\'s', async () => {
    const { s, project, a, page } = await setup();
    await refusedEdit(a, s, page, 'stale_edit');
    await expect(a.engine.resolve('theirs')).rejects.toThrow(/^save_copy$/);
    expect(a.work.data.queue).toHaveLength(1);
    a.engine.noteCopied(page);
    await a.engine.resolve('theirs');
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.state).toBe('synced');
    const doc = await a.work.load(page);
    expect(doc.text).toBe('# Notes\n\nshared\n');
    // A fresh document: later edits apply at the service and on another device at once.
    doc.edit('# Notes\n\nshared\n\nnext\n');
    await a.work.flush();
    await a.engine.sync();
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nshared\n\nnext\n');
    const b = await openReplica(s, project, { idle: true });
    open.push(b);
    await b.engine.sync();
    expect((await b.work.load(page)).text).toBe('# Notes\n\nshared\n\nnext\n');
  });

  test('a page the service removed: after the copy, "Use server version" drops it', async () => {
    const { s, project, a, page } = await setup();
    const held = s.projects.get(project).pages.get(page);
    held.deleted = true;
    held.version = ++s.projects.get(project).version;
    (await a.work.load(page)).edit('# Notes\n\nmine\n');
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('deleted');
    a.engine.noteCopied(page);
    await a.engine.resolve('theirs');
    expect(a.work.pages).toEqual([]);
    expect(a.work.data.queue).toEqual([]);
    expect(a.work.state).toBe('synced');
  });

  test('"Keep mine" on a move sends it again over the page\'s version with a new id', async () => {
    const { s, a, page } = await setup();
    const before = a.work.data.pages[page]!.version;
    a.work.applyRemote(() => a.work.data.queue.push({ id: 'old-id', visibility: 1, queued: 0, change: { kind: 'page', id: page, path: 'Moved.md', expected: before - 1, update: 'AAA=' } }));
    s.fault('POST', '/projects/:project/commands', { status: 409, error: 'stale_edit' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('stale_edit');
    await a.engine.resolve('mine');
    const sent = s.log.filter((l) => l.path.endsWith('/commands')).at(-1)!.body as { id: string; change: { expected: number } };
    expect(sent.id).not.toBe('old-id');
    expect(sent.change.expected).toBe(before);
  });
});

describe('other issues', () => {
  test('"Keep mine" on a card field another device changed sends the card edit again over that field\'s version, with a new id', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    project.members.set(bob.id, { role: 3 });
    const a = await openReplica(s, project.id, { idle: true });
    const b = await openReplica(s, project.id, { idle: true, email: 'bob@example.com' });
    open.push(a, b);
    const card = a.work.createCard(a.work.saveBoard('Roadmap').id, 'Draft');
    await a.work.flush();
    await a.engine.sync();
    await b.engine.sync();
    b.work.changeCard(b.work.data.tasks[card.id]!, { title: 'Bob\'s title' });
    await b.work.flush();
    await b.engine.sync();
    a.work.changeCard(a.work.data.tasks[card.id]!, { title: 'Ann\'s title' });
    await a.work.flush();
    await a.engine.sync();
    const refused = a.work.data.queue[0]!.id;
    const server = s.projects.get(project.id).tasks.get(card.id);
    expect(a.work.data.issue).toMatchObject({ id: refused, code: 'field_changed', details: { field: 'title', version: server.versions.title, last: { actor: bob.id } } });
    await a.engine.resolve('mine');
    const sent = s.log.filter((l) => l.path.endsWith('/commands')).at(-1)!.body as { id: string; change: { expected: Record<string, number> } };
    expect(sent.id).not.toBe(refused);
    expect(sent.change.expected).toMatchObject({ title: 2 });
    expect([a.work.data.issue ?? null, a.work.data.queue]).toEqual([null, []]);
    expect(server.data.title).toBe('Ann\'s title');
    await b.engine.sync();
    expect(b.work.data.tasks[card.id]!.data.title).toBe('Ann\'s title');
  });

  test.each([
    ['a title', {}, { title: 'Bob\'s title' }, { title: 'Ann\'s title' }, false],
    ['a due date Bob cleared', { due: '2027-02-01' }, { due: null }, { due: '2027-02-08' }, false],
    ['a title, the replica opened again before it is shown', {}, { title: 'Bob\'s title' }, { title: 'Ann\'s title' }, true],
  ])('the card field conflict of %s gives both values and who wrote the service\'s', async (_, start, bobs, anns, reopen) => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
    const project = s.createProject({ name: 'Plans', owner: ann.id });
    project.members.set(bob.id, { role: 3 });
    let a = await openReplica(s, project.id, { idle: true });
    const b = await openReplica(s, project.id, { idle: true, email: 'bob@example.com' });
    open.push(a, b);
    const card = a.work.createCard(a.work.saveBoard('Roadmap').id, 'Draft');
    a.work.changeCard(a.work.data.tasks[card.id]!, start);
    await a.work.flush();
    await a.engine.sync();
    await b.engine.sync();
    b.work.changeCard(b.work.data.tasks[card.id]!, bobs);
    await b.work.flush();
    await b.engine.sync();
    // Ann's pull lays her edit over Bob's value before the service refuses it.
    a.work.changeCard(a.work.data.tasks[card.id]!, anns);
    await a.work.flush();
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('field_changed');
    const [field] = Object.keys(anns) as [keyof typeof anns];
    expect(a.work.data.tasks[card.id]!.data[field]).toBe(anns[field]);
    if (reopen) {
      a = await a.reopen();
      open.push(a);
      // Opened again, the edit goes again and is refused again; the pull has nothing new of the card.
      await a.engine.sync();
    }
    expect(fieldConflict(a.work)).toEqual({ field, mine: anns[field], server: { value: bobs[field] }, actor: bob.id });
    await a.engine.resolve('mine');
    expect([fieldConflict(a.work), s.projects.get(project.id).tasks.get(card.id).data[field]]).toEqual([null, anns[field]]);
  });

  test('"Confirm sync" gives every queued entry the new audience', async () => {
    const { s, project, a, page } = await setup();
    (await a.work.load(page)).edit('# Notes\n\nshared\n\none\n');
    await a.work.flush();
    await a.work.createPage('Two.md', '# Two\n', false);
    await a.work.flush();
    s.projects.get(project).visibility = 2;
    await a.engine.sync();
    expect(a.work.data.issue).toMatchObject({ id: 'visibility', code: 'audience_changed' });
    expect(a.work.data.queue.length).toBeGreaterThanOrEqual(2);
    await expect(a.engine.resolve('confirm', 1)).rejects.toThrow(/^audience_changed$/);
    await a.engine.resolve('confirm', 2);
    expect(a.work.data.queue).toEqual([]);
    expect(s.pageText(project, 'Two.md')).toBe('# Two\n');
  });

  test('"Confirm sync" gives a queued upload the new audience too, so its file goes with the edits', async () => {
    const { s, project, a, page } = await setup();
    (await a.work.load(page)).edit('# Notes\n\nshared\n\nwith a file\n');
    const file = await a.work.attachFile('docs/plan.pdf', Uint8Array.from([1, 2, 3, 4]), true, { cardFile: true });
    await a.work.flush();
    s.projects.get(project).visibility = 2;
    await a.engine.sync();
    expect(a.work.data.issue).toMatchObject({ code: 'audience_changed' });
    expect(a.work.data.uploads.map((upload) => upload.id)).toEqual([file]);
    await a.engine.resolve('confirm', 2);
    expect([a.work.data.issue ?? null, a.work.data.queue, a.work.data.uploads]).toEqual([null, [], []]);
    expect([...s.projects.get(project).assets.values()].map((asset) => [asset.path, asset.size])).toEqual([['docs/plan.pdf', 4]]);
    expect(s.pageText(project, 'Notes.md')).toBe('# Notes\n\nshared\n\nwith a file\n');
  });

  test.each([
    ['retry', 'not_resolvable'],
    ['mine', 'not_resolvable'],
    ['confirm', 'not_resolvable'],
  ] as const)('%s on a refused page edit is %s', async (choice, code) => {
    const { s, a, page } = await setup();
    await refusedEdit(a, s, page, 'invalid_update', 422);
    await expect(a.engine.resolve(choice)).rejects.toThrow(new RegExp(`^${code}$`));
    expect(a.work.data.issue?.code).toBe('invalid_update');
  });
});

describe('repair', () => {
  test('a new card refused for a list its board no longer has goes again without it; later edits keep their versions', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    const list = '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c';
    let board = a.work.saveBoard('Roadmap');
    board = a.work.saveBoard('Roadmap', true, { ...board, data: { ...board.data, lists: [{ id: list, name: 'Soon' }] } });
    await a.work.flush();
    await a.engine.sync();
    // The list goes on the service while the new card on it waits.
    s.applyChange(project, { kind: 'board', id: board.id, data: { ...board.data, lists: [] }, expected: a.work.data.boards[board.id]!.version });
    const card = a.work.createCard(board.id, 'Soon card', { [`list:${board.id}`]: list });
    a.work.changeCard(a.work.data.tasks[card.id]!, { priority: 'high' });
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { status: 422, error: 'invalid_field' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('invalid_field');
    await expect(a.engine.resolve('mine')).rejects.toThrow(/^not_resolvable$/);
    const refused = a.work.data.queue[0]!.id;
    await a.engine.resolve('repair');
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    const held = s.projects.get(project).tasks.get(card.id);
    expect(held.data).toMatchObject({ title: 'Soon card', priority: 'high' });
    expect(held.data[`list:${board.id}`]).toBeUndefined();
    expect(s.projects.get(project).replies.has(refused)).toBe(false);
    expect(a.work.data.tasks[card.id]!.data[`list:${board.id}`]).toBeUndefined();
    expect(a.work.data.tasks[card.id]!.versions).toEqual(held.versions);
  });
});

describe('a refused list transfer', () => {
  test('"Use server version" drops the move and re-bases a later edit of a board onto the server\'s board', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    const list = '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c';
    const kept = '4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d';
    let source = a.work.saveBoard('Source');
    source = a.work.saveBoard('Source', true, { ...source, data: { ...source.data, lists: [{ id: list, name: 'Moving' }] } });
    let target = a.work.saveBoard('Target');
    target = a.work.saveBoard('Target', true, { ...target, data: { ...target.data, lists: [{ id: kept, name: 'Here' }] } });
    const card = a.work.createCard(source.id, 'On the list', { [`list:${source.id}`]: list });
    await a.work.flush();
    await a.engine.sync();
    source = a.work.data.boards[source.id]!;
    target = a.work.data.boards[target.id]!;
    const moved = a.work.data.tasks[card.id]!;
    installListTransfer(
      a.work,
      true,
      { source, target },
      { source: { ...source, data: { ...source.data, lists: [] } }, target: { ...target, data: { ...target.data, lists: [...target.data.lists!, { id: list, name: 'Moving' }] } } },
      [{ card: moved, patch: { boards: [target.id], [`list:${target.id}`]: list } }],
      () => {},
    );
    // A later rename of the target board, made over the moved list.
    a.work.saveBoard('Target renamed', true, a.work.data.boards[target.id]);
    await a.work.flush();
    s.fault('POST', '/projects/:project/list-transfer', { status: 409, error: 'check_transfer' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('check_transfer');
    expect(a.work.data.queue.map((e) => e.change.kind)).toEqual(['board', 'task', 'board', 'board']);

    await a.engine.resolve('theirs');
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    const server = s.projects.get(project);
    expect(server.boards.get(target.id).data).toMatchObject({ name: 'Target renamed', lists: [{ id: kept, name: 'Here' }] });
    expect(server.boards.get(source.id).data.lists).toEqual([{ id: list, name: 'Moving' }]);
    expect(a.work.data.boards[target.id]!.data).toMatchObject({ name: 'Target renamed', lists: [{ id: kept, name: 'Here' }] });
    expect(a.work.data.tasks[card.id]!.data).toMatchObject({ boards: [source.id], [`list:${source.id}`]: list });
  });

  test('a later edit that changed an item the server changed too cannot be separated, and the queue stays', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    const list = '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c';
    const kept = '4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d';
    let source = a.work.saveBoard('Source');
    source = a.work.saveBoard('Source', true, { ...source, data: { ...source.data, lists: [{ id: list, name: 'Moving' }] } });
    let target = a.work.saveBoard('Target');
    target = a.work.saveBoard('Target', true, { ...target, data: { ...target.data, lists: [{ id: kept, name: 'Here' }] } });
    const card = a.work.createCard(source.id, 'On the list', { [`list:${source.id}`]: list });
    await a.work.flush();
    await a.engine.sync();
    source = a.work.data.boards[source.id]!;
    target = a.work.data.boards[target.id]!;
    installListTransfer(
      a.work,
      true,
      { source, target },
      { source: { ...source, data: { ...source.data, lists: [] } }, target: { ...target, data: { ...target.data, lists: [...target.data.lists!, { id: list, name: 'Moving' }] } } },
      [{ card: a.work.data.tasks[card.id]!, patch: { boards: [target.id], [`list:${target.id}`]: list } }],
      () => {},
    );
    const later = a.work.data.boards[target.id]!;
    a.work.saveBoard('Target', true, { ...later, data: { ...later.data, lists: [{ id: kept, name: 'Mine' }, { id: list, name: 'Moving' }] } });
    await a.work.flush();
    // Meanwhile someone else renames the same list on the service.
    s.applyChange(project, { kind: 'board', id: target.id, data: { ...target.data, lists: [{ id: kept, name: 'Theirs' }] }, expected: target.version });
    s.fault('POST', '/projects/:project/list-transfer', { status: 409, error: 'check_transfer' });
    await a.engine.sync();
    const queue = a.work.data.queue.map((e) => e.id);
    await expect(a.engine.resolve('theirs')).rejects.toThrow(/^not_resolvable$/);
    expect(a.work.data.queue.map((e) => e.id)).toEqual(queue);
    expect(a.work.data.issue?.code).toBe('check_transfer');
    expect(a.work.state).toBe('paused');
  });
});

describe('a refused list transfer whose list was edited afterwards', () => {
  const list = '3f2a1b0c-9d8e-4f7a-8b6c-5d4e3f2a1b0c';
  const kept = '4a3b2c1d-0e9f-4a8b-9c7d-6e5f4a3b2c1d';

  /** "Moving" goes from Source to Target and the service refuses the move; `later` edits after it. */
  async function refusedMove(later: (a: Replica, ids: { source: string; target: string; card: string; other: string }) => void) {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    let source = a.work.saveBoard('Source');
    source = a.work.saveBoard('Source', true, { ...source, data: { ...source.data, lists: [{ id: list, name: 'Moving' }] } });
    let target = a.work.saveBoard('Target');
    target = a.work.saveBoard('Target', true, { ...target, data: { ...target.data, lists: [{ id: kept, name: 'Here' }] } });
    const card = a.work.createCard(source.id, 'On the list', { [`list:${source.id}`]: list });
    const other = a.work.createCard(target.id, 'Elsewhere', { [`list:${target.id}`]: kept });
    await a.work.flush();
    await a.engine.sync();
    source = a.work.data.boards[source.id]!;
    target = a.work.data.boards[target.id]!;
    installListTransfer(
      a.work,
      true,
      { source, target },
      { source: { ...source, data: { ...source.data, lists: [] } }, target: { ...target, data: { ...target.data, lists: [...target.data.lists!, { id: list, name: 'Moving' }] } } },
      [{ card: a.work.data.tasks[card.id]!, patch: { boards: [target.id], [`list:${target.id}`]: list } }],
      () => {},
    );
    later(a, { source: source.id, target: target.id, card: card.id, other: other.id });
    await a.work.flush();
    s.fault('POST', '/projects/:project/list-transfer', { status: 409, error: 'check_transfer' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('check_transfer');
    return { s, project, a, source: source.id, target: target.id, card: card.id };
  }

  const renameList = (a: Replica, target: string) => {
    const held = a.work.data.boards[target]!;
    a.work.saveBoard('Target', true, { ...held, data: { ...held.data, lists: [{ id: kept, name: 'Here' }, { id: list, name: 'Moving, renamed' }] } });
  };

  test('"Cancel move and create list" keeps the move off the service and sends the edited list as a new empty one', async () => {
    const { s, project, a, source, target, card } = await refusedMove((r, ids) => renameList(r, ids.target));
    const refused = await a.engine.resolve('theirs').then(() => null, (e: unknown) => e);
    const offer = offerOf(refused);
    expect(offer).toMatchObject({ source: 'Source', original: 'Moving', target: 'Target', position: 2, list: { id: list, name: 'Moving' } });
    expect(offer!.id).not.toBe(list);
    expect(a.work.data.issue?.code).toBe('check_transfer');
    expect(a.work.state).toBe('paused');

    await a.engine.resolve(offer!);
    expect(a.work.data.issue ?? null).toBeNull();
    expect(a.work.data.queue).toEqual([]);
    const server = s.projects.get(project);
    expect(server.boards.get(target).data.lists).toEqual([{ id: kept, name: 'Here' }, { id: offer!.id, name: 'Moving, renamed' }]);
    expect(server.boards.get(source).data.lists).toEqual([{ id: list, name: 'Moving' }]);
    // The cards are not copied: the moved one stays where the service has it.
    expect(server.tasks.get(card).data).toMatchObject({ boards: [source], [`list:${source}`]: list });
    expect(a.work.data.boards[target]!.data.lists).toEqual([{ id: kept, name: 'Here' }, { id: offer!.id, name: 'Moving, renamed' }]);
  });

  test('an offer made before the queue changed is refused', async () => {
    const { a, target } = await refusedMove((r, ids) => renameList(r, ids.target));
    const offer = offerOf(await a.engine.resolve('theirs').then(() => null, (e: unknown) => e))!;
    const held = a.work.data.boards[target]!;
    a.work.saveBoard('Target again', true, held);
    await a.work.flush();
    await expect(a.engine.resolve(offer)).rejects.toThrow(/^stale_edit$/);
    expect(a.work.data.issue?.code).toBe('check_transfer');
  });

  test.each([
    ['a card moved into the edited list', (r: Replica, ids: { target: string; other: string }) => {
      renameList(r, ids.target);
      r.work.changeCard(r.work.data.tasks[ids.other]!, { [`list:${ids.target}`]: list });
    }],
    ['a label the service lacks added to the target', (r: Replica, ids: { target: string }) => {
      renameList(r, ids.target);
      const held = r.work.data.boards[ids.target]!;
      r.work.saveBoard('Target', true, { ...held, data: { ...held.data, labels: [{ id: '5b4c3d2e-1f0a-4b9c-8d7e-6f5a4b3c2d1e', name: 'New', color: 'blue' }] } });
    }],
  ])('no offer when %s: the edits cannot be separated and the queue stays', async (_, later) => {
    const { a } = await refusedMove(later);
    const queue = a.work.data.queue.map((e) => e.id);
    const refused = await a.engine.resolve('theirs').then(() => null, (e: unknown) => e);
    expect(refused).toMatchObject({ code: 'not_resolvable' });
    expect(offerOf(refused)).toBeNull();
    expect(a.work.data.queue.map((e) => e.id)).toEqual(queue);
  });
});

describe('an unconfirmed creation', () => {
  test('a new card refused on its way is kept: the server version is refused, sending it again settles it', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    const board = a.work.saveBoard('Roadmap');
    await a.work.flush();
    await a.engine.sync();
    const card = a.work.createCard(board.id, 'New one');
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { status: 409, error: 'conflict' });
    await a.engine.sync();
    expect(a.work.data.issue?.code).toBe('conflict');
    await expect(a.engine.resolve('theirs')).rejects.toThrow(/^save_copy$/);
    await a.engine.resolve('retry');
    expect(a.work.data.queue).toEqual([]);
    expect(s.projects.get(project).tasks.get(card.id).data.title).toBe('New one');
  });
});

describe('"Keep mine" on a card edit refused for its board or for what it depended on', () => {
  test.each([
    ['board_changed', true],
    ['path_changed', true],
    ['board_changed', false],
    ['path_changed', false],
  ])('%s, the title\'s version named: %s', async (code, named) => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const bob = s.addUser({ email: 'bob@example.com', name: 'Bob' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    const a = await openReplica(s, project, { idle: true });
    open.push(a);
    const card = a.work.createCard(a.work.saveBoard('Roadmap').id, 'Draft');
    await a.work.flush();
    await a.engine.sync();
    // Bob's title moves the field's version on; the refusal names it, or names nothing.
    const version = s.applyChange(project, { kind: 'task', id: card.id, patch: { title: 'Bob\'s' } }, bob.id).versions.title;
    a.work.changeCard(a.work.data.tasks[card.id]!, { title: 'Ann\'s' });
    await a.work.flush();
    s.fault('POST', '/projects/:project/commands', { status: 409, error: code, ...(named ? { details: { field: 'title', version, last: { actor: bob.id } } } : {}) });
    await a.engine.sync();
    expect([a.work.data.issue?.code, keepsMine(a.work)]).toEqual([code, named]);
    if (named) {
      await a.engine.resolve('mine');
      expect(s.projects.get(project).tasks.get(card.id).data.title).toBe('Ann\'s');
    } else {
      await expect(a.engine.resolve('mine')).rejects.toThrow(/^not_resolvable$/);
      expect(a.work.data.issue?.code).toBe(code);
      await a.engine.resolve('theirs');
      expect(s.projects.get(project).tasks.get(card.id).data.title).toBe('Bob\'s');
    }
    expect([a.work.data.issue ?? null, a.work.data.queue]).toEqual([null, []]);
  });
});
