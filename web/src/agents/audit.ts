// The agent audit log of one project on this device: what links did, never a path, text,
// search term or key. Entries read back from the cache are checked member by member.
import { z } from 'zod';
import { ACTIONS, RESULTS, type McpAuditEntry } from './types';
import { isLinkName } from './text';

z.config({ jitless: true });

export const LOG_LIMIT = 100;

const entry = z.object({
  at: z.number().int().min(0),
  name: z.string().refine(isLinkName),
  action: z.enum(ACTIONS),
  result: z.enum(RESULTS),
});

/** The stored log, or a failure for anything else than a list of at most 100 valid entries. */
export function parseLog(text: string | null): McpAuditEntry[] {
  if (text === null) return [];
  const parsed = z.array(entry).max(LOG_LIMIT).parse(JSON.parse(text));
  return parsed.map(({ at, name, action, result }) => ({ at, name, action, result }));
}
