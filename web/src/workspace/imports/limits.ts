// The limits every import shares. They bound the work of a hostile archive before it starts:
// what goes in, what may come out, how many files and how deep.

const MiB = 1_048_576;

export const IMPORT_LIMITS = Object.freeze({
  /** All selected files together; also one ZIP. */
  input: 64 * MiB,
  /** Uncompressed bytes of all archive entries, and text plus media bytes of a plan. */
  expanded: 96 * MiB,
  /** Text of all pages together. */
  text: 16 * MiB,
  /** One page, in characters and in UTF-8 bytes. */
  page: 4 * MiB,
  /** One media file or one input file that is not a ZIP. */
  asset: 32 * MiB,
  /** Files and archive entries together; pages plus media of a plan. */
  entries: 3000,
  pages: 1000,
  /** ZIP archives opened, nested ones included. */
  archives: 32,
  /** ZIP inside ZIP; the selected ZIP is depth 0. */
  depth: 2,
  /** Compression ratio allowed for entries above 64 KiB. */
  ratio: 200,
  /** Markdown blocks of one page. */
  blocks: 16_384,
  /** Cells of one CSV file. */
  cells: 100_000,
});

/** What one import has taken so far, across nested archives. */
export interface ImportCounters {
  expanded: number;
  entries: number;
}

export function freshCounters(): ImportCounters {
  return { expanded: 0, entries: 0 };
}
