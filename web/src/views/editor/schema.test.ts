// @vitest-environment jsdom
import { describe, expect, test } from 'vitest';
import { DOMParser as PMParser } from 'prosemirror-model';
import { blockSchema } from './schema';
import { setup } from './testkit';

describe('rows read from markup', () => {
  test('pasted rows never take the ids of existing blocks', () => {
    const t = setup('a\nb');
    const [a, b] = t.ids();
    const host = document.createElement('div');
    host.innerHTML = `<div data-block="${b}" data-kind="paragraph"><div class="block-content">b copy</div></div>`;
    const slice = PMParser.fromSchema(blockSchema).parseSlice(host);
    expect(slice.content.firstChild!.attrs.id).toBe('');
    t.select(t.pos(0, 0));
    t.run((s) => s.tr.replaceSelection(slice));
    expect(t.page.text).toBe('b copya\nb');
    // The original keeps its identity (card link, comments, layout).
    expect(t.page.block(b!)!.text).toBe('b');
    expect(t.ids()).toContain(a);
  });

  test('colours outside the palette and links without a target are dropped', () => {
    const host = document.createElement('div');
    host.innerHTML =
      '<div data-block="" data-kind="paragraph"><div class="block-content"><span class="inline-color" data-color="chartreuse">x</span><span data-link="">y</span><span class="inline-color" data-color="red">z</span></div></div>';
    // Rows read into a document land in a chunk.
    const row = PMParser.fromSchema(blockSchema).parse(host).firstChild!.firstChild!;
    const marks: string[] = [];
    row.forEach((n) => marks.push(n.marks.map((m) => m.type.name + (m.attrs.color ? ':' + m.attrs.color : '')).join()));
    expect(marks).toEqual(['', 'color:red']);
  });
});
