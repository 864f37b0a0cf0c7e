// For tests: the host's `local` command run by the testing driver program over the real folder
// store, standing in for the desktop host. It records every command sent, can inject disk
// events, arm native fault points and answer folder dialogs.

import { spawn, type ChildProcessWithoutNullStreams } from 'node:child_process';
import { existsSync, readdirSync, statSync } from 'node:fs';
import { join, resolve } from 'node:path';
import { createInterface } from 'node:readline';
import { QuillfenError, errorCode } from '../../shell/host/errors';
import { LocalCacheStore } from '../../store/local';
import type { Command, DiskChanged, FolderDriver } from '../files/folder';
import { decodeBase64 } from '../files/text';

const repository = resolve(__dirname, '../../../..');

/** The most recently built driver of any build folder; QUILLFEN_LOCAL_DRIVER names one outright. */
export function findDriver(): string | undefined {
  const named = process.env.QUILLFEN_LOCAL_DRIVER;
  if (named) {
    // A driver that was asked for must be there: a suite that skips is no test.
    if (!existsSync(named)) throw new Error(`QUILLFEN_LOCAL_DRIVER names a missing file: ${named}`);
    return named;
  }
  const builds = join(repository, 'build');
  if (!existsSync(builds)) return undefined;
  return readdirSync(builds)
    .map((name) => join(builds, name, 'native', 'quillfen_local_driver'))
    .filter((path) => existsSync(path))
    .sort((a, b) => statSync(b).mtimeMs - statSync(a).mtimeMs)[0];
}

type Listener = (event: { payload: unknown }) => void;

export class DriverHost {
  private readonly process: ChildProcessWithoutNullStreams;
  private next = 1;
  private readonly waiting = new Map<number, { resolve: (value: unknown) => void; reject: (error: Error) => void }>();
  private readonly listeners = new Set<Listener>();
  private exitCode: number | null | undefined;
  private readonly exited: Promise<number | null>;
  /** Every `local` command sent, in order. */
  readonly sent: Command[] = [];
  readonly stderr: string[] = [];

  constructor(binary: string, data: string) {
    this.process = spawn(binary, ['--data', data], { stdio: ['pipe', 'pipe', 'pipe'] });
    this.process.stderr.on('data', (chunk: Buffer) => this.stderr.push(chunk.toString()));
    this.exited = new Promise((done) => {
      this.process.on('exit', (code) => {
        this.exitCode = code;
        // A process that ended answers nothing more: every waiting call fails as a lost host would.
        for (const waiter of this.waiting.values()) waiter.reject(new QuillfenError('io', 0, 'driver ended'));
        this.waiting.clear();
        done(code);
      });
    });
    this.process.stdin.on('error', () => {});
    createInterface({ input: this.process.stdout }).on('line', (line) => {
      const message = JSON.parse(line) as { id?: number; ok?: unknown; err?: string; event?: string; payload?: unknown };
      if (message.event === 'disk-changed') {
        for (const listener of [...this.listeners]) listener({ payload: message.payload });
        return;
      }
      if (message.event !== undefined || typeof message.id !== 'number') return;
      const waiter = this.waiting.get(message.id);
      this.waiting.delete(message.id);
      if (message.err !== undefined) waiter?.reject(new QuillfenError(errorCode(message.err), 0, message.err));
      else waiter?.resolve(message.ok);
    });
  }

  get alive(): boolean {
    return this.exitCode === undefined;
  }

  private send(message: Record<string, unknown>): Promise<unknown> {
    if (!this.alive) return Promise.reject(new QuillfenError('io', 0, 'driver ended'));
    const id = this.next++;
    return new Promise((resolve, reject) => {
      this.waiting.set(id, { resolve, reject });
      this.process.stdin.write(JSON.stringify({ id, ...message }) + '\n');
    });
  }

  private readonly holds = new Map<string, () => void | Promise<void>>();

  async run(command: Command): Promise<unknown> {
    const hold = this.holds.get(command.kind);
    if (hold) {
      this.holds.delete(command.kind);
      await hold();
    }
    this.sent.push(structuredClone(command));
    const answer = this.send({ command });
    const held = this.answered.get(command.kind);
    if (held) {
      this.answered.delete(command.kind);
      const value = await answer;
      await held();
      return value;
    }
    const failure = this.failures.get(command.kind);
    if (!failure) return answer;
    this.failures.delete(command.kind);
    await answer;
    throw new QuillfenError(errorCode(failure), 0, failure);
  }

  private readonly failures = new Map<string, string>();

  /** The next command of the kind runs, but its caller is answered with this error text (once). */
  failAfter(kind: Command['kind'], error: string): void {
    this.failures.set(kind, error);
  }

  private readonly answered = new Map<string, () => void | Promise<void>>();

  /** Holds the answer of the next command of the kind until `task` has run (once). */
  after(kind: Command['kind'], task: () => void | Promise<void>): void {
    this.answered.set(kind, task);
  }

  /** Runs `task` just before the next command of the kind is sent (once). */
  before(kind: Command['kind'], task: () => void | Promise<void>): void {
    this.holds.set(kind, task);
  }

  /** The host as the folder adapter sees it. */
  readonly driver: FolderDriver = {
    invoke: async <T>(name: string, args?: Record<string, unknown>) => {
      if (name !== 'local') throw new QuillfenError('unexpected', 0, `no host command ${name}`);
      return (await this.run(args?.command as Command)) as T;
    },
    // As the program's page fetches them: once.
    fetchHeld: async (ticket: string) => decodeBase64((await this.send({ held: ticket })) as string),
    listen: async <T>(event: string, handler: (event: { payload: T }) => void) => {
      if (event !== 'disk-changed') throw new QuillfenError('unexpected', 0, `no host event ${event}`);
      const listener = handler as Listener;
      this.listeners.add(listener);
      return async () => {
        this.listeners.delete(listener);
      };
    },
  };

  /** The device cache through the same host. */
  readonly store = new LocalCacheStore((command) => this.run(command as unknown as Command));

  /** Answers for the next folder dialogs: a path, or null for cancel. */
  async dialogs(...answers: (string | null)[]): Promise<void> {
    await this.send({ dialogs: answers });
  }

  /** Arms a native fault point ("throw" fails there, "exit" ends the process); null disarms it. */
  async fault(name: string, action: 'throw' | 'exit' | null): Promise<void> {
    await this.send({ fault: name, action });
  }

  /** Delivers a disk event as the watcher would. */
  emit(payload: DiskChanged): void {
    for (const listener of [...this.listeners]) listener({ payload });
  }

  /** Commands of a kind sent since the given count. */
  kinds(kind: Command['kind'], since = 0): Command[] {
    return this.sent.slice(since).filter((command) => command.kind === kind);
  }

  async end(): Promise<number | null> {
    if (this.alive) this.process.stdin.end();
    return this.exited;
  }

  /** Ends the process at once, as a crash would: nothing it holds unwritten is written. */
  kill(): Promise<number | null> {
    if (this.alive) this.process.kill('SIGKILL');
    return this.exited;
  }

  /** Waits for the process to end by itself (a fault that exits). */
  gone(): Promise<number | null> {
    return this.exited;
  }
}

/** Polls until the probe gives a value other than undefined, null or false. */
export async function until<T>(probe: () => T | undefined | null | false, ms = 8000, what = 'a condition'): Promise<T> {
  // A limit names what is slow on a quiet machine; a loaded one (the whole suite beside the
  // builds of others) may take a few times that, and a wait ends as soon as its probe holds.
  const end = Date.now() + Math.max(ms, 20_000);
  for (;;) {
    const value = probe();
    if (value !== undefined && value !== null && value !== false) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}
