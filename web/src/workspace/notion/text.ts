// The checks every imported text passes before it is parsed: well-formed, no NUL, bounded in
// size and lines, and not so dense in brackets or folded sections that parsing it would stall.

import { utf8Length } from '../files/paths';
import { isWellFormed } from '../files/text';
import { importFail } from '../imports/errors';
import { IMPORT_LIMITS } from '../imports/limits';

const MAX_LINES = 100_000;
const MAX_LINE = 131_072;
const MAX_DETAILS = 128;
const MAX_BRACKETS = 512;

export function checkText(text: string, path: string): void {
  if (!isWellFormed(text) || text.includes('\0')) importFail('encoding', path);
  if (text.length > IMPORT_LIMITS.page || utf8Length(text) > IMPORT_LIMITS.page) importFail('page', path);
  let lines = 1;
  for (let i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1)) if (++lines > MAX_LINES) importFail('page', path);
}

/** Markdown density: folded sections, very long lines, lines thick with brackets. */
export function checkDensity(text: string, path: string): void {
  let details = 0;
  for (const line of text.split(/\r\n|\r|\n/)) {
    if (line.length > MAX_LINE) importFail('page', path);
    if (/^<details><summary>/i.test(line) && ++details > MAX_DETAILS) importFail('page', path);
    if (line.includes('[')) {
      let brackets = 0;
      for (let i = line.indexOf('['); i >= 0; i = line.indexOf('[', i + 1)) brackets++;
      if (brackets > MAX_BRACKETS || brackets * line.length > IMPORT_LIMITS.page) importFail('page', path);
    }
  }
}
