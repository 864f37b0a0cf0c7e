import { describe, expect, test } from 'vitest';
import { parseBlocks } from '../../workspace/document/blocks';
import { parseTemplates, templateText } from './model';

const text = (markdown: string) => templateText(parseBlocks(markdown).map((block) => ({ kind: block.kind, text: block.text, raw: block.raw })));

describe('templateText', () => {
  test.each<[string, string, string, number]>([
    ['a heading and a link only', '# Title\n\nSee [[Other]]\n', '', 1],
    ['password with equals is left out', '# T\n\nkeep\n\npassword = x\n', 'keep', 1],
    ['check items kept with an empty box, by their text', '# T\n\n- [x] done\n- [ ] open\n', '- [ ] done\n- [ ] open', 0],
    ['front matter before the heading does not count as content', '---\na: 1\n---\n# T\nbody\n', 'body', 1],
    ['blocks inside a comment are skipped', '# T\n\n<!-- hidden\nstill -->\n\nafter\n', 'after', 2],
    ['addresses, UUIDs, hex runs, anchors and mentions go', 'x https://a.b\n\ny 0f8fad5b-d9cb-469f-a165-70867728950e\n\nz 0123456789abcdef0123456789abcdef\n\nw ^abc\n\n@me\n\nok\n', 'ok', 5],
    ['code goes; quotes and rules stay', '```\nx\n```\n\n> q\n\n---\n', '> q\n---', 1],
    ['a first non-blank block that is not a heading stays', 'intro\n\n# Later\n', 'intro\n# Later', 0],
  ])('%s', (_name, markdown, want, omitted) => {
    expect(text(markdown)).toEqual({ text: want, omitted });
  });
});

describe('parseTemplates', () => {
  const entry = { id: 'p1', project: null, visibility: null };
  test.each<[string, string | null, number | string]>([
    ['a missing value is an empty list', null, 0],
    ['a valid list', JSON.stringify([entry, { id: 'p2', project: 'c', visibility: 3 }]), 2],
    ['100 entries', JSON.stringify(Array.from({ length: 100 }, (_, k) => ({ ...entry, id: `p${k}` }))), 100],
    ['101 entries', JSON.stringify(Array.from({ length: 101 }, (_, k) => ({ ...entry, id: `p${k}` }))), 'storage'],
    ['another field', JSON.stringify([{ ...entry, path: 'x' }]), 'storage'],
    ['a field missing', JSON.stringify([{ id: 'p1', project: null }]), 'storage'],
    ['a repeated id', JSON.stringify([entry, entry]), 'storage'],
    ['not JSON', '[{', 'storage'],
    ['not a list', '{}', 'storage'],
  ])('%s', (_name, value, want) => {
    if (typeof want === 'number') expect(parseTemplates(value)).toHaveLength(want);
    else expect(() => parseTemplates(value)).toThrow(expect.objectContaining({ code: want }));
  });
});
