import { describe, expect, test } from 'vitest';
import { resolveLinks } from '../document/inline';
import { copyPlan, copyText, type PlanInput } from './copy';

function codeOf(fn: () => unknown): string | null {
  try {
    fn();
    return null;
  } catch (e) {
    return (e as { code?: string }).code ?? String(e);
  }
}

const nested = (n: number) => Array.from({ length: n }, (_, k) => `Hub/p${String(k).padStart(3, '0')}.md`);

describe('copyPlan', () => {
  const base: PlanInput = { pages: ['Hub.md', 'Hub/a.md', 'Hub/b/c.md', 'Other.md'], occupied: ['Hub', 'Hub/b', 'Docs'], destinations: ['', 'Docs'], page: 'Hub.md', name: 'Hub copy', folder: '', branch: true };
  test.each<[string, Partial<PlanInput>, string[] | string]>([
    ['the page alone', { branch: false }, ['Hub copy.md']],
    ['the branch, sorted, beneath the new stem', {}, ['Hub copy.md', 'Hub copy/a.md', 'Hub copy/b/c.md']],
    ['into a folder', { folder: 'Docs' }, ['Docs/Hub copy.md', 'Docs/Hub copy/a.md', 'Docs/Hub copy/b/c.md']],
    ['99 pages beneath: 100 in all', { pages: ['Hub.md', ...nested(99)], occupied: [] }, '100'],
    ['100 pages beneath', { pages: ['Hub.md', ...nested(100)], occupied: [] }, 'too_large'],
    ['a name that is an existing stem', { name: 'Other' }, 'already_exists'],
    ['the same in another case', { name: 'other' }, 'already_exists'],
    ['the same in a compatibility form', { name: 'Ｏｔｈｅｒ' }, 'already_exists'],
    ['a folder key equal to an existing folder', { name: 'docs' }, 'already_exists'],
    ['a case twin of the stem beside the branch', { pages: ['Hub.md', 'Hub/a.md', 'hub.md'] }, 'already_exists'],
    ['a twin folder of the branch', { pages: ['Hub.md', 'Hub/a.md', 'HUB/b.md'] }, 'already_exists'],
    ['an unsafe name', { name: 'a\u202eb' }, 'bad_path'],
    ['a percent escape in the name', { name: 'a%41' }, 'bad_path'],
    ['a folder not offered', { folder: 'Elsewhere' }, 'bad_path'],
  ])('%s', (_name, patch, want) => {
    const input = { ...base, ...patch };
    if (typeof want !== 'string') expect(copyPlan(input).map((entry) => entry.path)).toEqual(want);
    else if (/^\d+$/.test(want)) expect(copyPlan(input)).toHaveLength(Number(want));
    else expect(codeOf(() => copyPlan(input))).toBe(want);
  });
});

describe('copyText', () => {
  const pages = ['Hub.md', 'Hub/a.md', 'Other.md'];
  const make = (text: string, copies: Record<string, string> = { 'Hub.md': 'Copy.md', 'Hub/a.md': 'Copy/a.md' }, from = 'Hub.md', to = 'Copy.md') =>
    copyText({
      text,
      from,
      to,
      copies: new Map(Object.entries(copies)),
      resolve: resolveLinks(pages),
      resolveNew: resolveLinks([...pages, ...Object.values(copies)]),
      budget: { left: 1000 },
    });
  test.each<[string, string, string, { links?: number; blocks?: number; redirects?: number }]>([
    ['a link inside the copy is rewritten', 'See [[Hub/a]].\n', 'See [[Copy/a.md]].\n', { redirects: 1 }],
    ['a link to itself goes to the copy', 'Me: [me](Hub.md#Top)\n', 'Me: [me](./Copy.md#Top)\n', { redirects: 1 }],
    ['a link outside is dropped with its label', 'Go [[Other]] now\n', 'Go  now\n', { links: 1 }],
    ['an image is dropped', 'Pic ![x](Hub/a.md)\n', 'Pic \n', { links: 1 }],
    ['a secret empties the block', 'token: abc\nkept\n', '\nkept\n', { blocks: 1 }],
    ['a password with equals empties it', 'password = x\n', '\n', { blocks: 1 }],
    ['an iframe tag empties the block', '<iframe src=x></iframe>\n', '\n', { blocks: 1 }],
    ['a UUID in code empties the block', '```\n0f8fad5b-d9cb-469f-a165-70867728950e\n```\n', '\n', { blocks: 1 }],
    ['plain code stays', '```\nlet x = [1];\n```\n', '```\nlet x = [1];\n```\n', {}],
    ['a comment and what it covers go', '<!-- a\nb -->\n\nc\n', '\n\n\nc\n', { blocks: 2 }],
    ['an external address left outside links empties', 'visit https://example.org\n', '\n', { blocks: 1 }],
    ['a block-id fragment is left off', '[[Hub/a#^0f8fad5b-d9cb-469f-a165-70867728950e]]\n', '[[Copy/a.md]]\n', { links: 1, redirects: 1 }],
    ['a wiki alias is kept', '[[Hub/a|the child]]\n', '[[Copy/a.md|the child]]\n', { redirects: 1 }],
    ['check boxes stay as they are', '- [x] done\n', '- [x] done\n', {}],
  ])('%s', (_name, text, want, counts) => {
    const made = make(text);
    expect(made.text).toBe(want);
    expect({ links: made.links, blocks: made.blocks, redirects: made.redirects }).toEqual({ links: 0, blocks: 0, redirects: 0, ...counts });
  });

  test('targets are written with the link set escaped and relative to the copy', () => {
    const made = make('[[Hub/a]]\n', { 'Hub.md': 'A (1)/Copy #2.md', 'Hub/a.md': 'A (1)/Copy #2/a.md' }, 'Hub.md', 'A (1)/Copy #2.md');
    expect(made.text).toBe('[[Copy%20%232/a.md]]\n');
  });

  test('the link budget is shared and enforced', () => {
    expect(codeOf(() => copyText({ text: '[[Hub/a]]\n', from: 'Hub.md', to: 'Copy.md', copies: new Map([['Hub/a.md', 'Copy/a.md']]), resolve: resolveLinks(pages), resolveNew: resolveLinks(pages), budget: { left: 5 } }))).not.toBeNull();
  });
});
