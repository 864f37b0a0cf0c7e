// Attachments of a cloud card: the upload plan per file and project kind, changes of the list and
// their refusals, and uploads that end in one change of the card only once every file is an asset.

import { describe, expect, test } from 'vitest';
import type { Work } from '../../../../workspace/work/work';
import { attachPoint, cardCover, cardFiles, changeAttachments, planUploads, uploadAndAttach, type Asset, type PickedFile } from './model';
import { codeOf } from '../../../../workspace/testing/codes';
import { cloudWork, serviceRound } from './fixture';

const MiB = 1024 * 1024;

function uuid(n: number): string {
  return `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;
}

/** A live asset of the project, as the service lists it. */
function asset(work: Work, n: number, path: string, extra: Record<string, unknown> = {}): Asset {
  const id = uuid(n);
  (work.data.assets as Record<string, unknown>)[id] = { id, path, size: 10, version: 1, deleted: false, ...extra };
  return cardFilesOf(work, id);
}

function cardFilesOf(work: Work, id: string): Asset {
  const held = work.data.assets as Record<string, Record<string, unknown>>;
  const raw = held[id]!;
  return { id, path: raw.path as string, size: raw.size as number, version: raw.version as number, type: (raw.mime as string) ?? (String(raw.path).endsWith('.webp') ? 'image/webp' : String(raw.path).endsWith('.pdf') ? 'application/pdf' : 'application/octet-stream'), digest: null };
}

function picked(name: string, size = 4, bytes?: Uint8Array): PickedFile {
  return { name, size, bytes: async () => bytes ?? new Uint8Array(size).fill(7) };
}

/** The workspace as a cloud project backed by a folder, whose saves are not looked at here. */
function withFolder(work: Work, folder: object = {}): Work {
  Object.assign(work, { folder, flush: async () => {} });
  return work;
}

describe('planUploads', () => {
  test.each([
    ['photo.png', false, 'Attachments/photo.webp', 'png'],
    ['photo.png', true, 'Attachments/photo.png', null],
    ['song.mp3', false, 'Attachments/song.mp3', null],
    ['song.mp3', true, 'Attachments/song.mp3', null],
    ['notes.docx', false, 'Attachments/notes.docx', null],
    ['notes.docx', true, 'unsupported', null],
    ['table.csv', false, 'Attachments/table.csv', null],
    ['README', false, 'unsupported', null],
    ['tool.exe', false, 'unsupported', null],
  ])('%s, folder-backed %s: %s', async (name, folder, path, source) => {
    const { work, card } = cloudWork();
    const host = folder ? withFolder(work) : work;
    let plan: ReturnType<typeof planUploads> = [];
    const result = await codeOf(() => (plan = planUploads(host, card().id, [picked(name)], '', 'en')));
    if (result !== 'passed') return expect(result).toBe(path);
    expect(plan.map((entry) => [entry.path, entry.remote, entry.sourceExtension])).toEqual([[path, path, source]]);
  });

  test.each([
    [64 * MiB, 'passed'],
    [64 * MiB + 1, 'too_large'],
    [0, 'unsupported'],
  ])('a file of %i bytes: %s', async (size, expected) => {
    const { work, card } = cloudWork();
    expect(await codeOf(() => planUploads(work, card().id, [picked('a.pdf', size)], '', 'en'))).toBe(expected);
  });

  test('names are made free against the plan itself, the queued uploads and the assets', () => {
    const { work, card } = cloudWork();
    asset(work, 1, 'Attachments/a.pdf');
    work.data.uploads.push({ id: uuid(2), path: 'Attachments/a 2.pdf' });
    const plan = planUploads(work, card().id, [picked('a.pdf'), picked('a.pdf')], '', 'en');
    expect(plan.map((entry) => entry.path)).toEqual(['Attachments/a 3.pdf', 'Attachments/a 4.pdf']);
    expect(planUploads(work, card().id, [picked('b.pdf')], '', 'ru')[0]!.path).toBe('Вложения/b.pdf');
  });

  test.each([
    ['no files', (w: Work, id: string) => planUploads(w, id, [], '', 'en'), 'no_attachment'],
    ['a name with a slash', (w: Work, id: string) => planUploads(w, id, [picked('a/b.pdf')], '', 'en'), 'bad_path'],
    ['a folder outside the scopes', (w: Work, id: string) => planUploads(w, id, [picked('a.pdf')], 'Elsewhere', 'en'), 'scope_boundary'],
    ['a missing card', (w: Work) => planUploads(w, uuid(99), [picked('a.pdf')], '', 'en'), 'stale_edit'],
  ])('%s is refused', async (_, run, expected) => {
    const { work, card } = cloudWork();
    expect(await codeOf(() => run(work, card().id))).toBe(expected);
  });

  test('3 files with 30 attached are refused whole; a project not synced or a local card cannot take files', async () => {
    const { work, card } = cloudWork();
    const ids = Array.from({ length: 30 }, (_, n) => asset(work, n + 1, `f${n}.pdf`).id);
    work.changeCard(card(), { attachments: ids });
    expect(await codeOf(() => planUploads(work, card().id, [picked('a.pdf'), picked('b.pdf'), picked('c.pdf')], '', 'en'))).toBe('attachment_limit');
    expect(planUploads(work, card().id, [picked('a.pdf'), picked('b.pdf')], '', 'en')).toHaveLength(2);
    work.state = 'syncing';
    expect(await codeOf(() => planUploads(work, card().id, [picked('a.pdf')], '', 'en'))).toBe('cloud_unverified');
    work.state = 'synced';
    work.data.connection = null;
    expect(await codeOf(() => planUploads(work, card().id, [picked('a.pdf')], '', 'en'))).toBe('card_file_unavailable');
  });
});

describe('changeAttachments', () => {
  function attached() {
    const made = cloudWork();
    const pdf = asset(made.work, 1, 'Attachments/doc.pdf');
    const image = asset(made.work, 2, 'Attachments/pic.webp');
    made.work.changeCard(made.card(), { attachments: [pdf.id] });
    return { ...made, pdf, image };
  }

  test('add appends, cover moves an image to the front, detach removes', async () => {
    const { work, card, pdf, image } = attached();
    await changeAttachments(work, attachPoint(work, card()), { kind: 'add', file: image });
    expect(card().data.attachments).toEqual([pdf.id, image.id]);
    expect(cardCover(work, card())?.id).toBe(image.id);
    await changeAttachments(work, attachPoint(work, card()), { kind: 'cover', file: image });
    expect(card().data.attachments).toEqual([image.id, pdf.id]);
    await changeAttachments(work, attachPoint(work, card()), { kind: 'detach', file: pdf });
    expect(card().data.attachments).toEqual([image.id]);
    const sent = work.data.queue.slice(1).map((entry) => (entry.change as { patch?: Record<string, unknown> }).patch?.attachments);
    expect(sent).toEqual([[pdf.id, image.id], [image.id, pdf.id], [image.id]]);
  });

  test.each([
    ['the 33rd file', 'attachment_limit'],
    ['a file attached already', 'already_exists'],
    ['a file changed since it was shown', 'attachment_changed'],
    ['a file while another is missing', 'invalid_reference'],
    ['a PDF as cover', 'unsupported'],
    ['detaching a file not on the card', 'stale_edit'],
    ['a point from before an access change', 'audience_changed'],
    ['a point from before the card changed', 'stale_edit'],
    ['a project that is offline', 'read_only'],
  ])('%s: %s', async (name, expected) => {
    const { work, card, pdf, image } = attached();
    let change: Parameters<typeof changeAttachments>[2] = { kind: 'add', file: image };
    let point = attachPoint(work, card());
    switch (name) {
      case 'the 33rd file': {
        const ids = Array.from({ length: 32 }, (_, n) => asset(work, n + 10, `f${n}.pdf`).id);
        work.changeCard(card(), { attachments: ids });
        point = attachPoint(work, card());
        break;
      }
      case 'a file attached already':
        change = { kind: 'add', file: pdf };
        break;
      case 'a file changed since it was shown':
        (work.data.assets as Record<string, Record<string, unknown>>)[image.id]!.version = 2;
        break;
      case 'a file while another is missing':
        (work.data.assets as Record<string, Record<string, unknown>>)[pdf.id]!.deleted = true;
        break;
      case 'a PDF as cover':
        change = { kind: 'cover', file: pdf };
        break;
      case 'detaching a file not on the card':
        change = { kind: 'detach', file: image };
        break;
      case 'a point from before an access change':
        work.accessVersion++;
        break;
      case 'a point from before the card changed':
        work.changeCard(card(), { attachments: [] });
        break;
      case 'a project that is offline':
        work.state = 'offline';
        break;
    }
    expect(await codeOf(() => changeAttachments(work, point, change))).toBe(expected);
  });

  test('clearMissing takes exactly the missing ids of a synced project', async () => {
    const { work, card, pdf, image } = attached();
    work.changeCard(card(), { attachments: [pdf.id, image.id] });
    (work.data.assets as Record<string, Record<string, unknown>>)[pdf.id]!.deleted = true;
    expect(cardFiles(work, card())).toMatchObject({ missing: [pdf.id], files: [{ id: image.id }] });
    expect(await codeOf(() => changeAttachments(work, attachPoint(work, card()), { kind: 'clearMissing', ids: [pdf.id, image.id] }))).toBe('stale_edit');
    await changeAttachments(work, attachPoint(work, card()), { kind: 'clearMissing', ids: [pdf.id] });
    expect(card().data.attachments).toEqual([image.id]);
  });
});

describe('uploadAndAttach', () => {
  const options = (round: () => Promise<void>, progress: number[] = []) => ({ wanted: () => true, progress: (n: number) => progress.push(n), round });

  test('two same-named files become two assets, then one change appends both', async () => {
    const { work, db, card } = cloudWork();
    const plans = planUploads(work, card().id, [picked('a.png'), picked('a.png')], '', 'en');
    const progress: number[] = [];
    const rounds: string[] = [];
    const ids = await uploadAndAttach(work, attachPoint(work, card()), plans, options(serviceRound(work, {}, rounds), progress));
    expect(plans.map((plan) => plan.path)).toEqual(['Attachments/a.webp', 'Attachments/a 2.webp']);
    expect(progress).toEqual([1, 2]);
    expect(rounds).toEqual(['Attachments/a.webp', 'Attachments/a 2.webp']);
    expect(card().data.attachments).toEqual(ids);
    const changes = work.data.queue.filter((entry) => entry.change.kind === 'task');
    expect(changes).toHaveLength(1);
    expect(await db.get(`${work.prefix}file:${ids[0]}`)).toBe(btoa('\x07\x07\x07\x07'));
  });

  test('a folder-backed project writes the file and queues its upload with the digest of the bytes', async () => {
    const { work, card } = cloudWork();
    const written: [string, string][] = [];
    const folder = { addMedia: async (path: string, data: string) => void written.push([path, data]) };
    const host = withFolder(work, folder);
    const plans = planUploads(host, card().id, [picked('a.png', 3, new Uint8Array([1, 2, 3]))], '', 'en');
    const seen: unknown[] = [];
    await uploadAndAttach(host, attachPoint(host, card()), plans, options(async () => {
      seen.push(...work.data.uploads.map(({ path, digest, cardFile }) => ({ path, digest, cardFile })));
      await serviceRound(work)();
    }));
    expect(written).toEqual([['Attachments/a.png', 'AQID']]);
    expect(seen).toEqual([{ path: 'Attachments/a.png', digest: '039058c6f2c0cb492c533b0a4d14ef77cc0f78abccced5287d84a1a2011cfb81', cardFile: true }]);
  });

  test('a failure keeps the files uploaded before it and changes nothing on the card', async () => {
    const { work, db, card } = cloudWork();
    const plans = planUploads(work, card().id, [picked('a.pdf'), picked('b.pdf')], '', 'en');
    expect(await codeOf(() => uploadAndAttach(work, attachPoint(work, card()), plans, options(serviceRound(work, { 'Attachments/b.pdf': 'quota' }))))).toBe('quota');
    expect(card().data.attachments).toBeUndefined();
    const assets = Object.values(work.data.assets as Record<string, { path: string }>).map((a) => a.path);
    expect(assets).toEqual(['Attachments/a.pdf']);
    // The quota stops the card's own upload: it leaves the queue and its body the cache.
    expect(work.data.uploads).toEqual([]);
    await work.flush();
    expect(work.files.map((entry) => entry.path)).toEqual(['Attachments/a.pdf']);
    expect((await db.keys(`${work.prefix}file:`)).length).toBe(1);
  });

  test('the next file is read while one goes up; one whose size changed fails at its turn, after those before it became assets', async () => {
    const { work, card } = cloudWork();
    const seen: string[] = [];
    const file = (name: string, size: number, held = size): PickedFile => ({ name, size, bytes: async () => (seen.push(`read ${name}`), new Uint8Array(held).fill(7)) });
    const plans = planUploads(work, card().id, [file('a.pdf', 4), file('b.pdf', 4), file('c.pdf', 4, 5)], '', 'en');
    const round = serviceRound(work);
    const failure = await codeOf(() =>
      uploadAndAttach(work, attachPoint(work, card()), plans, options(async () => {
        seen.push(`round ${work.data.uploads.map((upload) => upload.path).join()}`);
        await round();
      })),
    );
    expect(failure).toBe('attachment_changed');
    expect(seen).toEqual(['read a.pdf', 'read b.pdf', 'round Attachments/a.pdf', 'read c.pdf', 'round Attachments/b.pdf']);
    expect(Object.values(work.data.assets as Record<string, { path: string }>).map((a) => a.path)).toEqual(['Attachments/a.pdf', 'Attachments/b.pdf']);
    expect(card().data.attachments).toBeUndefined();
  });

  test('an upload that is no asset after two rounds is upload_pending; a bad size attachment_changed', async () => {
    const { work, card } = cloudWork();
    const plans = planUploads(work, card().id, [picked('a.pdf')], '', 'en');
    let rounds = 0;
    expect(await codeOf(() => uploadAndAttach(work, attachPoint(work, card()), plans, options(async () => void rounds++)))).toBe('upload_pending');
    expect(rounds).toBe(2);
    const short = planUploads(work, card().id, [{ name: 'c.pdf', size: 5, bytes: async () => new Uint8Array(4) }], '', 'en');
    expect(await codeOf(() => uploadAndAttach(work, attachPoint(work, card()), short, options(serviceRound(work))))).toBe('attachment_changed');
  });
});
