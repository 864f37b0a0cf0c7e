import { describe, expect, it } from 'vitest';
import { resolveLink, scanLinks } from '../../workspace/document/inline';
import { popupKey } from './identity';
import { encodeLinkTarget, pageLinkLine, wikiLink } from './pagelink';

describe('popup keys', () => {
  it('differ by target, not only by type', () => {
    const keys = [
      popupKey({ type: 'rename', page: 'A' }),
      popupKey({ type: 'rename', page: 'B' }),
      popupKey({ type: 'deletePage', page: 'A' }),
      popupKey({ type: 'deleteBoard', board: 'A' }),
      popupKey({ type: 'deleteTask', id: 'A' }),
      popupKey({ type: 'sidebarPin', pin: { kind: 'page', id: 'A' } }),
      popupKey({ type: 'sidebarPin', pin: { kind: 'board', id: 'A', view: 'v' } }),
      popupKey({ type: 'search' }),
    ];
    expect(new Set(keys).size).toBe(keys.length);
  });

  it('stay the same for the same target whatever else the record holds', () => {
    expect(popupKey({ type: 'search', query: 'a' })).toBe(popupKey({ type: 'search', query: '> ' }));
    expect(popupKey({ type: 'embed', page: 'p', block: 'b1' })).toBe(popupKey({ type: 'embed', page: 'p', block: 'b2' }));
  });
});

describe('written links', () => {
  it.each([
    ['a#b.md', 'a%23b.md'],
    ['100%.md', '100%25.md'],
    ['x|y [z] `q` & r?.md', 'x%7Cy %5Bz%5D %60q%60 %26 r%3F.md'],
    ['plain/Name.md', 'plain/Name.md'],
  ])('%s is written %s', (path, written) => {
    expect(encodeLinkTarget(path)).toBe(written);
    expect(wikiLink(path)).toBe(`[[${written}]]`);
  });

  // Each inserted link, read back by the link scanner and resolved among the pages, names the
  // page it was made for.
  const paths = ['notes/a#b.md', 'notes/50%.md', 'notes/x|y].md', 'notes/Plan.md', 'Plan.md', 'notes/deep/q?.md', 'Top.md'];
  it.each(paths.map((to) => [to]))('a link to %s leads there', (to) => {
    const from = 'notes/Here.md';
    const shared = paths.filter((p) => p.slice(p.lastIndexOf('/') + 1) === to.slice(to.lastIndexOf('/') + 1)).length > 1;
    const line = pageLinkLine(from, to, shared);
    const links = scanLinks(line);
    expect(links).toHaveLength(1);
    expect(resolveLink(paths, from, links[0]!.value)).toEqual([to]);
    expect(line).toMatch(/^\[\[[^|\]]*\|[^|\]]*\]\]$/);
  });
});
