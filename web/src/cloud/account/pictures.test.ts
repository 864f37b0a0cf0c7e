import { describe, expect, test } from 'vitest';
import { checkPicture, coverCrop, headerSize, imageType, PICTURE_MAX_BYTES } from './pictures';

const bytes = (...parts: (number[] | string)[]) =>
  new Uint8Array(parts.flatMap((p) => (typeof p === 'string' ? [...p].map((c) => c.charCodeAt(0)) : p)));
const be32 = (n: number) => [(n >>> 24) & 255, (n >>> 16) & 255, (n >>> 8) & 255, n & 255];
const png = (w: number, h: number) => bytes([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a], be32(13), 'IHDR', be32(w), be32(h), [8, 6, 0, 0, 0]);
// SOI, an APP0 segment, then a baseline frame header.
const jpeg = (w: number, h: number) => bytes([0xff, 0xd8, 0xff, 0xe0, 0, 6], 'JFIF', [0xff, 0xc0, 0, 11, 8, h >> 8, h & 255, w >> 8, w & 255, 3, 0, 0]);
const webpX = (w: number, h: number) =>
  bytes('RIFF', [0, 0, 0, 0], 'WEBP', 'VP8X', [10, 0, 0, 0, 0, 0, 0, 0], [(w - 1) & 255, ((w - 1) >> 8) & 255, (w - 1) >> 16], [(h - 1) & 255, ((h - 1) >> 8) & 255, (h - 1) >> 16]);

const codeOf = async (blob: Blob) => checkPicture(blob).then(() => 'ok', (e: { code: string }) => e.code);

describe('the picture checks before decoding', () => {
  test.each([
    ['PNG', png(4000, 3000), 'png', { width: 4000, height: 3000 }],
    ['JPEG', jpeg(640, 480), 'jpeg', { width: 640, height: 480 }],
    ['WebP (extended)', webpX(1200, 800), 'webp', { width: 1200, height: 800 }],
  ])('the kind and size of a %s come from its bytes', (_, data, type, size) => {
    expect(imageType(data)).toBe(type);
    expect(headerSize(data, type as 'png')).toEqual(size);
  });

  test.each([
    ['a PNG of 16 MP', png(4000, 4000), 'ok'],
    ['a PNG whose header claims 50,000 × 50,000', png(50_000, 50_000), 'too_large'],
    ['a PNG of 20,000 × 10', png(20_000, 10), 'too_large'],
    ['a PNG of 0 × 10', png(0, 10), 'invalid_profile_image'],
    ['text named like a picture', bytes('not a picture at all, just text'), 'invalid_profile_image'],
    ['a GIF', bytes('GIF89a', [1, 0, 1, 0, 0, 0, 0]), 'invalid_profile_image'],
    ['a JPEG without a frame header', bytes([0xff, 0xd8, 0xff, 0xd9]), 'invalid_profile_image'],
  ])('%s: %s', async (_, data, expected) => {
    expect(await codeOf(new Blob([data], { type: 'image/png' }))).toBe(expected);
  });

  test('a file over 20 MiB is refused without reading a byte', async () => {
    let read = false;
    const huge = { size: PICTURE_MAX_BYTES + 1, slice: () => ((read = true), new Blob()) } as unknown as Blob;
    expect(await codeOf(huge)).toBe('too_large');
    expect(read).toBe(false);
  });
});

test('the crop covers the target and stays centred', () => {
  expect(coverCrop(4000, 4000, { width: 256, height: 256 })).toEqual({ sx: 0, sy: 0, sw: 4000, sh: 4000 });
  expect(coverCrop(2000, 1000, { width: 256, height: 256 })).toEqual({ sx: 500, sy: 0, sw: 1000, sh: 1000 });
  expect(coverCrop(960, 960, { width: 960, height: 400 })).toEqual({ sx: 0, sy: 280, sw: 960, sh: 400 });
});
