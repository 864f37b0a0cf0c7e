// Transfers of inbox cards: replies are checked before use, and a lost reply is asked again
// once with the very same request, only while the session still allows it.

import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../../shell/host/errors';
import { codeOf } from '../../../workspace/testing/codes';
import { checkOrder, loadOrder, loadTargets, positionIn, sendTransfer, type TargetBoard, type TransferApi } from './transfer';

const P = '00000000-0000-4000-8000-00000000000a';
const B = '00000000-0000-4000-8000-00000000000b';
const L = '00000000-0000-4000-8000-00000000000c';
const C = '00000000-0000-4000-8000-00000000000d';
const OK = { id: C, version: 3, targetVersion: 9 };
const board: TargetBoard = { id: B, name: 'Roadmap', version: 4, lists: [{ id: L, name: 'Next' }], guests: 0 };

/** An API whose transfer answers come from `answers` in turn (an Error is thrown). */
function api(answers: unknown[], extra: Partial<TransferApi> = {}) {
  const sent: unknown[] = [];
  const fake: TransferApi = {
    inboxTargets: async () => null,
    inboxOrder: async () => null,
    transferInbox: async (_project, body) => {
      sent.push(body);
      const answer = answers.shift();
      if (answer instanceof Error) throw answer;
      return answer;
    },
    ...extra,
  };
  return { fake, sent };
}

describe('sending a transfer', () => {
  const lost = () => new QuillfenError('network');
  test.each<[string, unknown[], boolean, string, number]>([
    ['a lost reply is asked again once', [lost(), OK], true, 'passed', 2],
    ['a malformed reply is asked again once', [{ id: 'x', version: 1, targetVersion: 1 }, OK], true, 'passed', 2],
    ['two lost replies give up', [lost(), lost(), OK], true, 'network', 2],
    ['no retry once the session no longer allows it', [lost(), OK], false, 'network', 1],
    ['a refusal is not retried', [new QuillfenError('stale_edit', 409), OK], true, 'stale_edit', 1],
  ])('%s', async (_name, answers, allowed, expected, calls) => {
    const { fake, sent } = api(answers);
    const request = { id: 'r-1', card: C };
    expect(await codeOf(() => sendTransfer(fake, P, request, () => allowed))).toBe(expected);
    expect(sent).toHaveLength(calls);
    // The retry is the same request, id and all.
    for (const body of sent) expect(body).toBe(request);
  });
});

describe('the replies of the targets and the order', () => {
  const order = (lists: Record<string, string[]>, change: Record<string, unknown> = {}) => ({ board: B, version: 4, visibility: 1, lists, ...change });
  test.each<[string, unknown, string]>([
    ['the board’s own lists and "unlisted"', order({ [L]: [C], unlisted: [] }), 'passed'],
    ['a list of another board', order({ '00000000-0000-4000-8000-0000000000ff': [] }), 'invalid_response'],
    ['another board', order({}, { board: P }), 'invalid_response'],
    ['a card id that is no id', order({ [L]: ['<b>'] }), 'invalid_response'],
  ])('order: %s', async (_name, answer, expected) => {
    expect(await codeOf(() => loadOrder(api([], { inboxOrder: async () => answer }).fake, P, board))).toBe(expected);
  });

  test.each<[string, unknown, string]>([
    ['a well-formed reply', { project: { id: P, role: 3, visibility: 1 }, boards: [board], people: ['Ann'], invites: 0 }, 'passed'],
    ['another project', { project: { id: B, role: 3, visibility: 1 }, boards: [], people: [], invites: 0 }, 'invalid_response'],
    ['a board name that is no text', { project: { id: P, role: 3, visibility: 1 }, boards: [{ ...board, name: { html: 'x' } }], people: [], invites: 0 }, 'invalid_response'],
  ])('targets: %s', async (_name, answer, expected) => {
    expect(await codeOf(() => loadTargets(api([], { inboxTargets: async () => answer }).fake, P))).toBe(expected);
  });

  test('an order read at another board version or audience is stale; positions name their neighbours', () => {
    const read = order({ [L]: ['a', 'b'] }) as Parameters<typeof checkOrder>[0];
    expect(() => checkOrder(read, board, 1)).not.toThrow();
    expect(() => checkOrder(read, { ...board, version: 5 }, 1)).toThrow('stale_edit');
    expect(() => checkOrder(read, board, 2)).toThrow('stale_edit');
    expect([positionIn(['a', 'b'], 0), positionIn(['a', 'b'], 1), positionIn(['a', 'b'], 9)]).toEqual([
      { index: 0, left: null, right: 'a' },
      { index: 1, left: 'a', right: 'b' },
      { index: 2, left: 'b', right: null },
    ]);
  });
});
