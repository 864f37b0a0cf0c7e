// Failures of agent calls: an agent sees only its own codes, every other failure as
// `unavailable`.
import { QuillfenError, errorCode } from '../shell/host/errors';

/** The only codes an agent ever sees. */
export const AGENT_CODES = [
  'invalid_arguments',
  'invalid_search',
  'unavailable',
  'stale_version',
  'not_unique',
  'no_change',
  'protected_block',
  'too_large',
  'path_unavailable',
  'denied',
  'refused',
  'cancelled',
  'busy',
  'indexing',
  'cloud_unverified',
  'save_failed',
] as const;
export type AgentCode = (typeof AGENT_CODES)[number];

const CODES = new Set<string>(AGENT_CODES);

export function agentFail(code: AgentCode | 'mcp_unavailable' | 'mcp_consent' | 'mcp_limit' | 'mcp_scope' | 'mcp_audit' | 'view_changed' | 'already_exists' | 'read_only'): never {
  throw new QuillfenError(code);
}

export function agentCode(e: unknown): AgentCode {
  const code = errorCode(e);
  return (CODES.has(code) ? code : 'unavailable') as AgentCode;
}
