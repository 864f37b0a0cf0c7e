// Which files are pages, images and media, how large an attachment may be, the
// media type its bytes are handed over with, and how a new attachment is named.

import { fail } from '../../shell/host/errors';
import { isValidName } from './paths';

const IMAGES = [
  'jpg', 'jpeg', 'jpe', 'jfif', 'png', 'apng', 'gif', 'avif', 'webp', 'svg',
  'tif', 'tiff', 'heif', 'heic', 'bmp', 'dib', 'ico', 'psd', 'tga', 'jp2',
  'j2k', 'ppm', 'pgm', 'pbm', 'jxl', 'raw', 'dng', 'cr2', 'nef', 'arw',
] as const;

export const mediaLimits: { readonly bytes: number; readonly images: readonly string[] } = Object.freeze({
  bytes: 67_108_864,
  images: Object.freeze([...IMAGES]),
});

const imageSet: ReadonlySet<string> = new Set(IMAGES);
const TEXT = new Set(['md', 'markdown', 'txt']);
const SOUND_VIDEO_PDF = new Set(['mp3', 'wav', 'ogg', 'm4a', 'mp4', 'webm', 'pdf']);

// Image types that are not "image/" plus the extension: the web view renders a
// Blob only under the registered name.
const IMAGE_TYPES: Readonly<Record<string, string>> = {
  jpg: 'image/jpeg',
  jpe: 'image/jpeg',
  jfif: 'image/jpeg',
  svg: 'image/svg+xml',
  tif: 'image/tiff',
};

function asciiLower(text: string): string {
  return text.replace(/[A-Z]/g, (c) => String.fromCharCode(c.charCodeAt(0) + 32));
}

/** Index of the dot that starts the final extension of the path's last part, or -1. */
function extensionDot(path: string): number {
  const dot = path.lastIndexOf('.');
  return dot > path.lastIndexOf('/') ? dot : -1;
}

/** The final extension in ASCII lower case, without the dot; empty when there is none. */
export function extensionOf(path: string): string {
  const dot = extensionDot(path);
  return dot < 0 ? '' : asciiLower(path.slice(dot + 1));
}

export function isTextPath(path: string): boolean {
  return TEXT.has(extensionOf(path));
}

export function isImagePath(path: string): boolean {
  return imageSet.has(extensionOf(path));
}

export function mediaFile(path: string): boolean {
  const extension = extensionOf(path);
  return imageSet.has(extension) || SOUND_VIDEO_PDF.has(extension);
}

export function mediaType(path: string): string {
  const extension = extensionOf(path);
  if (imageSet.has(extension)) return IMAGE_TYPES[extension] ?? `image/${extension}`;
  switch (extension) {
    case 'pdf':
      return 'application/pdf';
    case 'mp4':
    case 'webm':
      return `video/${extension}`;
    case 'mp3':
      return 'audio/mpeg';
    case 'm4a':
      return 'audio/mp4';
    case 'ogg':
    case 'wav':
      return `audio/${extension}`;
    default:
      return 'application/octet-stream';
  }
}

/** The path with its last extension replaced by `.webp`. */
export function webpName(path: string): string {
  const dot = extensionDot(path);
  return `${dot < 0 ? path : path.slice(0, dot)}.webp`;
}

export type InterfaceLanguage = 'ru' | 'en';

export function attachmentFolder(language: InterfaceLanguage): string {
  return language === 'ru' ? 'Вложения' : 'Attachments';
}

export interface AttachmentOptions {
  readonly language: InterfaceLanguage;
  /** A cloud project without a folder keeps its images as WebP. */
  readonly cloudOnly: boolean;
}

/**
 * The path a new attachment is first offered under, next to its page; the
 * workspace then makes it free. Fails with `unsupported` for a bad name or an
 * empty file and `too_large` above the limit.
 */
export function attachmentTarget(pagePath: string, fileName: string, size: number, options: AttachmentOptions): string {
  if (!isValidName(fileName) || !(size > 0)) fail('unsupported');
  if (size > mediaLimits.bytes) fail('too_large');
  const name = options.cloudOnly && isImagePath(fileName) ? webpName(fileName) : fileName;
  const slash = pagePath.lastIndexOf('/');
  const folder = slash < 0 ? '' : pagePath.slice(0, slash + 1);
  return `${folder}${attachmentFolder(options.language)}/${name}`;
}
