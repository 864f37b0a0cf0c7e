import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import { TEXT_SIDES_CHUNK, TextSides } from './textsides';

const PREFIX = 'vault:g:local:';
const run = (write: () => Promise<void>) => write();

function store() {
  const fake = localFake();
  return { fake, db: new LocalCacheStore(fake.run) };
}

describe('side files found to be their texts’', () => {
  test('are known in the next session by all three of text, side file and path', async () => {
    const { db } = store();
    const first = new TextSides(db, PREFIX);
    await first.read();
    first.add('p1', 't1', 's1', 'a.md');
    first.add('p2', 't2', 's2', 'b.md');
    await first.keep(() => true, run);

    const next = new TextSides(db, PREFIX);
    await next.read();
    expect(next.has('p1', 't1', 's1', 'a.md')).toBe(true);
    expect(next.has('p2', 't2', 's2', 'b.md')).toBe(true);
    for (const [text, side, path] of [
      ['t9', 's1', 'a.md'],
      ['t1', 's9', 'a.md'],
      ['t1', 's1', 'moved/a.md'],
    ]) {
      expect([text, side, path, next.has('p1', text!, side!, path!)]).toEqual([text, side, path, false]);
    }
  });

  test('are written only when they changed, without the pages gone, and in chunks that shrink with them', async () => {
    const { db, fake } = store();
    const sides = new TextSides(db, PREFIX);
    await sides.read();
    for (let k = 0; k < TEXT_SIDES_CHUNK + 1; k++) sides.add(`p${k}`, 't', 's', `${k}.md`);
    await sides.keep(() => true, run);
    expect(fake.table.has(`${PREFIX}text-sides:1`)).toBe(true);
    const saves = () => fake.sent.filter((command) => command.kind === 'store').length;
    const before = saves();
    sides.add('p0', 't', 's', '0.md');
    await sides.keep(() => true, run);
    expect(saves()).toBe(before);

    await sides.keep((page) => page !== 'p1', run);
    expect(fake.table.has(`${PREFIX}text-sides:1`)).toBe(false);
    const next = new TextSides(db, PREFIX);
    await next.read();
    expect([next.has('p0', 't', 's', '0.md'), next.has('p1', 't', 's', '1.md')]).toEqual([true, false]);
  });

  test.each([
    ['a head that is not JSON', { 'text-sides': '{', 'text-sides:0': '[["p1","t1","s1","a.md"]]' }],
    ['a chunk that is not a list', { 'text-sides': '{"chunks":1}', 'text-sides:0': '{"p1":1}' }],
    ['an entry of three parts', { 'text-sides': '{"chunks":2}', 'text-sides:0': '[["p1","t1","s1","a.md"]]', 'text-sides:1': '[["p2","t2","s2"]]' }],
    ['an entry with a number', { 'text-sides': '{"chunks":1}', 'text-sides:0': '[["p1","t1","s1","a.md"],["p2","t2",3,"b.md"]]' }],
  ])('a record with %s is no record', async (_, values) => {
    const { db } = store();
    await db.save(Object.entries(values).map(([key, value]) => ({ key: PREFIX + key, value })));
    const sides = new TextSides(db, PREFIX);
    await sides.read();
    expect(sides.has('p1', 't1', 's1', 'a.md')).toBe(false);
  });
});
