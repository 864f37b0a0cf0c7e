import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../shell/host/errors';
import { codeOf } from '../workspace/testing/project';
import type { LinkEvent } from './bridge';
import { acceptableLink, HttpMcp, type McpRest } from './http';

const ID = '1a2b3c4d-0000-4000-8000-000000000000';
const BEARER = 'A-b_'.repeat(10) + 'xyz';

describe('the cloud link’s answer', () => {
  test.each([
    [`https://cloud.example/v1/mcp/${ID}`, BEARER, true],
    [`http://127.0.0.1:8443/v1/mcp/${ID}`, BEARER, true],
    [`http://localhost/v1/mcp/${ID}`, BEARER, true],
    [`http://cloud.example/v1/mcp/${ID}`, BEARER, false],
    [`https://cloud.example/v1/mcp/${ID}/`, BEARER, false],
    [`https://cloud.example/v1/mcp/${ID}?a=1`, BEARER, false],
    [`https://cloud.example/v1/mcp/${ID}#x`, BEARER, false],
    [`https://user:pw@cloud.example/v1/mcp/${ID}`, BEARER, false],
    [`https://cloud.example/v1/mcp/other`, BEARER, false],
    [`https://cloud.example/v1/mcp/${ID}`, BEARER.slice(1), false],
    [`https://cloud.example/v1/mcp/${ID}`, BEARER + 'a', false],
    [`https://cloud.example/v1/mcp/${ID}`, BEARER.slice(1) + '=', false],
    [`https://cloud.example/v1/mcp/${ID}`, BEARER.slice(1) + '+', false],
  ])('%s with a %i-character bearer: %s', (url, bearer, ok) => {
    expect(acceptableLink(ID, url, bearer)).toBe(ok);
  });
});

/** A scripted REST client: each poll waits for the test to answer it. */
function rest() {
  const calls: { method: string; path: string; body?: unknown }[] = [];
  const polls: { resolve: (value: unknown) => void; reject: (e: unknown) => void; ids: unknown }[] = [];
  let openAnswer: unknown = { url: `https://cloud.example/v1/mcp/${ID}`, bearer: BEARER };
  const api: McpRest = {
    post(path, body, signal) {
      calls.push({ method: 'POST', path, body });
      if (path.endsWith('/mcp')) return Promise.resolve(openAnswer);
      if (path.endsWith('/poll'))
        return new Promise((resolve, reject) => {
          polls.push({ resolve, reject, ids: body });
          signal?.addEventListener('abort', () => reject(new Error('aborted')));
        });
      return Promise.resolve(true);
    },
    remove(path) {
      calls.push({ method: 'DELETE', path });
      return Promise.resolve(true);
    },
  };
  return { api, calls, polls, answer: (value: unknown) => (openAnswer = value) };
}

const tick = () => new Promise((resolve) => setTimeout(resolve, 0));

describe('HttpMcp', () => {
  test('an answer that may not be shown deletes the link and fails', async () => {
    const r = rest();
    r.answer({ url: `http://cloud.example/v1/mcp/${ID}`, bearer: BEARER });
    const http = new HttpMcp(r.api, 'p1', 's1');
    expect(await codeOf(() => http.open(ID, 15, () => {}))).toBe('mcp_unavailable');
    expect(r.calls.map((c) => `${c.method} ${c.path}`)).toEqual(['POST /projects/p1/mcp', `DELETE /projects/p1/mcp/${ID}`]);
    expect(http.polling).toBeNull();
  });

  test('polling delivers messages in order, a closed event ends its link and drops its later messages, the last stop ends polling', async () => {
    const r = rest();
    const http = new HttpMcp(r.api, 'p1', 's1');
    const events: LinkEvent[] = [];
    const config = await http.open(ID, 60, (event) => events.push(event));
    expect(config).toEqual({ url: `https://cloud.example/v1/mcp/${ID}`, headers: { Authorization: `Bearer ${BEARER}` } });
    expect(r.calls[0]!.body).toEqual({ id: ID, minutes: 60, session: 's1' });
    await tick();
    expect(r.polls[0]!.ids).toEqual([ID]);
    const call = { id: 'c1', method: 'quillfen_status', params: {} };
    r.polls[0]!.resolve({ events: [{ link: 'unknown', messages: [call] }, { link: ID, messages: [call, { cancel: 'c1' }] }] });
    await tick();
    expect(events).toEqual([call, { cancel: 'c1' }]);
    expect(await http.control(ID, { kind: 'probe' })).toBe(true);
    r.polls[1]!.resolve({ events: [{ link: ID, closed: true }, { link: ID, messages: [call] }] });
    await tick();
    expect(events.slice(2)).toEqual([{ closed: true }]);
    // The executor did not stop the link itself: the cloud side's close sends the stop.
    expect(http.links.size).toBe(0);
    expect(http.polling).toBeNull();
    expect(r.calls.filter((c) => c.method === 'DELETE')).toHaveLength(1);
    expect(await http.control(ID, { kind: 'probe' })).toBe(false);
    await http.open(ID, 15, () => {});
    await tick();
    expect(r.polls).toHaveLength(3);
  });

  test('a failed poll closes every link; a stop the service no longer knows answers false', async () => {
    const r = rest();
    const http = new HttpMcp(r.api, 'p1', 's1');
    const closed: string[] = [];
    const second = '2a2b3c4d-0000-4000-8000-000000000000';
    await http.open(ID, 60, (event) => 'closed' in event && closed.push(ID));
    r.answer({ url: `https://cloud.example/v1/mcp/${second}`, bearer: BEARER });
    await http.open(second, 60, (event) => 'closed' in event && closed.push(second));
    await tick();
    r.polls[0]!.reject(new QuillfenError('offline'));
    await tick();
    expect(closed.sort()).toEqual([ID, second].sort());
    expect(http.polling).toBeNull();
    const gone = new HttpMcp({ ...r.api, remove: () => Promise.reject(new QuillfenError('not_found', 404)) }, 'p1', 's1');
    r.answer({ url: `https://cloud.example/v1/mcp/${ID}`, bearer: BEARER });
    await gone.open(ID, 15, () => {});
    expect(await gone.control(ID, { kind: 'stop' })).toBe(false);
  });
});
