import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { bytesBlob } from './bytes';
import { MAX_SAVE_BYTES, saveFile, saveMarkdown, saveStream, STREAM_PIECE, type SaveGuard, type SaveSession } from './save';

interface Call {
  kind: string;
  [field: string]: unknown;
}

/** A desktop session whose host answers `local` commands from `answers` and records each call. */
function desktop(answers: Partial<Record<string, (call: Call) => unknown>> = {}) {
  const calls: Call[] = [];
  const session: { desktop: boolean; user: { session: string } | null; host: SaveSession['host'] } = {
    desktop: true,
    user: { session: 's1' },
    host: {
      folders: {
        invoke: async <T,>(name: string, args?: Record<string, unknown>): Promise<T> => {
          expect(name).toBe('local');
          const call = args?.command as Call;
          calls.push(call);
          const answer = answers[call.kind];
          if (!answer) throw new Error(`unexpected ${call.kind}`);
          return (await answer(call)) as T;
        },
      },
    },
  };
  return { session, calls, kinds: () => calls.map((c) => c.kind) };
}

interface Post {
  token: string;
  at: number;
  bytes: Buffer;
}

/** The same desktop taking pieces as request bodies: each post recorded (its bytes copied), then answered by `answer`. */
function posting(answers: Partial<Record<string, (call: Call) => unknown>>, answer: (post: Post) => void | Promise<void> = () => undefined) {
  const host = desktop(answers);
  const posts: Post[] = [];
  const postExport = async (token: string, at: number, bytes: Uint8Array) => {
    const post = { token, at, bytes: Buffer.from(bytes) };
    posts.push(post);
    await answer(post);
  };
  host.session.host = { folders: { ...host.session.host!.folders, postExport } };
  return { ...host, posts };
}

/** A guard whose check or verify fails when told to, logging its calls. */
const guard = (fail: Partial<Record<'check' | 'verify', () => boolean>> = {}): SaveGuard & { log: string[] } => {
  const log: string[] = [];
  return {
    log,
    check() {
      log.push('check');
      if (fail.check?.()) throw new QuillfenError('stale_edit');
    },
    verify() {
      log.push('verify');
      if (fail.verify?.()) throw new QuillfenError('stale_edit');
    },
  };
};

const text = (body: string, type = 'text/plain') => new Blob([body], { type });
const code = (promise: Promise<unknown>) =>
  promise.then(
    () => 'saved',
    (e: unknown) => (e instanceof QuillfenError ? e.code : String(e)),
  );

describe('saveFile refuses', () => {
  const huge = { size: MAX_SAVE_BYTES + 1, type: '', arrayBuffer: () => Promise.reject(new Error('read')) } as unknown as Blob;
  test.each([
    ['a name starting with a dot', '.hidden.md', text('x'), 'bad_path'],
    ['a name with a slash', 'a/b.md', text('x'), 'bad_path'],
    ['a name ending in a space', 'page.md ', text('x'), 'bad_path'],
    ['an empty name', '', text('x'), 'bad_path'],
    ['a blob over the limit', 'big.zip', huge, 'too_large'],
  ])('%s', async (_, name, blob, expected) => {
    const host = desktop();
    expect(await code(saveFile(host.session, name, blob))).toBe(expected);
    expect(host.calls).toEqual([]);
  });

  test('a blob the host could not take is refused before a target is picked', async () => {
    // 350,000,000 base64 characters hold 262,500,000 bytes.
    const host = desktop({ pickExport: () => 'token' });
    const over = { size: 262_500_001, type: '', arrayBuffer: () => Promise.reject(new Error('read')) } as unknown as Blob;
    const guard = { check() {}, verify() {} };
    expect(await code(saveFile(host.session, 'big.zip', over, guard))).toBe('too_large');
    expect(host.calls).toEqual([]);
    expect(Math.ceil(MAX_SAVE_BYTES / 3) * 4).toBeLessThanOrEqual(350_000_000);
  });

  test('a blob of exactly the limit is not too large', async () => {
    const host = desktop({ saveCopy: () => true });
    const edge = { size: MAX_SAVE_BYTES, type: '', arrayBuffer: async () => new ArrayBuffer(3) } as unknown as Blob;
    expect(await saveFile(host.session, 'edge.zip', edge)).toBe(true);
  });

  test('a WebP blob is saved under the .webp name, and a name made bad by it is refused', async () => {
    const host = desktop({ saveCopy: () => true });
    expect(await saveFile(host.session, 'photo.png', text('x', 'image/webp'))).toBe(true);
    expect(host.calls[0]?.name).toBe('photo.webp');
    expect(await code(saveFile(host.session, '.png', text('x', 'image/webp')))).toBe('bad_path');
  });
});

describe('saveFile without a guard', () => {
  // A blob made from bytes hands on those bytes; any other is read back.
  test.each([
    ['a blob of text', () => text('Привет\n')],
    ['a blob made from bytes', () => bytesBlob(new TextEncoder().encode('Привет\n'), 'text/plain')],
  ])('writes %s through the host dialog in one step with the bytes as base64', async (_, blob) => {
    const host = desktop({ saveCopy: () => true });
    expect(await saveFile(host.session, 'Notes.md', blob())).toBe(true);
    expect(host.calls).toEqual([{ kind: 'saveCopy', name: 'Notes.md', data: Buffer.from('Привет\n').toString('base64'), token: null }]);
  });

  test('a cancelled dialog is false and no failure', async () => {
    const host = desktop({ saveCopy: () => false });
    expect(await saveFile(host.session, 'Notes.md', text('x'))).toBe(false);
  });

  test('the host refusal is passed on by its code', async () => {
    const host = desktop({
      saveCopy: () => {
        throw 'io: disk full';
      },
    });
    expect(await code(saveFile(host.session, 'Notes.md', text('x')))).toBe('io');
  });
});

describe('saveFile with a guard', () => {
  test('picks the target first, then writes with its token', async () => {
    const host = desktop({ pickExport: () => 'T1', saveCopy: () => true });
    const g = guard();
    expect(await saveFile(host.session, 'board.json', text('{}', 'application/json'), g)).toBe(true);
    expect(host.calls).toEqual([
      { kind: 'pickExport', name: 'board.json' },
      { kind: 'saveCopy', name: 'board.json', data: 'e30=', token: 'T1' },
    ]);
    expect(g.log).toEqual(['check', 'check', 'verify', 'check']);
  });

  test('a cancelled pick is false and writes nothing', async () => {
    const host = desktop({ pickExport: () => null });
    expect(await saveFile(host.session, 'board.json', text('{}'), guard())).toBe(false);
    expect(host.kinds()).toEqual(['pickExport']);
  });

  test('a guard failing before the pick asks for no target', async () => {
    const host = desktop();
    expect(await code(saveFile(host.session, 'board.json', text('{}'), guard({ check: () => true })))).toBe('stale_edit');
    expect(host.calls).toEqual([]);
  });

  test.each([
    ['the data changed while the dialog was open', (h: ReturnType<typeof desktop>) => guard({ check: () => h.calls.length > 0 }), 'stale_edit'],
    ['the data changed while it was read', () => guard({ verify: () => true }), 'stale_edit'],
    [
      'the user signed out while the dialog was open',
      (h: ReturnType<typeof desktop>) => {
        const g = guard();
        const pick = g.check.bind(g);
        g.check = () => {
          if (h.calls.length > 0) h.session.user = null;
          pick();
        };
        return g;
      },
      'denied',
    ],
  ])('%s: the picked target is released and the failure passed on', async (_, make, expected) => {
    const host = desktop({ pickExport: () => 'T2', saveCopy: () => true, cancelExport: () => null });
    expect(await code(saveFile(host.session, 'board.json', text('{}'), make(host)))).toBe(expected);
    expect(host.calls.slice(1)).toEqual([{ kind: 'cancelExport', token: 'T2' }]);
  });

  test('a failed write releases the target even when the release fails too', async () => {
    const host = desktop({
      pickExport: () => 'T3',
      saveCopy: () => {
        throw 'bad_path';
      },
      cancelExport: () => {
        throw 'io';
      },
    });
    expect(await code(saveFile(host.session, 'board.json', text('{}'), guard()))).toBe('bad_path');
    expect(host.kinds()).toEqual(['pickExport', 'saveCopy', 'cancelExport']);
  });

  test('signing in while picking is denied too', async () => {
    const picking = desktop({
      pickExport: () => {
        picking.session.user = { session: 's2' };
        return 'T4';
      },
      cancelExport: () => null,
    });
    picking.session.user = null;
    expect(await code(saveFile(picking.session, 'board.json', text('{}'), guard()))).toBe('denied');
    expect(picking.kinds()).toEqual(['pickExport', 'cancelExport']);
  });
});

describe('saveMarkdown', () => {
  test('saves the text under the last part of the path as Markdown', async () => {
    const host = desktop({ saveCopy: () => true });
    expect(await saveMarkdown(host.session, 'notes/deep/Plan #1.md', '# Plan\n')).toBe(true);
    expect(host.calls).toEqual([{ kind: 'saveCopy', name: 'Plan #1.md', data: Buffer.from('# Plan\n').toString('base64'), token: null }]);
  });
});

describe('saveStream', () => {
  const pieces = (...sizes: number[]) => sizes.map((n, k) => new Uint8Array(n).fill(k + 1));
  const writer = (parts: Uint8Array[], during?: (k: number) => void) => async (sink: (bytes: Uint8Array) => Promise<void>) => {
    for (const [k, part] of parts.entries()) {
      during?.(k);
      await sink(part);
    }
  };

  test('picks first, then sends each piece as it is made, cut to the host’s message size, and finishes', async () => {
    const host = desktop({ pickExport: () => 'S1', appendExport: () => null, finishExport: () => true });
    const parts = pieces(3, STREAM_PIECE + 5, 0);
    expect(await saveStream(host.session, 'Notes.zip', 'application/zip', writer(parts), guard())).toBe(true);
    expect(host.kinds()).toEqual(['pickExport', 'appendExport', 'appendExport', 'appendExport', 'finishExport']);
    const sent = host.calls.filter((c) => c.kind === 'appendExport');
    expect(sent.every((c) => c.token === 'S1' && c.name === 'Notes.zip')).toBe(true);
    expect(sent.map((c) => Buffer.from(c.data as string, 'base64').length)).toEqual([3, STREAM_PIECE, 5]);
    expect(Buffer.concat(sent.map((c) => Buffer.from(c.data as string, 'base64'))).equals(Buffer.concat(parts))).toBe(true);
  });

  test('with request bodies: each part posted at its offset in the file, in order, none as a message', async () => {
    const host = posting({ pickExport: () => 'S1', finishExport: () => true });
    const parts = pieces(3, STREAM_PIECE + 5, 0);
    expect(await saveStream(host.session, 'Notes.zip', 'application/zip', writer(parts), guard(), { bodies: true })).toBe(true);
    expect(host.kinds()).toEqual(['pickExport', 'finishExport']);
    expect(host.posts.map((p) => [p.token, p.at, p.bytes.length])).toEqual([
      ['S1', 0, 3],
      ['S1', 3, STREAM_PIECE],
      ['S1', 3 + STREAM_PIECE, 5],
    ]);
    expect(Buffer.concat(host.posts.map((p) => p.bytes)).equals(Buffer.concat(parts))).toBe(true);
  });

  test('unasked, the pieces go as messages where the host would take bodies', async () => {
    const host = posting({ pickExport: () => 'S1', appendExport: () => null, finishExport: () => true });
    expect(await saveStream(host.session, 'Notes.csv', 'text/csv', writer(pieces(3)), guard())).toBe(true);
    expect([host.kinds(), host.posts]).toEqual([['pickExport', 'appendExport', 'finishExport'], []]);
  });

  test('the next piece is neither made nor posted before the host answered the last', async () => {
    const log: string[] = [];
    const host = posting({ pickExport: () => 'S1', finishExport: () => true }, async (post) => {
      log.push(`post ${post.at}`);
      await new Promise((done) => setTimeout(done, 5));
      log.push(`answered ${post.at}`);
    });
    const made = writer(pieces(2, 2), (k) => log.push(`make ${k}`));
    expect(await saveStream(host.session, 'Notes.zip', 'application/zip', made, guard(), { bodies: true })).toBe(true);
    expect(log).toEqual(['make 0', 'post 0', 'answered 0', 'make 1', 'post 2', 'answered 2']);
  });

  test('a piece the host refused ends the save: the target is dropped, nothing more is sent', async () => {
    const host = posting({ pickExport: () => 'S2', finishExport: () => true, cancelExport: () => null }, (post) => {
      if (post.at > 0) throw new QuillfenError('bad_path');
    });
    expect(await code(saveStream(host.session, 'Notes.zip', 'application/zip', writer(pieces(1, 1, 1)), guard(), { bodies: true }))).toBe('bad_path');
    expect(host.posts.map((p) => p.at)).toEqual([0, 1]);
    expect(host.calls).toEqual([{ kind: 'pickExport', name: 'Notes.zip' }, { kind: 'cancelExport', token: 'S2' }]);
  });

  test('a cancelled dialog makes nothing', async () => {
    const host = desktop({ pickExport: () => null });
    let made = false;
    expect(await saveStream(host.session, 'Notes.zip', 'application/zip', async () => void (made = true), guard())).toBe(false);
    expect([made, host.kinds()]).toEqual([false, ['pickExport']]);
  });

  test.each([
    ['the data changed while it was made', (h: ReturnType<typeof desktop>) => guard({ check: () => h.calls.length > 2 }), undefined, 'stale_edit'],
    ['the data changed at the end', () => guard({ verify: () => true }), undefined, 'stale_edit'],
    [
      'a check that settles after the pieces were sent fails',
      (h: ReturnType<typeof desktop>) => ({
        ...guard(),
        async verify() {
          await Promise.resolve();
          // Every piece is with the host before the answer: only the finish waits for it.
          if (h.kinds().filter((kind) => kind === 'appendExport').length === 3) throw new QuillfenError('metadata_changed');
        },
      }),
      undefined,
      'metadata_changed',
    ],
    [
      'the user signed out meanwhile',
      () => guard(),
      (h: ReturnType<typeof desktop>) => (k: number) => {
        if (k === 1) h.session.user = null;
      },
      'denied',
    ],
    [
      'the writer failed',
      () => guard(),
      () => (k: number) => {
        if (k === 1) throw new QuillfenError('file_exists');
      },
      'file_exists',
    ],
  ])('%s: the target is dropped, so the host deletes what it wrote', async (_, make, during, expected) => {
    const host = desktop({ pickExport: () => 'S2', appendExport: () => null, finishExport: () => true, cancelExport: () => null });
    expect(await code(saveStream(host.session, 'Notes.zip', 'application/zip', writer(pieces(1, 1, 1), during?.(host)), make(host)))).toBe(expected);
    expect(host.kinds().at(-1)).toBe('cancelExport');
    expect(host.kinds()).not.toContain('finishExport');
    expect(host.calls.at(-1)).toEqual({ kind: 'cancelExport', token: 'S2' });
  });
});
