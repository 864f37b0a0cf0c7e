// The records of agent links: plans, links, calls, versions, proposals, reviews and the audit
// log, shared by the executor, its tools and the dialogs.
import type { PageDoc } from '../workspace/document/pagedoc';
import type { PageRecord } from '../workspace/records/records';
import type { CloudClientConfig, McpClientConfig } from './bridge';
export type { CloudClientConfig } from './bridge';
import type { AgentRequest } from './calls';
import type { CallWindow } from './limits';

export type McpMode = 'read' | 'review' | 'auto';
export type McpMinutes = 15 | 60 | 240 | 480;
export const DURATIONS: readonly McpMinutes[] = [15, 60, 240, 480];

export interface McpPlanForm {
  name: string;
  minutes: number;
  rules: { path: string; kind: 'folder' | 'file'; write: boolean }[];
  automatic: boolean;
}

export interface McpRule {
  path: string;
  kind: 'folder' | 'file';
  write: boolean;
  creates?: 'cloud' | 'local';
}

export interface McpPage {
  page: PageRecord;
  path: string;
  id: string;
  fileId: string | undefined;
  shared: boolean;
  write: boolean;
}

export interface McpAudience {
  /** Names of the members whose access has not ended. */
  members: string[];
  invited: number;
  pages: string[];
}

export interface McpPlan {
  name: string;
  minutes: McpMinutes;
  rules: McpRule[];
  pages: Map<string, McpPage>;
  mode: McpMode;
  binding: string;
  cloud: boolean;
  writesCloud: boolean;
  audience?: McpAudience;
}

export interface McpVersion {
  /**
   * Null for a page read without its document (its file's text was the page's): the page's
   * document, once made with the same text and file, takes the record over.
   */
  doc: PageDoc | null;
  revision: number;
  fileId: string | undefined;
  body: string;
  version: string;
}

/** The desktop client kinds, then the one for any other MCP client. */
export type McpClient = 'codex' | 'claude' | 'cursor' | 'other';
export const CLIENTS: readonly McpClient[] = ['codex', 'claude', 'cursor', 'other'];

export interface McpLink {
  id: string;
  config: McpClientConfig | CloudClientConfig;
  plan: McpPlan;
  expires: number;
  client: McpClient;
  versions: Map<string, McpVersion>;
  calls: Map<string, AbortController>;
  /** The calls taken in the last minute, against the link's rate limit. */
  recent: CallWindow;
  timeout: ReturnType<typeof setTimeout> | null;
  lastContact?: number;
  /**
   * The plan's entries sorted by path, for the tree and plan size they were taken from, and
   * those of them the records call valid, for the page records' state they were checked in.
   */
  listed?: {
    tree: number;
    size: number;
    entries: McpPage[];
    valid?: { pageStates: number; pages: object; entries: McpPage[] };
  };
}


export interface McpCall {
  link: McpLink;
  id: string;
  signal: AbortSignal;
  expires: number;
  accepted: boolean;
  /** Set once the write reached the document: the change goes to disk whatever follows. */
  saved: boolean;
  /** Set once the save of the write completed. */
  landed: boolean;
}

export interface McpProposal {
  entry?: McpPage;
  path: string;
  remote: string | null;
  before: string;
  after: string;
  base?: McpVersion;
  request: AgentRequest;
}

export interface McpReview extends McpProposal {
  id: string;
  link: McpLink;
  expires: number;
  decide: (accept: boolean) => void;
}

export const ACTIONS = ['open', 'revoke', 'expire', 'close', 'probe', 'status', 'list', 'search', 'read', 'create', 'append', 'replace', 'unknown'] as const;
export type McpAction = (typeof ACTIONS)[number];
export const RESULTS = ['ok', 'refused', 'cancelled', 'failed'] as const;
export type McpResult = (typeof RESULTS)[number];

export interface McpAuditEntry {
  at: number;
  name: string;
  action: McpAction;
  result: McpResult;
}
