// The agent clients the dialogs offer, with their set-up guides.
import type { McpClient } from '../../agents/types';

export const GUIDES: Partial<Record<McpClient, string>> = {
  codex: 'https://developers.openai.com/codex/mcp',
  claude: 'https://modelcontextprotocol.io/docs/develop/connect-local-servers',
  cursor: 'https://docs.cursor.com/context/model-context-protocol',
};

/** The clients offered for a link: a cloud link has no desktop-only client. */
export function clientsFor(http: boolean): McpClient[] {
  return http ? ['codex', 'cursor', 'other'] : ['codex', 'claude', 'cursor', 'other'];
}

export function clientName(client: McpClient, http: boolean): string {
  return client === 'codex' && http ? 'client.codexHttp' : `client.${client}`;
}
