// The text a user pastes into an agent client's configuration for one link.
import type { McpClientConfig } from './bridge';
import type { CloudClientConfig, McpClient, McpLink } from './types';

/** A TOML basic string: the JSON string form is one, once DEL is escaped as well. */
const quote = (value: string) => JSON.stringify(value).replace(/\u007f/g, '\\u007F');

export function serverName(link: Pick<McpLink, 'id'>): string {
  return `quillfen-${link.id.slice(0, 8)}`;
}

export function clientConfigText(link: Pick<McpLink, 'id' | 'config'>, client: McpClient): string {
  const name = serverName(link);
  const config = link.config;
  if (client !== 'codex') {
    const ordered =
      'env' in config
        ? { args: config.args, command: config.command, env: config.env }
        : { url: (config as CloudClientConfig).url, headers: (config as CloudClientConfig).headers };
    return JSON.stringify({ mcpServers: { [name]: ordered } }, null, 2);
  }
  if ('env' in config) {
    const desktop = config as McpClientConfig;
    // The client gives up on a call after 60 s unless told otherwise, and a change waiting for
    // review may take up to 110 s.
    return [
      `[mcp_servers.${name}]`,
      `command = ${quote(desktop.command)}`,
      `args = [${desktop.args.map(quote).join(', ')}]`,
      'tool_timeout_sec = 120',
      '',
      `[mcp_servers.${name}.env]`,
      `QUILLFEN_MCP = ${quote(desktop.env.QUILLFEN_MCP)}`,
    ].join('\n');
  }
  const cloud = config as CloudClientConfig;
  return [
    `[mcp_servers.${name}]`,
    `url = ${quote(cloud.url)}`,
    'tool_timeout_sec = 120',
    '',
    `[mcp_servers.${name}.http_headers]`,
    `Authorization = ${quote(cloud.headers.Authorization)}`,
  ].join('\n');
}
