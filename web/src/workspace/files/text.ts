// Small text helpers of the document model: UTF-16 surrogates, UUIDs and base64.

export function isHighSurrogate(unit: number): boolean {
  return unit >= 0xd800 && unit <= 0xdbff;
}

export function isLowSurrogate(unit: number): boolean {
  return unit >= 0xdc00 && unit <= 0xdfff;
}

/** True when `offset` lies between the two halves of a surrogate pair of `text`. */
export function insidePair(text: string, offset: number): boolean {
  return (
    offset > 0 &&
    offset < text.length &&
    isHighSurrogate(text.charCodeAt(offset - 1)) &&
    isLowSurrogate(text.charCodeAt(offset))
  );
}

const loneSurrogate = /[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/;

/** True when the text holds no lone surrogate. */
export function isWellFormed(text: string): boolean {
  const native = (text as { isWellFormed?: () => boolean }).isWellFormed;
  return typeof native === 'function' ? native.call(text) : !loneSurrogate.test(text);
}

/** Page text must be well-formed and free of NUL. */
export function isStorableText(text: string): boolean {
  return text.indexOf('\0') < 0 && isWellFormed(text);
}

export function newUuid(): string {
  return crypto.randomUUID();
}

const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
const decodeTable = (() => {
  const table = new Int16Array(128).fill(-1);
  for (let i = 0; i < alphabet.length; i++) table[alphabet.charCodeAt(i)] = i;
  return table;
})();

/** The engine's own base64 (in the web view; not in Node 20). */
interface EngineBase64 {
  toBase64?: (this: Uint8Array) => string;
}
const engineEncode = (Uint8Array.prototype as EngineBase64).toBase64;
const engineDecode = (Uint8Array as { fromBase64?: (text: string) => Uint8Array }).fromBase64;
// The engine accepts ASCII white space; the strict form refuses it, and any length not a
// multiple of four (so that missing padding is refused too).
const engineRefuses = /[\t\n\f\r ]/;

/** Standard base64 with `=` padding: the engine's when it has one, else `encodeBase64Fallback`. */
export function encodeBase64(bytes: Uint8Array): string {
  return engineEncode ? engineEncode.call(bytes) : encodeBase64Fallback(bytes);
}

/** Strict standard base64: padding required, no whitespace; throws on anything else. */
export function decodeBase64(text: string): Uint8Array {
  if (!engineDecode) return decodeBase64Fallback(text);
  if (text.length % 4 !== 0 || engineRefuses.test(text)) throw new Error('invalid base64');
  try {
    return engineDecode(text);
  } catch {
    throw new Error('invalid base64');
  }
}

/** `encodeBase64` in script, giving the same text as the engine's. */
export function encodeBase64Fallback(bytes: Uint8Array): string {
  const parts: string[] = [];
  let chunk = '';
  const n = bytes.length;
  let i = 0;
  for (; i + 2 < n; i += 3) {
    const v = (bytes[i]! << 16) | (bytes[i + 1]! << 8) | bytes[i + 2]!;
    chunk +=
      alphabet[v >> 18]! + alphabet[(v >> 12) & 63]! + alphabet[(v >> 6) & 63]! + alphabet[v & 63]!;
    if (chunk.length >= 8192) {
      parts.push(chunk);
      chunk = '';
    }
  }
  if (i < n) {
    const v = (bytes[i]! << 16) | ((i + 1 < n ? bytes[i + 1]! : 0) << 8);
    chunk += alphabet[v >> 18]! + alphabet[(v >> 12) & 63]!;
    chunk += i + 1 < n ? alphabet[(v >> 6) & 63]! + '=' : '==';
  }
  parts.push(chunk);
  return parts.join('');
}

/** `decodeBase64` in script. */
export function decodeBase64Fallback(text: string): Uint8Array {
  if (text.length % 4 !== 0) throw new Error('invalid base64');
  let pad = 0;
  if (text.endsWith('==')) pad = 2;
  else if (text.endsWith('=')) pad = 1;
  const out = new Uint8Array((text.length / 4) * 3 - pad);
  let o = 0;
  for (let i = 0; i < text.length; i += 4) {
    let v = 0;
    for (let k = 0; k < 4; k++) {
      const c = text.charCodeAt(i + k);
      const last = i + 4 === text.length;
      if (c === 61 && last && k >= 4 - pad) {
        v <<= 6;
        continue;
      }
      const d = c < 128 ? decodeTable[c]! : -1;
      if (d < 0) throw new Error('invalid base64');
      v = (v << 6) | d;
    }
    out[o++] = (v >> 16) & 255;
    if (o < out.length) out[o++] = (v >> 8) & 255;
    if (o < out.length) out[o++] = v & 255;
  }
  return out;
}

/**
 * Code units a sliced hash encodes at a time, each run followed by a pause: a fraction of a
 * millisecond, so that a slice's budget is never overrun by a run.
 */
export const HASH_RUN = 1 << 16;

/**
 * The folder store's name of a text: the SHA-256 of its UTF-8 bytes in hexadecimal. With
 * `pause`, a long text is encoded run by run with the pause between runs (a page of megabytes
 * takes tens of milliseconds to encode); the bytes are the same.
 */
export async function contentHash(text: string, pause?: () => Promise<void>): Promise<string> {
  let digest: ArrayBuffer;
  if (pause && text.length > HASH_RUN) {
    const { bytes, length } = await encodedInRuns(text, pause);
    // The digest takes its copy of the bytes as it is called: the buffer is free for the next hash.
    const hashing = crypto.subtle.digest('SHA-256', bytes.subarray(0, length));
    if (bytes.length <= SPARE_BYTES && (!spare || spare.length < bytes.length)) spare = bytes;
    digest = await hashing;
  } else {
    digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  }
  let hex = '';
  for (const byte of new Uint8Array(digest)) hex += byte.toString(16).padStart(2, '0');
  return hex;
}

/**
 * The buffer the last long text was encoded into, for the next: a long page is hashed at every
 * save, several a second while it is typed into, and a new buffer of its size each time kept the
 * collector busy. One hash at a time holds it; another meanwhile takes a buffer of its own.
 */
let spare: Uint8Array<ArrayBuffer> | null = null;
/** A larger buffer is not kept: one hash of a huge text would hold its size for the session. */
const SPARE_BYTES = 4 << 20;

/** A buffer of at least `size` bytes: the spare one when it is free and large enough. */
function bufferOf(size: number): Uint8Array<ArrayBuffer> {
  const free = spare;
  if (free && free.length >= size) {
    spare = null;
    return free;
  }
  return new Uint8Array(size);
}

/** The text's UTF-8 bytes, run by run into one buffer, which grows when the text has wider characters. */
async function encodedInRuns(text: string, pause: () => Promise<void>): Promise<{ bytes: Uint8Array<ArrayBuffer>; length: number }> {
  const encoder = new TextEncoder();
  // One byte a unit at first: most pages are mostly ASCII.
  let bytes = bufferOf(text.length);
  let length = 0;
  for (let from = 0; from < text.length; ) {
    let to = Math.min(text.length, from + HASH_RUN);
    // A pair is never cut: its halves alone would each be encoded as a replacement character.
    if (to < text.length && isHighSurrogate(text.charCodeAt(to - 1))) to--;
    let run = text.slice(from, to);
    for (;;) {
      // Only whole characters are written: what did not fit is encoded again into a larger buffer.
      const { read, written } = encoder.encodeInto(run, bytes.subarray(length));
      length += written;
      if (read === run.length) break;
      run = run.slice(read);
      // Room for the rest of this run at three bytes a unit and the rest of the text at one.
      const larger = new Uint8Array(length + run.length * 3 + (text.length - to));
      larger.set(bytes.subarray(0, length));
      bytes = larger;
    }
    from = to;
    await pause();
  }
  return { bytes, length };
}
