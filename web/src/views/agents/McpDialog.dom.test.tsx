// @vitest-environment jsdom
import { act } from 'react';
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from 'vitest';
import type { McpAuditEntry, McpLink, McpPage } from '../../agents/types';
import { dictionary } from '../../shell/i18n/dictionary';
import { translator } from '../../shell/i18n/translator';
import { render, type Rendered } from '../../shell/testing/render';
import { RoomContext, type RoomContextValue } from '../room/context';
import { roomText } from '../room/messages';
import McpDialog from './McpDialog';

// Every text the dialog shows as an agent's or a page's goes through `Shown`: counting its
// drawings per text tells which parts of the dialog were drawn again.
const drawn = vi.hoisted(() => new Map<string, number>());
vi.mock('./shown', async (actual) => {
  const { Shown } = await actual<typeof import('./shown')>();
  return {
    Shown: (props: Parameters<typeof Shown>[0]) => {
      drawn.set(props.text, (drawn.get(props.text) ?? 0) + 1);
      return Shown(props);
    },
  };
});

beforeAll(() => {
  // jsdom has no modal dialogs.
  HTMLDialogElement.prototype.showModal ??= function (this: HTMLDialogElement) {
    this.open = true;
  };
  HTMLDialogElement.prototype.close ??= function (this: HTMLDialogElement) {
    this.open = false;
  };
});

// Frames come only when the test says so.
let frames: FrameRequestCallback[] = [];
beforeEach(() => {
  frames = [];
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => frames.push(callback));
  vi.stubGlobal('cancelAnimationFrame', (id: number) => {
    frames[id - 1] = () => {};
  });
});

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  drawn.clear();
  vi.unstubAllGlobals();
});

const frame = () =>
  act(() => {
    const due = frames;
    frames = [];
    for (const callback of due) callback(performance.now());
  });

const PAGES = 50;
const path = (k: number) => `Notes/page ${k}.md`;

/** A read link over Notes/ and an executor that changes the way an agent's answered call does. */
function setup() {
  const records: Record<string, McpPage['page']> = {};
  const pages = new Map<string, McpPage>();
  for (let k = 0; k < PAGES; k++) {
    const page = { id: `p${k}`, path: path(k), shared: false, version: 1 } as unknown as McpPage['page'];
    records[page.id] = page;
    pages.set(page.path, { page, path: page.path, id: page.id, fileId: undefined, shared: false, write: false });
  }
  const link = {
    id: 'l1',
    config: { command: '/usr/bin/quillfen', args: ['--mcp'], env: { QUILLFEN_MCP: 'key' } },
    plan: { name: 'Helper', minutes: 60, rules: [{ path: 'Notes', kind: 'folder', write: false }], pages, mode: 'read', binding: 'b', cloud: false, writesCloud: false },
    expires: Date.now() + 3_600_000,
    client: 'codex',
  } as unknown as McpLink;
  const listeners = new Set<() => void>();
  const w = { data: { pages: records, name: 'Project' }, folders: ['Notes'], pages: Object.values(records) };
  const mcp = {
    links: new Map([[link.id, link]]),
    reviews: new Map(),
    log: [] as McpAuditEntry[],
    error: null,
    version: 0,
    w,
    s: { desktop: true },
    load: async () => {},
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    changed() {
      this.version++;
      for (const listener of listeners) listener();
    },
  };
  let at = Date.UTC(2026, 0, 2, 9, 0);
  const call = () => {
    at += 60_000;
    link.lastContact = at;
    mcp.log = [{ at, name: link.plan.name, action: 'read' as const, result: 'ok' as const }, ...mcp.log].slice(0, 100);
    mcp.changed();
  };
  const c = { w, t: roomText('en', translator(dictionary, 'en')), locale: 'en', mcp, show: vi.fn() } as unknown as RoomContextValue;
  view = render(
    <RoomContext.Provider value={c}>
      <McpDialog popup={{ type: 'mcp' }} close={() => {}} />
    </RoomContext.Provider>,
  );
  return { link, mcp, records, call, at: () => at };
}

const text = (selector: string) => document.querySelector(selector)?.textContent ?? null;
const click = (selector: string) => act(() => document.querySelector<HTMLElement>(selector)!.click());
const time = (at: number) => new Date(at).toLocaleString('en', { dateStyle: 'short', timeStyle: 'short' });
const plansDrawn = () => Math.max(...Array.from({ length: PAGES }, (_, k) => drawn.get(path(k)) ?? 0));

describe('the details of a link while an agent calls', () => {
  test.each([1, 2, 30])('%i answered calls in one frame draw the dialog once, the plan not again', (calls) => {
    const { call, at } = setup();
    click('.mcp-link');
    expect(plansDrawn()).toBe(1);
    expect(text('.mcp-details p')).toBe('Waiting for the first client request');
    for (let k = 0; k < calls; k++) call();
    // Nothing is drawn before the frame.
    expect(text('.mcp-details p')).toBe('Waiting for the first client request');
    expect(frames).toHaveLength(1);
    frame();
    expect(text('.mcp-details p')).toBe(`Last request: ${time(at())}`);
    expect(frames).toHaveLength(0);
    expect(plansDrawn()).toBe(1);
  });

  test('a page the link created joins its plan at the next frame', () => {
    const { link, records, call } = setup();
    click('.mcp-link');
    const page = { id: 'new', path: 'Notes/made.md', shared: false, version: 1 } as unknown as McpPage['page'];
    records[page.id] = page;
    link.plan.pages.set(page.path, { page, path: page.path, id: page.id, fileId: undefined, shared: false, write: true });
    call();
    frame();
    expect(document.querySelector('.mcp-plan-pages [data-path="Notes/made.md"]')).not.toBeNull();
    expect(text('.mcp-plan-head')).toBe(`Read only · Files: ${PAGES + 1}`);
  });

  test('a link that ended takes the dialog back to the list at the next frame', () => {
    const { link, mcp } = setup();
    click('.mcp-link');
    mcp.links.delete(link.id);
    mcp.changed();
    frame();
    expect(document.querySelector('.mcp-details')).toBeNull();
    expect(document.querySelector('.mcp-list')).not.toBeNull();
  });
});

describe('the activity while an agent calls', () => {
  test.each([1, 5])('%i new entries a frame draw only the new rows', (calls) => {
    const { call, at } = setup();
    for (let k = 0; k < 3; k++) call();
    frame();
    act(() => [...document.querySelectorAll<HTMLButtonElement>('.mcp-list button')].find((el) => el.textContent === 'Connection activity')!.click());
    expect(document.querySelectorAll('.mcp-entry')).toHaveLength(3);
    const before = drawn.get('Helper')!;
    for (let k = 0; k < calls; k++) call();
    frame();
    const rows = [...document.querySelectorAll('.mcp-entry-time')].map((el) => el.textContent);
    expect(rows).toHaveLength(3 + calls);
    expect(rows[0]).toBe(time(at()));
    expect(drawn.get('Helper')! - before).toBe(calls);
  });
});
