// For tests: a project folder on disk opened as a workspace through the real folder store.
// Each test gets a fresh temporary folder, driver and device database.

import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { Folder, type Command } from '../files/folder';
import { Work } from '../work/work';
import { DriverHost, until } from './driver';

export type CommitCommand = Extract<Command, { kind: 'commit' }>;

export { codeOf } from './codes';

export class TestProject {
  readonly temp = mkdtempSync(join(tmpdir(), 'qf-project-'));
  readonly root = join(this.temp, 'Notes');
  host: DriverHost;
  private readonly opened: Work[] = [];

  constructor(
    private readonly binary: string,
    files: Record<string, string>,
  ) {
    this.host = new DriverHost(binary, join(this.temp, 'data'));
    mkdirSync(this.root, { recursive: true });
    for (const [path, text] of Object.entries(files)) this.write(path, text);
  }

  write(path: string, text: string | Uint8Array): void {
    mkdirSync(dirname(join(this.root, path)), { recursive: true });
    writeFileSync(join(this.root, path), text);
  }

  read(path: string): string {
    return readFileSync(join(this.root, path), 'utf8');
  }

  exists(path: string): boolean {
    return existsSync(join(this.root, path));
  }

  /** Picks the folder the way the session does and waits for the first reconciliation. */
  async open(): Promise<Work> {
    await this.host.dialogs(this.root);
    const folder = await Folder.pick(undefined, this.host.driver);
    return this.start(folder!);
  }

  /** Opens the folder again in a fresh driver over the same device database. */
  async reopen(id: string = this.folderId!): Promise<Work> {
    for (const work of this.opened.splice(0)) await work.close().catch(() => undefined);
    await this.host.end();
    this.host = new DriverHost(this.binary, join(this.temp, 'data'));
    return this.start(await Folder.reopen(id, this.host.driver));
  }

  /** The id of the folder opened last. */
  folderId: string | undefined;

  private async start(folder: Folder): Promise<Work> {
    this.folderId = folder.selection.id;
    const work = await Work.fromFolder(this.host.store, folder, null);
    this.opened.push(work);
    await work.startup();
    await work.observe();
    await until(() => !work.busy, 8000, 'the first saves');
    return work;
  }

  commits(since: number): CommitCommand[] {
    return this.host.kinds('commit', since) as CommitCommand[];
  }

  /** Runs an operation and returns the commits it sent. */
  async commitsOf(run: () => Promise<unknown>): Promise<CommitCommand[]> {
    const since = this.host.sent.length;
    await run();
    return this.commits(since);
  }

  page(work: Work, path: string): string {
    const page = work.pages.find((candidate) => candidate.path === path);
    if (!page) throw new Error(`no page ${path}`);
    return page.id;
  }

  async end(): Promise<void> {
    for (const work of this.opened.splice(0)) await work.close().catch(() => undefined);
    await this.host.end();
    rmSync(this.temp, { recursive: true, force: true });
  }
}
