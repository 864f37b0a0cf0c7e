// The link rule and the text a page suggestion inserts.

const control = /[\u0000-\u001f\u007f]/;
const scheme = /^[A-Za-z][A-Za-z0-9+.-]*:/;

/** Whether a link address may be stored and opened. */
export function isSafeLink(value: string): boolean {
  // A URL parser strips surrounding white space, so " javascript:x" would pass the scheme test
  // below as a relative link and still open as a script: such values are refused outright.
  if (value !== value.trim()) return false;
  if (value === '' || value.length > 2000) return false;
  if (/[<>]/.test(value) || control.test(value)) return false;
  if (/^(\/\/|\\\\|\\)/.test(value)) return false;
  if (!scheme.test(value)) return true;
  const lower = value.slice(0, value.indexOf(':')).toLowerCase();
  if (lower !== 'http' && lower !== 'https') return false;
  try {
    const url = new URL(value);
    return url.hostname !== '' && url.username === '' && url.password === '';
  } catch {
    return false;
  }
}

/** Whether a value is one web address and nothing else (pasted onto a selection, it links it). */
export function isWebAddress(value: string): boolean {
  return /^https?:\/\/\S+$/i.test(value) && isSafeLink(value);
}

const encoded: Record<string, string> = { '%': '%25', '#': '%23', '[': '%5B', ']': '%5D', '`': '%60', '&': '%26' };

/**
 * The link a page suggestion inserts: `[[name]]` when the name finds exactly this page and
 * nothing in it ends the link early, else the encoded relative path with the name as label.
 */
export function pageLinkInsert(name: string, relative: string, resolvesAlone: boolean): string {
  // A bracket or bar in the name would close `[[name]]` (or start its label) early.
  if (resolvesAlone && !/[#%[\]|]/.test(name)) return `[[${name}]]`;
  let path = relative.replace(/[%#[\]`&]/g, (c) => encoded[c]!);
  if (!path.includes('/')) path = './' + path;
  // Brackets in the label would end it; a bar would start a second label.
  const label = name.replace(/[[\]|\\]/g, (c) => '\\' + c);
  return `[[${path}|${label}]]`;
}

/** A block reference: `[[path#^id|title]]` with the title stripped of what ends a label. */
export function blockLinkInsert(relative: string, id: string, title: string): string {
  return `[[${relative}#^${id}|${title.replace(/[\]|]/g, '')}]]`;
}
