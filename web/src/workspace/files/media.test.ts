import { describe, expect, it } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { attachmentTarget, isImagePath, isTextPath, mediaFile, mediaLimits, mediaType, webpName } from './media';

describe('file classes and media types', () => {
  it.each([
    // path, text, image, media, type
    ['photo.JPG', false, true, true, 'image/jpeg'],
    ['photo.jpeg', false, true, true, 'image/jpeg'],
    ['photo.jpe', false, true, true, 'image/jpeg'],
    ['photo.JFIF', false, true, true, 'image/jpeg'],
    ['scan.tif', false, true, true, 'image/tiff'],
    ['scan.tiff', false, true, true, 'image/tiff'],
    ['logo.svg', false, true, true, 'image/svg+xml'],
    ['logo.SVG', false, true, true, 'image/svg+xml'],
    ['a.png', false, true, true, 'image/png'],
    ['a.webp', false, true, true, 'image/webp'],
    ['a.heic', false, true, true, 'image/heic'],
    ['voice.m4a', false, false, true, 'audio/mp4'],
    ['song.mp3', false, false, true, 'audio/mpeg'],
    ['song.ogg', false, false, true, 'audio/ogg'],
    ['song.wav', false, false, true, 'audio/wav'],
    ['clip.mp4', false, false, true, 'video/mp4'],
    ['clip.WebM', false, false, true, 'video/webm'],
    ['paper.pdf', false, false, true, 'application/pdf'],
    ['notes.docx', false, false, false, 'application/octet-stream'],
    ['Notes/Plan.md', true, false, false, 'application/octet-stream'],
    ['README.MARKDOWN', true, false, false, 'application/octet-stream'],
    ['a.Txt', true, false, false, 'application/octet-stream'],
    ['archive.md.zip', false, false, false, 'application/octet-stream'],
    // The extension is the last part's own: a dot in a folder name does not count.
    ['notes.md/readme', false, false, false, 'application/octet-stream'],
    ['pics.png/readme', false, false, false, 'application/octet-stream'],
    ['noextension', false, false, false, 'application/octet-stream'],
    // Only ASCII letters fold: the Kelvin sign is no k.
    ['a.m\u212aa', false, false, false, 'application/octet-stream'],
  ])('%s', (path, text, image, media, type) => {
    expect(isTextPath(path)).toBe(text);
    expect(isImagePath(path)).toBe(image);
    expect(mediaFile(path)).toBe(media);
    expect(mediaType(path)).toBe(type);
  });

  it('classes every listed image extension as image media', () => {
    expect(mediaLimits.images).toHaveLength(30);
    for (const extension of mediaLimits.images) {
      expect(isImagePath(`x.${extension.toUpperCase()}`)).toBe(true);
      expect(mediaFile(`x.${extension}`)).toBe(true);
      expect(mediaType(`x.${extension}`)).toMatch(/^image\//);
    }
  });
});

describe('webpName', () => {
  it.each([
    ['a/b.c.png', 'a/b.c.webp'],
    ['a/readme', 'a/readme.webp'],
    ['a.b/readme', 'a.b/readme.webp'],
    ['photo.JPG', 'photo.webp'],
  ])('%s → %s', (path, expected) => {
    expect(webpName(path)).toBe(expected);
  });
});

describe('attachmentTarget', () => {
  const english = { language: 'en', cloudOnly: false } as const;

  it.each([
    ['Notes/Plan.md', 'diagram.png', english, 'Notes/Attachments/diagram.png'],
    ['Plan.md', 'diagram.png', english, 'Attachments/diagram.png'],
    ['Notes/Plan.md', 'отчёт.pdf', { language: 'ru', cloudOnly: false } as const, 'Notes/Вложения/отчёт.pdf'],
    ['Notes/Plan.md', 'photo.JPG', { language: 'en', cloudOnly: true } as const, 'Notes/Attachments/photo.webp'],
    ['Notes/Plan.md', 'paper.pdf', { language: 'en', cloudOnly: true } as const, 'Notes/Attachments/paper.pdf'],
  ])('%s + %s', (page, name, options, expected) => {
    expect(attachmentTarget(page, name, 10, options)).toBe(expected);
  });

  it.each([
    ['a.png', mediaLimits.bytes, null],
    ['a.png', mediaLimits.bytes + 1, 'too_large'],
    ['a.png', 0, 'unsupported'],
    ['a.png', Number.NaN, 'unsupported'],
    ['.hidden.png', 10, 'unsupported'],
    ['a:b.png', 10, 'unsupported'],
  ])('%s of %d bytes', (name, size, code) => {
    let failure: string | null = null;
    try {
      attachmentTarget('Plan.md', name, size, english);
    } catch (error) {
      failure = error instanceof QuillfenError ? error.code : 'other';
    }
    expect(failure).toBe(code);
  });
});
