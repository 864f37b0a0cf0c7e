// The project's plugins on this device: a JSON list of {manifest, enabled} in the device cache.
// The list is read strictly; a value that does not read is reported, never replaced silently.
// The store acts for a plugin within what its manifest may ask: sections read and write pages
// directly in the plugin's folder, and a page command makes one new page the user has seen.

import { fail, QuillfenError } from '../../shell/host/errors';
import { cacheEdit } from '../../store/cache';
import { pluginsKey } from '../../store/cachekeys';
import type { Work } from '../../workspace/work/work';
import { builtinManifest } from './builtins';
import { RESERVED_PREFIX, manifestText, parseManifest, pluginFolder, sectionId, sectionsOf, type Manifest, type PageCommand, type PluginCommand, type PluginSectionDef } from './manifest';
import { buildPage } from './template';

export const PLUGIN_LIMIT = 64;

export interface Installed {
  manifest: Manifest;
  enabled: boolean;
}

export interface PluginSource {
  id: string;
  plugin: Manifest;
  section: PluginSectionDef;
  /** The folder whose pages are the section's records, with a final `/`. */
  folder: string;
}

export type StoreState = 'loading' | 'ready' | 'failed';

type StoreWork = Pick<Work, 'render' | 'db' | 'prefix' | 'data' | 'closed' | 'state' | 'serial' | 'inUse' | 'createPage' | 'folder'>;

/** Refuses `quillfen.` ids except the built-in manifests themselves. */
export function assertNotReserved(manifest: Manifest): void {
  if (!manifest.id.startsWith(RESERVED_PREFIX)) return;
  const builtin = builtinManifest(manifest.id);
  if (!builtin || manifestText(builtin) !== manifestText(manifest)) throw new QuillfenError('plugin_reserved');
}

/** The stored list; anything that does not read exactly is a storage fault. */
export function parseInstalled(value: string | null): Installed[] {
  if (value === null) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(value);
  } catch {
    fail('storage');
  }
  if (!Array.isArray(parsed) || parsed.length > PLUGIN_LIMIT) fail('storage');
  const seen = new Set<string>();
  return parsed.map((item: unknown) => {
    if (typeof item !== 'object' || item === null || Array.isArray(item)) fail('storage');
    const entry = item as Record<string, unknown>;
    if (Object.keys(entry).sort().join(',') !== 'enabled,manifest' || typeof entry.enabled !== 'boolean') fail('storage');
    let manifest: Manifest;
    try {
      manifest = parseManifest(entry.manifest);
      assertNotReserved(manifest);
    } catch {
      fail('storage');
    }
    if (seen.has(manifest.id)) fail('storage');
    seen.add(manifest.id);
    return { manifest, enabled: entry.enabled };
  });
}

export class PluginStore {
  #state: StoreState = 'loading';
  #error: string | null = null;
  #installed: readonly Installed[] = [];
  #loading: Promise<void> | null = null;
  readonly #listeners = new Set<() => void>();

  constructor(private readonly work: StoreWork) {}

  get key(): string {
    return `${this.work.prefix}${pluginsKey(this.work.data.id)}`;
  }

  get state(): StoreState {
    return this.#state;
  }

  get ready(): boolean {
    return this.#state === 'ready';
  }

  get error(): string | null {
    return this.#error;
  }

  get installed(): readonly Installed[] {
    return this.#installed;
  }

  /** Whether the project offers its plugins now: open, and neither revoked nor expired. */
  get available(): boolean {
    return this.ready && !this.work.closed && this.work.state !== 'revoked' && this.work.state !== 'expired';
  }

  subscribe(listener: () => void): () => void {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  }

  /** `sections`: what the store offers may have changed, so the window's tab names too. */
  private notify(sections = true): void {
    for (const listener of this.#listeners) listener();
    if (sections) this.work.render();
  }

  /** Reads the list again; a failure leaves the store `failed` with its code. */
  load(): Promise<void> {
    this.#loading ??= (async () => {
      this.#state = 'loading';
      this.notify(false);
      try {
        this.#installed = parseInstalled(await this.work.db.get(this.key));
        this.#state = 'ready';
        this.#error = null;
      } catch (e) {
        this.#installed = [];
        this.#state = 'failed';
        this.#error = e instanceof QuillfenError ? e.code : 'storage';
      } finally {
        this.#loading = null;
        this.notify();
      }
    })();
    return this.#loading;
  }

  private write(change: (list: readonly Installed[]) => readonly Installed[]): Promise<void> {
    return this.work.serial.run(async () => {
      if (!this.ready) fail('storage');
      const next = change(this.#installed);
      await this.work.db.save([cacheEdit(this.key, next.length === 0 ? undefined : next)]);
      this.#installed = next;
      this.notify();
    });
  }

  install(manifest: Manifest, enabled: boolean): Promise<void> {
    assertNotReserved(manifest);
    return this.write((list) => {
      const at = list.findIndex((entry) => entry.manifest.id === manifest.id);
      if (at < 0 && list.length >= PLUGIN_LIMIT) throw new QuillfenError('plugin_limit');
      const entry = { manifest, enabled };
      return at < 0 ? [...list, entry] : list.map((e, k) => (k === at ? entry : e));
    });
  }

  /** Enables or disables a plugin, or with null removes it. */
  update(id: string, change: { enabled: boolean } | null): Promise<void> {
    return this.write((list) => {
      if (!list.some((entry) => entry.manifest.id === id)) fail('view_changed');
      return change === null ? list.filter((e) => e.manifest.id !== id) : list.map((e) => (e.manifest.id === id ? { ...e, enabled: change.enabled } : e));
    });
  }

  /** Removes the project's plugins from this device; pages stay. Works from a failed state too. */
  reset(): Promise<void> {
    return this.work.serial.run(async () => {
      await this.work.db.save([cacheEdit(this.key)]);
      this.#installed = [];
      this.#state = 'ready';
      this.#error = null;
      this.notify();
    });
  }

  /** The enabled plugin sections, in install order. */
  sections(): PluginSource[] {
    if (!this.available) return [];
    return this.#installed.flatMap((entry) =>
      entry.enabled ? sectionsOf(entry.manifest).map((section) => this.sourceOf(entry.manifest, section)) : [],
    );
  }

  /** The enabled commands with their plugins. */
  commands(): { plugin: Manifest; command: PluginCommand }[] {
    if (!this.available) return [];
    return this.#installed.flatMap((entry) => (entry.enabled ? (entry.manifest.commands ?? []).map((command) => ({ plugin: entry.manifest, command })) : []));
  }

  private sourceOf(plugin: Manifest, section: PluginSectionDef): PluginSource {
    return { id: sectionId(plugin.id, section.id), plugin, section, folder: `${pluginFolder(plugin.id)}/` };
  }

  /** Whether a section is offered now; undefined until the list has been read. */
  offers(id: string): boolean | undefined {
    return this.ready ? this.section(id) !== null : undefined;
  }

  section(id: string): PluginSource | null {
    return this.sections().find((source) => source.id === id) ?? null;
  }

  /** The section must still be offered with the same definition, else the view shown is stale. */
  assertSection(source: PluginSource): void {
    const now = this.section(source.id);
    if (!now || now.plugin !== source.plugin || now.section !== source.section) fail('view_changed');
  }

  /** Makes and opens the page of a page command from the form's values. */
  async create(plugin: Manifest, command: PageCommand, values: Readonly<Record<string, string>>): Promise<string> {
    const offered = () => this.commands().some((entry) => entry.plugin === plugin && entry.command === command);
    if (!offered()) fail('view_changed');
    const work = this.work;
    const page = buildPage(command, values, (path) => work.inUse(path));
    const record = await work.createPage(page.path, page.body, true, !!work.folder);
    return record.id;
  }

  /** The page a command would make now, for the form's preview. */
  preview(command: PageCommand, values: Readonly<Record<string, string>>): { path: string; body: string } {
    return buildPage(command, values, (path) => this.work.inUse(path));
  }
}

/** The store of a project, made once and kept on its workspace. */
export function pluginStore(work: Work): PluginStore {
  if (!(work.plugins instanceof PluginStore)) work.plugins = new PluginStore(work);
  return work.plugins as PluginStore;
}
