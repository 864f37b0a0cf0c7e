import { describe, expect, it } from 'vitest';
import { findReferencedBlock, followLink, splitLinkTarget, type LinkWorld } from './follow';

const pages: Record<string, string> = { a: 'notes/Plan.md', b: 'Plan.md', c: 'notes/2024/Idea.md', d: 'Solo.md' };
const world = (canCreate = true): LinkWorld => ({
  find: (_from, path) => {
    const name = decodeURIComponent(path).replace(/\.md$/, '').toLowerCase();
    return Object.entries(pages)
      .filter(([, p]) => p.replace(/\.md$/, '').toLowerCase().endsWith(name) && (p.toLowerCase().replace(/\.md$/, '') === name || p.toLowerCase().includes('/' + name)))
      .map(([id]) => id);
  },
  resolve: (from, path) => {
    if (path.startsWith('/') || path.includes('..')) return undefined;
    const folder = from.includes('/') ? from.slice(0, from.lastIndexOf('/') + 1) : '';
    return folder + decodeURIComponent(path);
  },
  isFile: (path) => path === 'notes/2024/report.pdf',
  isMedia: (path) => path.endsWith('.png'),
  canCreate: () => canCreate,
  self: (from) => Object.entries(pages).find(([, p]) => p === from)![0],
});

describe('following a link', () => {
  it.each([
    ['https://example.org/a', { kind: 'web', url: 'https://example.org/a' }],
    ['Solo', { kind: 'page', page: 'd', block: null }],
    ['Solo#^x1', { kind: 'page', page: 'd', block: 'x1' }],
    ['Solo#Heading|label', { kind: 'page', page: 'd', block: 'Heading' }],
    ['Plan', { kind: 'choose', pages: ['a', 'b'], block: null }],
    ['report.pdf', { kind: 'file', path: 'notes/2024/report.pdf' }],
    ['pic.png', { kind: 'file', path: 'notes/2024/pic.png' }],
    ['New%20one', { kind: 'create', folder: 'notes/2024', name: 'New one' }],
    ['/etc/passwd', { kind: 'fail', code: 'invalid_url' }],
    ['#overview', { kind: 'page', page: 'c', block: 'overview' }],
    ['#^x1', { kind: 'page', page: 'c', block: 'x1' }],
  ])('%s', (target, outcome) => {
    expect(followLink(target, 'notes/2024/Idea.md', world())).toEqual(outcome);
  });

  it('does not offer to create where the user cannot', () => {
    expect(followLink('Missing', 'notes/2024/Idea.md', world(false))).toEqual({ kind: 'fail', code: 'not_found' });
  });

  it.each([
    ['a#b|c#d', 'a', 'b'],
    ['a|b#c', 'a', null],
    ['a#', 'a', null],
    ['a#^', 'a', null],
    ['#^ref', '', 'ref'],
  ])('splits %s into %s and %s', (target, path, fragment) => {
    expect(splitLinkTarget(target)).toEqual({ path, fragment });
  });
});

describe('block references', () => {
  const blocks = [
    { id: 'b1', raw: '# Goals', label: 'Goals' },
    { id: 'b2', raw: 'Ship it ^ship', label: 'Ship it ^ship' },
    { id: 'b3', raw: 'Another ^ship-2\n', label: 'Another ^ship-2' },
    { id: 'b4', raw: 'no^ship', label: 'no^ship' },
    { id: 'b5', raw: '## Getting started: the basics', label: 'Getting started: the basics' },
    { id: 'b6', raw: '### Заметки и идеи', label: 'Заметки и идеи' },
    { id: 'b7', raw: 'getting started the basics', label: 'getting started the basics' },
  ];
  it.each([
    ['b3', 'b3'],
    ['ship', 'b2'],
    ['ship-2', 'b3'],
    ['goals', 'b1'],
    ['gone', null],
    ['.*', null],
    ['getting-started-the-basics', 'b5'],
    ['%D0%B7%D0%B0%D0%BC%D0%B5%D1%82%D0%BA%D0%B8-%D0%B8-%D0%B8%D0%B4%D0%B5%D0%B8', 'b6'],
    ['%zz', null],
  ])('%s finds %s', (reference, id) => {
    expect(findReferencedBlock(blocks, reference)?.id ?? null).toBe(id);
  });
});
