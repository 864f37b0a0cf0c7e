// The agent dialogs' slots in the window; their code loads on first use.
import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const agentEntries: Entries = {
  popups: {
    agents: lazy(() => import('./ConnectAgentsDialog')),
    mcp: lazy(() => import('./McpDialog')),
  },
};
