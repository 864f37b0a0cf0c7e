// The desktop bridge to the agent host: opens a link with a channel for its events and sends the
// link's control messages.
import { Channel } from '../desktop/core';
import { invokeCommand } from '../shell/host/command';

/** The launch description an agent's MCP client starts the bridge with. */
export interface McpClientConfig {
  args: string[];
  command: string;
  env: { QUILLFEN_MCP: string };
}

/** The launch description of a cloud link: its endpoint and the link's bearer header. */
export interface CloudClientConfig {
  url: string;
  headers: { Authorization: string };
}

/** A message of the agent host on a link's channel. */
export type LinkEvent =
  | { id: string; method: string; params: Record<string, unknown> }
  | { cancel: string }
  | { closed: true };

/** Either kind of link. */
export type AnyBridge = AgentBridge<McpClientConfig> | AgentBridge<CloudClientConfig>;

export type McpControl =
  | { kind: 'stop' }
  | { kind: 'probe' }
  | { kind: 'pending'; request: string }
  | { kind: 'reply'; request: string; response: unknown };

export interface AgentBridge<C extends McpClientConfig | CloudClientConfig = McpClientConfig> {
  open(id: string, minutes: number, onEvent: (event: LinkEvent) => void): Promise<C>;
  control(id: string, command: McpControl): Promise<boolean>;
}

export const McpBridge: AgentBridge = {
  async open(id, minutes, onEvent) {
    const events = new Channel<LinkEvent>((event) => {
      onEvent(event);
      // A link's channel ends with its closed event; a cancel racing it concerns a call that
      // the link's end has already withdrawn.
      if ('closed' in event) events.close();
    });
    try {
      return await invokeCommand<McpClientConfig>('mcp_open', { id, minutes, events });
    } catch (e) {
      events.close();
      throw e;
    }
  },
  control(id, command) {
    return invokeCommand<boolean>('mcp_control', { id, command });
  },
};
