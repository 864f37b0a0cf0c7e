import { afterEach, describe, expect, it, vi } from 'vitest';
import type { LinkEvent } from './bridge';

const invoke = vi.fn();
const callbacks = new Map<number, (message: unknown) => void>();
let nextCallback = 1;

function onDesktop(): void {
  callbacks.clear();
  vi.stubGlobal('window', {
    __QUILLFEN_INTERNALS__: {
      invoke,
      transformCallback(fn: (message: unknown) => void) {
        const id = nextCallback++;
        callbacks.set(id, fn);
        return id;
      },
      unregisterCallback(id: number) {
        callbacks.delete(id);
      },
    },
  });
}

afterEach(() => {
  vi.unstubAllGlobals();
  invoke.mockReset();
});

describe('McpBridge', () => {
  it('opens a link with a channel that passes every event on and ends with the closed event', async () => {
    onDesktop();
    const { McpBridge } = await import('./bridge');
    const config = { args: ['--mcp'], command: '/usr/bin/quillfen', env: { QUILLFEN_MCP: 'abc' } };
    invoke.mockResolvedValue(config);
    const seen: LinkEvent[] = [];
    await expect(McpBridge.open('id-1', 15, (event) => seen.push(event))).resolves.toEqual(config);
    const [cmd, args] = invoke.mock.calls[0] as [string, { id: string; minutes: number; events: { toJSON(): string } }];
    expect(cmd).toBe('mcp_open');
    expect(args.id).toBe('id-1');
    expect(args.minutes).toBe(15);
    const channel = Number(args.events.toJSON().replace('__CHANNEL__:', ''));
    const deliver = callbacks.get(channel)!;
    deliver({ id: 'c1', method: 'quillfen_list', params: {} });
    deliver({ cancel: 'c1' });
    deliver({ closed: true });
    expect(seen).toEqual([{ id: 'c1', method: 'quillfen_list', params: {} }, { cancel: 'c1' }, { closed: true }]);
    expect(callbacks.has(channel)).toBe(false);
  });

  it('gives the channel back when the host refuses the link', async () => {
    onDesktop();
    const { McpBridge } = await import('./bridge');
    invoke.mockRejectedValue('mcp_unavailable');
    await expect(McpBridge.open('id-2', 30, () => {})).rejects.toMatchObject({ code: 'mcp_unavailable' });
    expect(callbacks.size).toBe(0);
  });

  it('sends control messages and returns the answer', async () => {
    onDesktop();
    const { McpBridge } = await import('./bridge');
    invoke.mockResolvedValue(true);
    await expect(McpBridge.control('id-3', { kind: 'reply', request: 'c1', response: { ok: 1 } })).resolves.toBe(true);
    expect(invoke).toHaveBeenCalledWith('mcp_control', {
      id: 'id-3',
      command: { kind: 'reply', request: 'c1', response: { ok: 1 } },
    });
  });
});
