import { describe, expect, test } from 'vitest';
import { defaultLayout, type SidebarLayout } from './layout';
import { addPin, createSection, deleteSection, orderPins, removePin, renameSection } from './sections';

const apply = (layout: SidebarLayout, patch: Partial<SidebarLayout>): SidebarLayout => ({ ...layout, ...patch });

describe('custom sidebar sections', () => {
  const made = apply(defaultLayout(), createSection(defaultLayout(), '  Work  ', 'section:1'));

  test('a new section comes last, named and empty', () => {
    expect(made.sections.at(-1)).toBe('section:1');
    expect(made.customSections).toEqual([{ id: 'section:1', name: 'Work', pins: [] }]);
  });

  test.each([[''], ['   '], ['x'.repeat(81)], ['a\u0007b']])('the name %j is refused', (name) => {
    expect(() => createSection(defaultLayout(), name)).toThrow('invalid_name');
  });

  test('deleting takes the section out of every list', () => {
    const folded = { ...made, folded: [...made.folded, 'section:1'], hidden: [...made.hidden, 'section:1'] };
    const after = apply(folded, deleteSection(folded, 'section:1'));
    expect([after.sections, after.folded, after.hidden].some((list) => list.includes('section:1'))).toBe(false);
    expect(after.customSections).toEqual([]);
  });

  test.each([
    ['rename', (l: SidebarLayout) => renameSection(l, 'section:9', 'x')],
    ['delete', (l: SidebarLayout) => deleteSection(l, 'section:9')],
    ['pin', (l: SidebarLayout) => addPin(l, 'section:9', { kind: 'page', id: 'p' })],
    ['unpin', (l: SidebarLayout) => removePin(l, 'section:9', 'page:p')],
  ])('%s on a section gone meanwhile is a stale edit', (_name, change) => {
    expect(() => change(made)).toThrow('stale_edit');
  });

  test('pins: added once, ordered, removed', () => {
    let layout = made;
    for (const pin of [{ kind: 'page', id: 'a' }, { kind: 'board', id: 'b' }, { kind: 'board', id: 'b', view: 'v' }, { kind: 'page', id: 'a' }] as const) {
      layout = apply(layout, addPin(layout, 'section:1', pin));
    }
    const keys = () => layout.customSections![0]!.pins.map((pin) => (pin.view ? `view:${pin.id}:${pin.view}` : `${pin.kind}:${pin.id}`));
    expect(keys()).toEqual(['page:a', 'board:b', 'view:b:v']);
    layout = apply(layout, orderPins(layout, 'section:1', ['view:b:v', 'page:a']));
    expect(keys()).toEqual(['view:b:v', 'board:b', 'page:a']);
    layout = apply(layout, removePin(layout, 'section:1', 'board:b'));
    expect(keys()).toEqual(['view:b:v', 'page:a']);
  });
});
