// A page command's templates: `{{field}}`, `{{field:json}}` and `{{date}}`, replaced in one pass so
// that a value holding braces stays text. The path that results is checked like a path the user
// typed; the page is never written over an existing one.

import { fail, QuillfenError } from '../../shell/host/errors';
import { isValidPath } from '../../workspace/files/paths';
import { isWellFormed } from '../../workspace/files/text';
import { PLACEHOLDER, type CommandField, type PageCommand } from './manifest';

const TEXT_EXTENSION = /\.(?:md|markdown|txt)$/i;
const BIDI = /[\u202a-\u202e\u2066-\u2069]/;
const LINE_LIMIT = 200;
const TEXT_LIMIT = 8_192;

export function todayText(now = new Date()): string {
  const pad = (n: number) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

/** A form value for its field, or the failure the form shows. */
export function checkCommandValue(field: CommandField, value: string): string {
  const text = field.type === 'text' ? value : value.trim();
  if (!isWellFormed(text)) fail('invalid_field');
  if (text === '') {
    if (field.required) fail('invalid_field');
    return '';
  }
  switch (field.type) {
    case 'line':
      if (text.length > LINE_LIMIT || /[\u0000-\u001f\u007f]/.test(text)) fail('invalid_field');
      return text;
    case 'text':
      if (text.length > TEXT_LIMIT || /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f]/.test(text)) fail('invalid_field');
      return text;
    case 'tag':
      if (!/^[\p{L}\p{N}_-]{1,48}$/u.test(text)) throw new QuillfenError('plugin_tag');
      return text;
    case 'slug':
      if (!/^[a-z0-9]+(?:-[a-z0-9]+)*$/.test(text) || text.length > 80) throw new QuillfenError('plugin_slug');
      return text;
  }
}

function substitute(template: string, values: ReadonlyMap<string, string>, date: string): string {
  return template.replace(PLACEHOLDER, (_, name: string, json?: string) => {
    const value = name === 'date' && !values.has('date') ? date : (values.get(name) ?? '');
    return json ? JSON.stringify(value) : value;
  });
}

export interface BuiltPage {
  path: string;
  body: string;
}

/** The page a command makes from the form's values; `taken` tells a path that is in use. */
export function buildPage(command: PageCommand, given: Readonly<Record<string, string>>, taken: (path: string) => boolean, now = new Date()): BuiltPage {
  const values = new Map<string, string>();
  for (const field of command.fields) values.set(field.id, checkCommandValue(field, Object.hasOwn(given, field.id) ? given[field.id]! : ''));
  const date = todayText(now);
  const path = substitute(command.path, values, date);
  // Each segment passes the project's name rules: no `..`, no hidden segment such as `.quillfen`.
  if (!isValidPath(path) || BIDI.test(path) || !TEXT_EXTENSION.test(path) || /[\r\n]/.test(path)) fail('bad_path');
  if (taken(path)) fail('already_exists');
  return { path, body: substitute(command.body, values, date) };
}
