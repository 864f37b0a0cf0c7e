// The stand-in's change feed: the objects written after a version, oldest first, paged, however
// they were written (its own routes, or a test reaching into the project).
import { describe, expect, test } from 'vitest';
import { relay, standIn, type Service } from './relay';

const ID = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, '0')}`;
const card = (n: number, title: string) => ({ kind: 'task', id: ID(n), patch: { title }, expected: {} });

interface Written {
  kind: string;
  id: string;
  version: number;
}

async function feed(s: Service, project: string, after: number): Promise<{ items: Written[]; cursor: number; more: boolean }> {
  const r = relay(s);
  r.token = s.openSession(s.userByEmail('ann@example.com')!).token;
  const reply = (await r.invoke('api', { request: { method: 'GET', path: `/projects/${project}/changes?after=${after}` } })) as { status: number; data: any };
  expect(reply.status).toBe(200);
  const items: Written[] = [];
  for (const kind of ['pages', 'boards', 'tasks', 'comments', 'assets']) {
    for (const item of reply.data[kind]) items.push({ kind, id: item.id, version: item.version });
  }
  items.sort((a, b) => a.version - b.version);
  return { items, cursor: reply.data.cursor, more: reply.data.more };
}

const rows: [string, (s: Service, project: string, read: () => Promise<unknown>) => void | Promise<void>, number, Written[]][] = [
  [
    'a card written again comes once, at its last version',
    (s, p) => {
      for (const n of [1, 2, 3]) s.applyChange(p, card(n, `Card ${n}`));
      s.applyChange(p, card(1, 'Card 1 edited'));
    },
    1,
    [
      { kind: 'tasks', id: ID(2), version: 2 },
      { kind: 'tasks', id: ID(3), version: 3 },
      { kind: 'tasks', id: ID(1), version: 4 },
    ],
  ],
  [
    'a removed card and a resolved comment come at the versions that changed them',
    (s, p) => {
      s.applyChange(p, card(1, 'Card 1'));
      s.applyChange(p, { kind: 'comment', id: ID(2), task: ID(1), body: 'Why?' });
      s.applyChange(p, card(3, 'Card 3'));
      s.applyChange(p, { kind: 'remove', object: 'task', id: ID(1) });
      s.applyChange(p, { kind: 'resolve', id: ID(2), resolved: true });
    },
    2,
    [
      { kind: 'tasks', id: ID(3), version: 3 },
      { kind: 'tasks', id: ID(1), version: 4 },
      { kind: 'comments', id: ID(2), version: 5 },
    ],
  ],
  [
    'a version set on an object from outside the routes is seen',
    (s, p) => {
      for (const n of [1, 2]) s.applyChange(p, card(n, `Card ${n}`));
      const project = s.projects.get(p);
      project.tasks.get(ID(1)).version = ++project.version;
      s.applyChange(p, card(4, 'Card 4'));
    },
    1,
    [
      { kind: 'tasks', id: ID(2), version: 2 },
      { kind: 'tasks', id: ID(1), version: 3 },
      { kind: 'tasks', id: ID(4), version: 4 },
    ],
  ],
  [
    'a card made from outside after the last write here is seen',
    (s, p) => {
      s.applyChange(p, card(1, 'Card 1'));
      const project = s.projects.get(p);
      project.tasks.set(ID(2), { id: ID(2), page: null, block: null, data: { title: 'Copied' }, versions: {}, version: ++project.version, deleted: false });
    },
    0,
    [
      { kind: 'tasks', id: ID(1), version: 1 },
      { kind: 'tasks', id: ID(2), version: 2 },
    ],
  ],
  [
    'a counter set back and read: the writes after it stand below the older versions',
    async (s, p, read) => {
      for (const n of [1, 2, 3]) s.applyChange(p, card(n, `Card ${n}`));
      s.projects.get(p).version = 1;
      await read();
      s.applyChange(p, { kind: 'board', id: ID(5), data: { name: 'Roadmap' } });
      s.applyChange(p, card(4, 'Card 4'));
    },
    2,
    [
      { kind: 'tasks', id: ID(3), version: 3 },
      { kind: 'tasks', id: ID(4), version: 3 },
    ],
  ],
  [
    'a comment taken out of the project from outside is not answered',
    (s, p) => {
      s.applyChange(p, { kind: 'comment', id: ID(1), task: null, body: 'One' });
      s.applyChange(p, { kind: 'comment', id: ID(2), task: null, body: 'Two' });
      s.projects.get(p).comments.delete(ID(1));
    },
    0,
    [{ kind: 'comments', id: ID(2), version: 2 }],
  ],
  [
    'a counter set back: objects sharing a version come in the order of their kinds, then as made',
    (s, p) => {
      for (const n of [1, 2, 3]) s.applyChange(p, card(n, `Card ${n}`));
      s.projects.get(p).version = 1;
      s.applyChange(p, { kind: 'board', id: ID(5), data: { name: 'Roadmap' } });
      s.applyChange(p, card(4, 'Card 4'));
    },
    1,
    [
      { kind: 'boards', id: ID(5), version: 2 },
      { kind: 'tasks', id: ID(2), version: 2 },
      { kind: 'tasks', id: ID(3), version: 3 },
      { kind: 'tasks', id: ID(4), version: 3 },
    ],
  ],
];

describe('the stand-in change feed', () => {
  test.each(rows)('%s', async (_, write, after, expected) => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    // Read once first, so that the writes after it meet a feed already built.
    await feed(s, project, 0);
    await write(s, project, () => feed(s, project, 0));
    expect((await feed(s, project, after)).items).toEqual(expected);
  });

  test('pages by the limit, each cursor the last version sent, over cards written many times', async () => {
    const s = standIn();
    const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
    const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
    s.changesLimit = 3;
    await feed(s, project, 0);
    // 8 cards, then 200 rewrites of the first four: the entries the rewrites leave behind are dropped.
    for (let n = 1; n <= 8; n++) s.applyChange(project, card(n, `Card ${n}`));
    for (let k = 0; k < 200; k++) s.applyChange(project, card(1 + (k % 4), `Edit ${k}`));
    const pages: string[][] = [];
    let after = 0;
    for (let more = true; more; ) {
      const page = await feed(s, project, after);
      pages.push(page.items.map((item) => `${item.id.slice(-1)}@${item.version}`));
      ({ cursor: after, more } = page);
    }
    expect(pages).toEqual([['5@5', '6@6', '7@7'], ['8@8', '1@205', '2@206'], ['3@207', '4@208']]);
    expect(after).toBe(208);
  });
});
