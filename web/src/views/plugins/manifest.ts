// The plugin manifest: a JSON file that describes sections, forms, templates and searches. It is
// data from outside (a file the user chose, a catalog release, the device cache); nothing of it
// runs, and it is measured, decoded and checked before anything reads it.

import { z } from 'zod';
import { QuillfenError } from '../../shell/host/errors';
import { isValidPath } from '../../workspace/files/paths';
import { KEY } from '../records/format';
import { checkSection, fieldId, label, pluginSectionSchema, type Label, type PluginSectionDef } from '../records/section';

z.config({ jitless: true });

export const MANIFEST_BYTES = 131_072;
export const COMMAND_LIMIT = 24;
export const SECTION_LIMIT = 8;
export const RESERVED_PREFIX = 'quillfen.';

const PLUGIN_ID = /^[a-z][a-z0-9-]*(?:\.[a-z][a-z0-9-]*)*$/;
export const VERSION = /^(?:0|[1-9]\d{0,8})\.(?:0|[1-9]\d{0,8})\.(?:0|[1-9]\d{0,8})$/;
/** `{{field}}`, `{{field:json}}` or `{{date}}`. */
export const PLACEHOLDER = /\{\{([a-z][a-z0-9-]{0,47})(:json)?\}\}/g;
const TEXT_EXTENSION = /\.(?:md|markdown|txt)$/i;

// A form field only names a template value, so `title` is fine here; object members are not.
const formId = z
  .string()
  .regex(KEY)
  .refine((id) => id !== 'constructor' && id !== 'prototype');

const commandField = z.strictObject({
  id: formId,
  label: label(),
  type: z.enum(['line', 'text', 'tag', 'slug']),
  required: z.boolean().optional(),
});

const pageCommand = z.strictObject({
  id: fieldId,
  name: label(),
  description: label(2000).optional(),
  kind: z.literal('page'),
  fields: z.array(commandField).max(16),
  path: z.string().min(1).max(512),
  body: z.string().max(65_536),
});

const searchCommand = z.strictObject({
  id: fieldId,
  name: label(),
  description: label(2000).optional(),
  kind: z.literal('search'),
  query: z.string().min(1).max(512),
});

const command = z.discriminatedUnion('kind', [pageCommand, searchCommand]);

const base = {
  id: z.string().min(3).max(80).regex(PLUGIN_ID),
  version: z.string().regex(VERSION),
  name: label(),
  description: label(2000),
  author: z.string().min(1).max(100).optional(),
};

export const manifestSchema = z
  .discriminatedUnion('format', [
    z.strictObject({ ...base, format: z.literal(1), commands: z.array(command).min(1).max(COMMAND_LIMIT) }),
    z.strictObject({ ...base, format: z.literal(2), sections: z.array(pluginSectionSchema).min(1).max(SECTION_LIMIT), commands: z.array(command).max(COMMAND_LIMIT).optional() }),
  ])
  .superRefine((manifest, ctx) => {
    const bad = (message: string) => ctx.addIssue({ code: 'custom', message });
    if (manifest.format === 2) {
      const ids = new Set(manifest.sections.map((s) => s.id));
      if (ids.size !== manifest.sections.length) bad('duplicate section');
      for (const section of manifest.sections) checkSection(section, ctx);
    }
    const commands = manifest.commands ?? [];
    if (new Set(commands.map((c) => c.id)).size !== commands.length) bad('duplicate command');
    for (const c of commands) if (c.kind === 'page') checkTemplates(c, bad);
  });

export type Manifest = z.infer<typeof manifestSchema>;
export type PluginCommand = z.infer<typeof command>;
export type PageCommand = z.infer<typeof pageCommand>;
export type CommandField = z.infer<typeof commandField>;
export type { Label, PluginSectionDef };

/** Placeholders name the command's fields or the date, and the path template gives a valid text path. */
function checkTemplates(c: PageCommand, bad: (message: string) => void): void {
  const ids = new Set(c.fields.map((f) => f.id));
  if (ids.size !== c.fields.length) bad(`duplicate field in ${c.id}`);
  for (const template of [c.path, c.body]) {
    for (const m of template.matchAll(PLACEHOLDER)) if (m[1] !== 'date' && !ids.has(m[1]!)) bad(`${c.id} names an unknown field ${m[1]}`);
  }
  const sample = c.path.replace(PLACEHOLDER, 'x');
  if (sample.includes('{{') || !isValidPath(sample) || !TEXT_EXTENSION.test(sample)) bad(`${c.id} path`);
}

const decoder = new TextDecoder('utf-8', { fatal: true });

/** A manifest from its bytes: size measured first, strict UTF-8, JSON, then the schema. */
export function parseManifestBytes(bytes: Uint8Array): Manifest {
  if (bytes.byteLength > MANIFEST_BYTES) throw new QuillfenError('too_large');
  let text: string;
  try {
    text = decoder.decode(bytes);
  } catch {
    throw new QuillfenError('invalid_plugin');
  }
  return parseManifestText(text);
}

export function parseManifestText(text: string): Manifest {
  if (new TextEncoder().encode(text).byteLength > MANIFEST_BYTES) throw new QuillfenError('too_large');
  let json: unknown;
  try {
    json = JSON.parse(text.charCodeAt(0) === 0xfeff ? text.slice(1) : text);
  } catch {
    throw new QuillfenError('invalid_plugin');
  }
  return parseManifest(json);
}

export function parseManifest(json: unknown): Manifest {
  const parsed = manifestSchema.safeParse(json);
  if (!parsed.success) throw new QuillfenError('invalid_plugin', 0, parsed.error.issues.slice(0, 4).map((i) => `${i.path.join('.')}: ${i.message}`));
  return parsed.data;
}

/** The manifest as saved to a file and shown for review: two-space JSON and a final newline. */
export function manifestText(manifest: Manifest): string {
  return `${JSON.stringify(manifest, null, 2)}\n`;
}

export function sectionsOf(manifest: Manifest): PluginSectionDef[] {
  return manifest.format === 2 ? manifest.sections : [];
}

/** A plugin section's id: the plugin id and the section id; its records share the plugin's folder. */
export function sectionId(plugin: string, section: string): string {
  return `${plugin}/${section}`;
}

export function pluginFolder(plugin: string): string {
  return `Plugins/${plugin}`;
}

/** The shape of a plugin section id, for telling a stored tab apart from garbage. */
export function isSectionId(id: string): boolean {
  const parts = id.split('/');
  return parts.length === 2 && PLUGIN_ID.test(parts[0]!) && parts[0]!.length >= 3 && parts[0]!.length <= 80 && fieldId.safeParse(parts[1]).success;
}
