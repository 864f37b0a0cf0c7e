import { describe, expect, it } from 'vitest';
import type { AgentBridge, LinkEvent, McpControl } from './bridge';
import { linkResponder } from './responder';

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

// A host stand-in: keeps each link's event handler and records control messages.
function fakeBridge() {
  const handlers = new Map<string, (event: LinkEvent) => void>();
  const controls: { id: string; command: McpControl }[] = [];
  const bridge: AgentBridge = {
    open: async (id, _minutes, onEvent) => {
      handlers.set(id, onEvent);
      return { args: ['--mcp'], command: '/q', env: { QUILLFEN_MCP: 'x' } };
    },
    control: async (id, command) => {
      controls.push({ id, command });
      return true;
    },
  };
  return { bridge, handlers, controls };
}

describe('linkResponder', () => {
  it('answers from the table: a value, a value after a delay, the fallback, or silence', async () => {
    const { bridge, handlers, controls } = fakeBridge();
    const responder = linkResponder(bridge);
    const { id } = await responder.open(15, {
      quillfen_list: { value: { paths: [] } },
      quillfen_read: { value: { text: 'a' }, delay: 50 },
      quillfen_status: { silent: true },
      '*': { value: { error: 'unavailable' } },
    });
    const send = handlers.get(id)!;
    send({ id: 'c1', method: 'quillfen_list', params: {} });
    send({ id: 'c2', method: 'quillfen_read', params: { path: 'a.md' } });
    send({ id: 'c3', method: 'quillfen_status', params: {} });
    send({ id: 'c4', method: 'quillfen_search', params: {} });
    send({ cancel: 'c3' });
    await sleep(10);
    expect(controls.map((c) => c.command)).toEqual([
      { kind: 'reply', request: 'c1', response: { paths: [] } },
      { kind: 'reply', request: 'c4', response: { error: 'unavailable' } },
    ]);
    await sleep(150);
    expect(controls[2]?.command).toEqual({ kind: 'reply', request: 'c2', response: { text: 'a' } });
    expect(responder.events(id)).toHaveLength(5);
    expect(responder.replies(id).map((r) => r.request)).toEqual(['c1', 'c4', 'c2']);
  });

  it('forgets a link the host refused', async () => {
    const { bridge } = fakeBridge();
    bridge.open = async () => {
      throw new Error('mcp_unavailable');
    };
    const responder = linkResponder(bridge);
    await expect(responder.open(30, {})).rejects.toThrow('mcp_unavailable');
  });
});
