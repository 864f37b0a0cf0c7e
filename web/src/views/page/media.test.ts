import { describe, expect, it } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { checkUpload, insertIntoBlock, mediaChoices, mediaLink, uploadTarget } from './media';

const code = async (fn: () => unknown) => {
  try {
    await fn();
    return 'ok';
  } catch (error) {
    return (error as { code?: string }).code;
  }
};

describe('media links and targets', () => {
  it.each([
    ['notes/plan.md', 'notes/Attachments/cat.png', true, '![cat](<Attachments/cat.png>)'],
    ['notes/plan.md', 'pics/a [1]#2 100%.png', true, '![a 1#2 100%](<../pics/a [1]%232 100%25.png>)'],
    ['plan.md', 'report.pdf', false, '[report](<report.pdf>)'],
  ])('%s → %s', (page, path, image, link) => expect(mediaLink(page, path, image)).toBe(link));

  it.each([
    ['notes/plan.md', 'en', 'notes/Attachments/cat.png'],
    ['plan.md', 'ru', 'Вложения/cat.png'],
  ])('uploads from %s (%s) land in %s', (page, locale, target) => expect(uploadTarget(page, 'cat.png', locale)).toBe(target));

  it('offers images for an image, previewable media otherwise, by path search', () => {
    const files = [{ path: 'b/cat.png' }, { path: 'a/Cat.mp4' }, { path: 'cats', dir: true }, { path: 'cat.docx' }];
    expect(mediaChoices(files, true, 'CAT')).toEqual(['b/cat.png']);
    expect(mediaChoices(files, false, 'cat')).toEqual(['a/Cat.mp4', 'b/cat.png']);
  });

  it.each([
    ['', 10, 'unsupported'],
    ['a.png', 0, 'unsupported'],
    ['video.mp4', 70_000_000, 'too_large'],
    ['video.mp4', 67_108_864, 'ok'],
  ])('upload %j of %i bytes: %s', async (name, size, expected) => expect(await code(() => checkUpload(name, size))).toBe(expected));
});

describe('insertIntoBlock', () => {
  const host = (doc: PageDoc, writable = true) => ({ canWritePage: () => writable, load: async () => doc });

  it('an empty paragraph receives the text; one undo takes it back', async () => {
    const doc = PageDoc.open('# T\r\n\r\nend');
    const empty = doc.rowAt(1)!.id;
    expect(await insertIntoBlock(host(doc), 'p', empty, '![a](<a.png>)')).toBe(empty);
    expect(doc.text).toBe('# T\r\n![a](<a.png>)\r\nend');
    doc.undo();
    expect(doc.text).toBe('# T\r\n\r\nend');
  });

  it('a non-empty block gets a new block after it; other line ends stay', async () => {
    const doc = PageDoc.open('one\r\ntwo\nthree');
    const first = doc.rowAt(0)!.id;
    const id = await insertIntoBlock(host(doc), 'p', first, '[r](<r.pdf>)');
    expect(doc.text).toBe('one\r\n[r](<r.pdf>)\r\ntwo\nthree');
    expect(doc.rowAt(1)!.id).toBe(id);
    expect(doc.rowAt(0)!.id).toBe(first);
    doc.undo();
    expect(doc.text).toBe('one\r\ntwo\nthree');
  });

  it.each([
    ['read_only', false, 'x'],
    ['missing_block', true, 'gone'],
  ])('refuses with %s', async (expected, writable, block) => {
    const doc = PageDoc.open('one');
    const id = block === 'x' ? doc.rowAt(0)!.id : block;
    expect(await code(() => insertIntoBlock(host(doc, writable), 'p', id, 'x'))).toBe(expected);
    expect(doc.text).toBe('one');
  });
});
