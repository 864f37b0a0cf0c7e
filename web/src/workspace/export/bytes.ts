// A file made in memory as bytes and handed over as a blob: the save hands on the bytes it was
// made from instead of reading the blob back, which costs a copy through the web engine.

const madeFrom = new WeakMap<Blob, Uint8Array<ArrayBuffer>>();

/** A blob of the bytes, remembered with them. */
export function bytesBlob(bytes: Uint8Array<ArrayBuffer>, type: string): Blob {
  const blob = new Blob([bytes], { type });
  madeFrom.set(blob, bytes);
  return blob;
}

/** The blob's bytes: those it was made from, or else read back. */
export async function blobBytes(blob: Blob): Promise<Uint8Array<ArrayBuffer>> {
  return madeFrom.get(blob) ?? new Uint8Array(await blob.arrayBuffer());
}
