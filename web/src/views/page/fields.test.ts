import { describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { pageFields, setPageField, type Field } from './fields';

function page(props: Record<string, string>) {
  const doc = PageDoc.open('# Page\n');
  doc.configure('page', { props });
  return doc;
}

const run = (doc: PageDoc, previous: Field | undefined, next: Field | null, host: { writable?: boolean; current?: PageDoc | null } = {}) =>
  setPageField({ writable: host.writable ?? true, current: host.current === null ? undefined : (host.current ?? doc) }, { page: 'p', doc, previous }, next);

describe('page fields', () => {
  it('hides the heading name and a canvas default of "1"', () => {
    expect(pageFields({ 'quillfen.page.heading-name': 'x', 'quillfen.canvas.default': '1', status: 'draft' })).toEqual([['status', 'draft']]);
    expect(pageFields({ 'quillfen.canvas.default': '0' })).toEqual([['quillfen.canvas.default', '0']]);
  });

  it.each<[string, Record<string, string>, Field | undefined, Field | null, Record<string, string> | undefined]>([
    ['adds a field at the end', { a: '1' }, undefined, ['b', '2'], { a: '1', b: '2' }],
    ['trims a new name', {}, undefined, ['  b ', '2'], { b: '2' }],
    ['renames in place', { a: '1', b: '2' }, ['a', '1'], ['c', '1'], { c: '1', b: '2' }],
    ['keeps the same name as typed', { a: '1' }, ['a', '1'], ['a', '9'], { a: '9' }],
    ['keeps a renamed name with a trailing space as the same when it equals the old', { 'a ': '1' }, ['a ', '1'], ['a ', '2'], { 'a ': '2' }],
    ['removes a field', { a: '1', b: '2' }, ['a', '1'], null, { b: '2' }],
    ['removes the last field and the member', { a: '1' }, ['a', '1'], null, undefined],
  ])('%s', (_, props, previous, next, after) => {
    const doc = page(props);
    run(doc, previous, next);
    expect(doc.meta('page').props).toEqual(after);
  });

  it.each<[string, Record<string, string>, Field | undefined, Field | null, { writable?: boolean; current?: PageDoc | null }, string]>([
    ['not writable', {}, undefined, ['a', '1'], { writable: false }, 'read_only'],
    ['the page closed', {}, undefined, ['a', '1'], { current: null }, 'stale_edit'],
    ['the field changed meanwhile', { a: '2' }, ['a', '1'], ['a', '3'], {}, 'stale_edit'],
    ['a name another field has', { a: '1', b: '2' }, ['a', '1'], ['b', '1'], {}, 'invalid_field'],
    ['an empty name', {}, undefined, ['  ', '1'], {}, 'invalid_field'],
    ['a name of 101 characters', {}, undefined, ['n'.repeat(101), '1'], {}, 'invalid_field'],
    ['a value of 1001 characters', {}, undefined, ['a', 'v'.repeat(1001)], {}, 'invalid_field'],
    ['__proto__', {}, undefined, ['__proto__', '1'], {}, 'invalid_field'],
    ['the heading-name key', {}, undefined, ['quillfen.page.heading-name', '1'], {}, 'invalid_field'],
    ['a lone surrogate', {}, undefined, ['a', '\uD800'], {}, 'invalid_field'],
    ['nothing before and nothing after', {}, undefined, null, {}, 'invalid_field'],
  ])('refuses %s', (_, props, previous, next, host, code) => {
    const doc = page(props);
    expect(() => run(doc, previous, next, host)).toThrow(code);
    expect(doc.meta('page').props ?? {}).toEqual(props);
  });
});
