// Profile pictures: a chosen file becomes a PNG data URL of a fixed size. The checks run on
// the file's first bytes before anything is decoded, so a small file that would decode to
// gigabytes, a disguised file or a huge one is refused unread.
import { fail } from '../../shell/host/errors';

export type PictureKind = 'avatar' | 'cover';
export type ImageType = 'png' | 'jpeg' | 'webp';

export const PICTURE_MAX_BYTES = 20_971_520;
/** Decoded pixels refused above this: 40 MP is 160 MB of RGBA, well inside the web view's limits. */
export const PICTURE_MAX_PIXELS = 40_000_000;
/** Longer sides than this are refused whatever the area (the web view's canvas side limit). */
export const PICTURE_MAX_SIDE = 16_384;
export const DATA_URL_MAX = 900_000;
export const PICTURE_SIZES: Record<PictureKind, { width: number; height: number }> = {
  avatar: { width: 256, height: 256 },
  cover: { width: 960, height: 400 },
};
const SCALES = [1, 0.75, 0.5625] as const;
/** The header must lie in this many first bytes (a JPEG may carry metadata before its frame). */
const HEAD_BYTES = 262_144;

/** The image kind by its bytes' signature, not by its name. */
export function imageType(bytes: Uint8Array): ImageType | null {
  const at = (offset: number, ...values: number[]) => values.every((v, i) => bytes[offset + i] === v);
  if (at(0, 0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a)) return 'png';
  if (at(0, 0xff, 0xd8, 0xff)) return 'jpeg';
  if (at(0, 0x52, 0x49, 0x46, 0x46) && at(8, 0x57, 0x45, 0x42, 0x50)) return 'webp';
  return null;
}

function u16be(b: Uint8Array, i: number) {
  return (b[i]! << 8) | b[i + 1]!;
}
function u32be(b: Uint8Array, i: number) {
  return ((b[i]! << 24) >>> 0) + (b[i + 1]! << 16) + (b[i + 2]! << 8) + b[i + 3]!;
}
function u24le(b: Uint8Array, i: number) {
  return b[i]! | (b[i + 1]! << 8) | (b[i + 2]! << 16);
}

function jpegSize(b: Uint8Array): { width: number; height: number } | null {
  let i = 2;
  while (i + 9 < b.length) {
    if (b[i] !== 0xff) return null;
    const marker = b[i + 1]!;
    if (marker === 0xff) {
      i++;
      continue;
    }
    // Markers without a length.
    if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
      i += 2;
      continue;
    }
    const length = u16be(b, i + 2);
    const frame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (frame) return { height: u16be(b, i + 5), width: u16be(b, i + 7) };
    if (marker === 0xda || marker === 0xd9 || length < 2) return null;
    i += 2 + length;
  }
  return null;
}

function webpSize(b: Uint8Array): { width: number; height: number } | null {
  const chunk = String.fromCharCode(b[12]!, b[13]!, b[14]!, b[15]!);
  if (chunk === 'VP8X' && b.length >= 30) return { width: u24le(b, 24) + 1, height: u24le(b, 27) + 1 };
  if (chunk === 'VP8L' && b.length >= 25 && b[20] === 0x2f) {
    const bits = b[21]! | (b[22]! << 8) | (b[23]! << 16) | (b[24]! << 24);
    return { width: (bits & 0x3fff) + 1, height: ((bits >>> 14) & 0x3fff) + 1 };
  }
  if (chunk === 'VP8 ' && b.length >= 30 && b[23] === 0x9d && b[24] === 0x01 && b[25] === 0x2a) {
    return { width: (b[26]! | (b[27]! << 8)) & 0x3fff, height: (b[28]! | (b[29]! << 8)) & 0x3fff };
  }
  return null;
}

/** Width and height as the file's header states them, or null when it cannot be read. */
export function headerSize(bytes: Uint8Array, type: ImageType): { width: number; height: number } | null {
  if (type === 'png') {
    const ihdr = bytes.length >= 24 && String.fromCharCode(bytes[12]!, bytes[13]!, bytes[14]!, bytes[15]!) === 'IHDR';
    return ihdr ? { width: u32be(bytes, 16), height: u32be(bytes, 20) } : null;
  }
  return type === 'jpeg' ? jpegSize(bytes) : webpSize(bytes);
}

/** Refuses a file before it is decoded; answers its header size. */
export async function checkPicture(file: Blob): Promise<{ type: ImageType; width: number; height: number }> {
  if (file.size > PICTURE_MAX_BYTES) fail('too_large');
  const head = new Uint8Array(await file.slice(0, HEAD_BYTES).arrayBuffer());
  const type = imageType(head);
  const size = type ? headerSize(head, type) : null;
  if (!type || !size || size.width < 1 || size.height < 1) fail('invalid_profile_image');
  if (size.width > PICTURE_MAX_SIDE || size.height > PICTURE_MAX_SIDE || size.width * size.height > PICTURE_MAX_PIXELS) fail('too_large');
  return { type, ...size };
}

/** The centred part of a source that covers the target's proportions. */
export function coverCrop(width: number, height: number, target: { width: number; height: number }) {
  const scale = Math.max(target.width / width, target.height / height);
  const sw = Math.min(width, target.width / scale);
  const sh = Math.min(height, target.height / scale);
  return { sx: (width - sw) / 2, sy: (height - sh) / 2, sw, sh };
}

/** The picture cropped to cover its kind's size, as a PNG data URL short enough to send. */
export async function preparePicture(file: Blob, kind: PictureKind): Promise<string> {
  const { type } = await checkPicture(file);
  let bitmap: ImageBitmap;
  try {
    bitmap = await createImageBitmap(new Blob([file], { type: `image/${type}` }));
  } catch {
    fail('invalid_profile_image');
  }
  try {
    const target = PICTURE_SIZES[kind];
    const crop = coverCrop(bitmap.width, bitmap.height, target);
    for (const scale of SCALES) {
      const canvas = document.createElement('canvas');
      canvas.width = Math.round(target.width * scale);
      canvas.height = Math.round(target.height * scale);
      const context = canvas.getContext('2d');
      if (!context) fail('invalid_profile_image');
      context.imageSmoothingQuality = 'high';
      context.drawImage(bitmap, crop.sx, crop.sy, crop.sw, crop.sh, 0, 0, canvas.width, canvas.height);
      const url = canvas.toDataURL('image/png');
      if (url.length < DATA_URL_MAX) return url;
    }
  } finally {
    bitmap.close();
  }
  fail('too_large');
}
