import { describe, expect, test } from 'vitest';
import { codeOf } from '../../../workspace/testing/project';
import { cardDraft } from '../../../cloud/sync/carddraft';
import { DRAFT_BYTES, DRAFT_FORMAT, parseCardDraft, readCardDraft } from './read';

const ID = '6f1c2a4e-8b3d-4c5e-9f60-7a8b9c0d1e2f';
const ITEM = '0a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d';
const LIST = '1a1b2c3d-4e5f-4a6b-8c7d-8e9f0a1b2c3d';

function draft(data: Record<string, unknown> = {}, extra: Record<string, unknown> = {}) {
  return {
    format: DRAFT_FORMAT,
    card: { id: ID, data: { status: 'doing', priority: 'high', due: '2027-02-03', title: 'Call the printer', ...data } },
    changes: [
      { id: ITEM, kind: 'task', patch: { title: 'x' } },
      { id: LIST, kind: 'comment', text: 'later' },
    ],
    ...extra,
  };
}

const bytes = (text: string) => new TextEncoder().encode(text);
const json = (value: unknown) => bytes(`${JSON.stringify(value, null, 2)}\n`);

describe('readCardDraft', () => {
  test('a draft gives its title, content without inbox marks or attachments, and counts', () => {
    const read = parseCardDraft(
      json(
        draft({
          inboxAt: 1_700_000_000_000,
          attachments: [ITEM],
          description: 'Ask for proofs',
          checklists: [{ id: LIST, name: 'Steps', items: [{ id: ITEM, text: 'Phone', checked: true }] }],
        }),
      ),
    );
    expect(read).toEqual({
      title: 'Call the printer',
      private: true,
      content: { status: 'doing', priority: 'high', due: '2027-02-03', description: 'Ask for proofs', checklists: [{ id: LIST, name: 'Steps', items: [{ id: ITEM, text: 'Phone', checked: true }] }] },
      attachments: 1,
      comments: 1,
    });
  });

  test.each([
    ['a byte order mark', () => new Uint8Array([0xef, 0xbb, 0xbf, ...json(draft())]), 'passed'],
    ['a lone 0xC3', () => { const text = json(draft({ title: 'Caf_' })); text[text.indexOf(0x5f)] = 0xc3; return text; }, 'invalid_card_draft'],
    ['not JSON', () => bytes('{"format":'), 'invalid_card_draft'],
    ['nesting deeper than the parser goes', () => bytes(`${'['.repeat(200_000)}${']'.repeat(200_000)}`), 'invalid_card_draft'],
    ['another format', () => json({ ...draft(), format: 'quillfen-card-draft-2' }), 'invalid_card_draft'],
    ['a member the format does not have', () => json(draft({}, { note: 1 })), 'invalid_card_draft'],
    ['an unknown card field', () => json(draft({ 'field:x': 1 })), 'invalid_card_draft'],
    ['__proto__ in the card data', () => bytes(JSON.stringify(draft()).replace('"status"', '"__proto__":{"x":1},"status"')), 'invalid_card_draft'],
    ['a value over the card limits', () => json(draft({ title: 'x'.repeat(501) })), 'invalid_card_draft'],
    ['a change of an unknown kind', () => json({ ...draft(), changes: [{ id: ITEM, kind: 'board' }] }), 'invalid_card_draft'],
    ['a card id that is no UUID', () => json({ ...draft(), card: { id: 'x', data: draft().card.data } }), 'invalid_card_draft'],
  ])('%s', async (_, make, code) => {
    const result = codeOf(async () => parseCardDraft(make()));
    expect(await result).toBe(code);
  });

  test('a file of the limit is read; one byte more is refused before any of it is read', async () => {
    const body = JSON.stringify(draft());
    const exact = new Blob([body, ' '.repeat(DRAFT_BYTES - body.length)]);
    expect(exact.size).toBe(DRAFT_BYTES);
    expect((await readCardDraft(exact)).title).toBe('Call the printer');
    let read = false;
    const larger = { size: DRAFT_BYTES + 1, arrayBuffer: async () => ((read = true), new ArrayBuffer(0)) } as unknown as Blob;
    expect(await codeOf(() => readCardDraft(larger))).toBe('too_large');
    expect(read).toBe(false);
  });
});

describe('the draft the sync engine writes for a card deleted on the service', () => {
  test('is read back with its title, content and unsent comments', async () => {
    const card = { id: ID, page: null, block: null, version: 3, versions: {}, data: { title: 'Call the printer', status: 'doing', priority: 'high', due: null, boards: [LIST], order: 1024, [`order:${LIST}`]: 1024, assignee: null, attachments: [ITEM] } };
    const entries = [
      { id: 'e1', visibility: 1, queued: 0, change: { kind: 'task', id: ID, page: null, block: null, patch: { title: 'Call the printer' }, expected: {} }, deletedCard: { card, resolves: [] } },
      { id: 'e2', visibility: 1, queued: 0, change: { kind: 'comment', id: ITEM, task: ID, body: 'Unsent' } },
    ];
    const data = { issue: { id: 'e1', code: 'card_deleted' }, connection: { id: LIST, role: 3, visibility: 1 }, queue: entries };
    const work = { data, user: { id: 'u' }, accessVersion: 0 } as never;
    const made = cardDraft({ work, running: null, stopped: false, sync: async () => {} }, entries[0] as never);
    const read = parseCardDraft(new Uint8Array(await made.file().arrayBuffer()));
    expect(read).toMatchObject({ title: 'Call the printer', private: false, attachments: 1, comments: 1, content: { status: 'doing', priority: 'high', due: null } });
  });
});
