import { parse } from 'smol-toml';
import { describe, expect, test } from 'vitest';
import { clientConfigText } from './config';

const desktop = {
  id: '1a2b3c4d-0000-4000-8000-000000000000',
  config: { args: ['--mcp'], command: '/opt/Quill fen/quillfen', env: { QUILLFEN_MCP: 'eyJwb3J0Ijo0MzIxfQ' } },
};
const cloud = {
  id: '1a2b3c4d-0000-4000-8000-000000000000',
  config: { url: 'https://cloud.example/v1/mcp/1a2b3c4d-0000-4000-8000-000000000000', headers: { Authorization: 'Bearer ' + 'a'.repeat(43) } },
};

describe('clientConfigText', () => {
  test('a desktop link for JSON clients: the server entry in the configuration order', () => {
    expect(clientConfigText(desktop, 'claude')).toBe(`{
  "mcpServers": {
    "quillfen-1a2b3c4d": {
      "args": [
        "--mcp"
      ],
      "command": "/opt/Quill fen/quillfen",
      "env": {
        "QUILLFEN_MCP": "eyJwb3J0Ijo0MzIxfQ"
      }
    }
  }
}`);
    expect(clientConfigText(cloud, 'cursor')).toBe(JSON.stringify({ mcpServers: { 'quillfen-1a2b3c4d': cloud.config } }, null, 2));
  });

  test('codex tables for a desktop link allow a reviewed edit more than the client’s 60 s', () => {
    expect(clientConfigText(desktop, 'codex')).toBe(
      ['[mcp_servers.quillfen-1a2b3c4d]', 'command = "/opt/Quill fen/quillfen"', 'args = ["--mcp"]', 'tool_timeout_sec = 120', '', '[mcp_servers.quillfen-1a2b3c4d.env]', 'QUILLFEN_MCP = "eyJwb3J0Ijo0MzIxfQ"'].join('\n'),
    );
    expect(clientConfigText(cloud, 'codex')).toBe(
      ['[mcp_servers.quillfen-1a2b3c4d]', `url = "${cloud.config.url}"`, 'tool_timeout_sec = 120', '', '[mcp_servers.quillfen-1a2b3c4d.http_headers]', `Authorization = "${cloud.config.headers.Authorization}"`].join('\n'),
    );
  });

  test.each([
    ['a backslash', 'C:\\Program Files\\quillfen.exe'],
    ['DEL', 'bin\u007fquillfen'],
    ['quotes and non-ASCII', '/home/пользователь/"q" ✓/quillfen'],
    ['a line feed', '/tmp/a\nb'],
  ])('codex tables read back the same values with %s', (_, command) => {
    const link = { ...desktop, config: { ...desktop.config, command } };
    const text = clientConfigText(link, 'codex');
    if (command.includes('\u007f')) expect(text).toContain('\\u007F');
    if (command.includes('\\')) expect(text).toContain('C:\\\\Program Files');
    const table = (parse(text) as { mcp_servers: Record<string, { command: string; args: string[]; tool_timeout_sec: number; env: Record<string, string> }> }).mcp_servers['quillfen-1a2b3c4d']!;
    expect(table).toEqual({ command, args: ['--mcp'], tool_timeout_sec: 120, env: { QUILLFEN_MCP: 'eyJwb3J0Ijo0MzIxfQ' } });
  });
});
