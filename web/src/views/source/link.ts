// The Markdown a link prompt writes over the selection.

import { fail } from '../../shell/host/errors';
import { isSafeLink } from '../editor/linktext';

export const LINK_LIMIT = 2000;

const ESCAPABLE = /[!"#$%&'()*+,\-./:;<=>?@[\\\]^_`{|}~]/;

/** `[`, `]` and lone backslashes escaped; backslash escapes already there are kept. */
export function escapeLabel(text: string): string {
  let out = '';
  for (let k = 0; k < text.length; k++) {
    const c = text[k]!;
    if (c === '\\') {
      const next = text[k + 1];
      if (next !== undefined && ESCAPABLE.test(next)) {
        out += c + next;
        k++;
      } else out += '\\\\';
    } else if (c === '[' || c === ']') out += `\\${c}`;
    else out += c;
  }
  return out;
}

/** `[label](address)`, the address in angle brackets when it holds white space, a parenthesis or a backslash. */
export function sourceLink(selected: string, address: string): string {
  if (address.length > LINK_LIMIT || !isSafeLink(address)) fail('invalid_url');
  const target = /[\s()\\]/.test(address) ? `<${address}>` : address;
  return `[${escapeLabel(selected || address)}](${target})`;
}
