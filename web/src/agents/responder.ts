// Testing programs only: a stand-in for the agent executor behind a link. It answers each method
// from the test's table (a value, after an optional delay, or silence) and records every link
// event and reply, so end-to-end tests can drive the native host and the bridge from the page.
import { McpBridge, type LinkEvent, type McpClientConfig, type McpControl } from './bridge';

export type ResponderRule = { value: unknown; delay?: number } | { silent: true };
/** Rules by method name; "*" answers any method without a rule of its own. */
export type ResponderTable = Record<string, ResponderRule>;

interface Link {
  table: ResponderTable;
  events: LinkEvent[];
  replies: { request: string; taken: boolean }[];
}

export interface LinkResponder {
  open(minutes: number, table: ResponderTable): Promise<{ id: string; config: McpClientConfig }>;
  setTable(id: string, table: ResponderTable): void;
  events(id: string): LinkEvent[];
  replies(id: string): { request: string; taken: boolean }[];
  control(id: string, command: McpControl): Promise<boolean>;
}

declare global {
  interface Window {
    __quillfenLinks?: LinkResponder;
  }
}

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

export function linkResponder(bridge = McpBridge): LinkResponder {
  const links = new Map<string, Link>();
  const known = (id: string): Link => {
    const link = links.get(id);
    if (!link) throw new Error('unknown_link');
    return link;
  };
  const answer = async (id: string, link: Link, request: string, method: string) => {
    const rule = link.table[method] ?? link.table['*'];
    if (!rule || 'silent' in rule) return;
    if (rule.delay) await sleep(rule.delay);
    const taken = await bridge.control(id, { kind: 'reply', request, response: rule.value });
    link.replies.push({ request, taken });
  };
  return {
    async open(minutes, table) {
      const id = crypto.randomUUID();
      const link: Link = { table, events: [], replies: [] };
      links.set(id, link);
      try {
        const config = await bridge.open(id, minutes, (event) => {
          link.events.push(event);
          if ('method' in event) void answer(id, link, event.id, event.method);
        });
        return { id, config };
      } catch (e) {
        links.delete(id);
        throw e;
      }
    },
    setTable(id, table) {
      known(id).table = table;
    },
    events: (id) => known(id).events,
    replies: (id) => known(id).replies,
    control: (id, command) => bridge.control(id, command),
  };
}

export function installLinkResponder(): void {
  window.__quillfenLinks = linkResponder();
}
