// The commands the search box offers: each with the dictionary key of its name, its English
// synonyms, when it is available and what it does. A command whose popup, tab or panel the
// window cannot show is not available, so nothing listed is dead.

import type { PanelKind, PopupType } from '../room/registry';
import type { Tab } from '../room/work';

export interface CommandEnv {
  canEdit(): boolean;
  signedIn: boolean;
  cloudProject: boolean;
  agentRunning: boolean;
  /** The window can show a popup of this type. */
  popup(type: PopupType): boolean;
  view(kind: string): boolean;
  panel(kind: PanelKind): boolean;
  /** The open page's path and id, if a page is open. */
  page: string | null;
  pageId: string | null;
  reopenable: boolean;
  documentation: boolean;
  /** The open page shows its source. */
  sourceMode: boolean;
  /** The user may change the open page. */
  pageWritable: boolean;
  /** The open page is shown by the page view, which can find in it. */
  findable: boolean;
  /** The open page can be saved as HTML; `printable` also that this web view prints. */
  exportable: boolean;
  printable: boolean;
}

export type CommandRun =
  | { kind: 'untitled' }
  | { kind: 'popup'; type: PopupType; fields?: Record<string, unknown>; folder?: boolean }
  | { kind: 'tab'; tab: Tab }
  | { kind: 'panel'; panel: 'links' | 'history' }
  | { kind: 'source'; mode: 'canvas' | boolean }
  | { kind: 'find'; page: string }
  | { kind: 'html' | 'print'; page: string }
  | { kind: 'documentation' }
  | { kind: 'reopen' }
  /** A plugin's saved search: its query goes into the box. */
  | { kind: 'query'; query: string };

export interface Command {
  id: string;
  synonyms: readonly string[];
  available(env: CommandEnv): boolean;
  run(env: CommandEnv): CommandRun;
}

const TEXT_PAGE = /\.txt$/i;

function popup(id: string, type: PopupType, need: (env: CommandEnv) => boolean, synonyms: string[] = [], fields?: Record<string, unknown>, folder = false): Command {
  return { id, synonyms, available: (env) => need(env) && env.popup(type), run: () => ({ kind: 'popup', type, fields, folder }) };
}

function tab(id: string, tab: Tab, need: (env: CommandEnv) => boolean = () => true, synonyms: string[] = []): Command {
  return { id, synonyms, available: (env) => need(env) && env.view(tab.kind), run: () => ({ kind: 'tab', tab }) };
}

const edit = (env: CommandEnv) => env.canEdit();
const always = () => true;

export const COMMANDS: readonly Command[] = [
  { id: 'newPage', synonyms: ['Create document', 'New note'], available: edit, run: () => ({ kind: 'untitled' }) },
  popup('namedPage', 'newPage', edit, [], { name: '' }, true),
  popup('newFolder', 'newFolder', edit, [], { name: '' }, true),
  popup('newBoard', 'newBoard', edit, ['Create kanban board']),
  popup('collectionNew', 'newCollection', edit, ['New database', 'Create database']),
  popup('newCanvas', 'newCanvas', edit, [], undefined, true),
  popup('canvasImport', 'newCanvas', edit, [], { import: true }, true),
  popup('importNotion', 'notion', edit),
  popup('searchImportTrello', 'trello', edit),
  popup('csvBoard', 'csvBoard', edit),
  popup('pageTemplates', 'pageTemplates', edit),
  tab('day', { kind: 'day', id: 'day' }),
  tab('overview', { kind: 'overview', id: 'overview' }),
  tab('catalog', { kind: 'catalog', id: 'catalog' }, always, ['Page library', 'All documents']),
  tab('graphProject', { kind: 'graph', id: 'project' }),
  tab('inbox', { kind: 'inbox', id: 'inbox' }, (env) => env.cloudProject),
  popup('trash', 'trash', edit),
  popup('settings', 'settings', always, ['Preferences', 'App settings']),
  popup('myProfile', 'profile', (env) => env.signedIn, ['Profile', 'My account']),
  // The window's appearance popup is the open page's.
  {
    id: 'appearance',
    synonyms: [],
    available: (env) => env.pageId !== null && env.pageWritable && !env.sourceMode && env.popup('appearance'),
    run: (env) => ({ kind: 'popup', type: 'appearance', fields: { page: env.pageId, id: `appearance:${env.pageId}` } }),
  },
  popup('versionInfo', 'versionInfo', always),
  popup('plugins', 'plugins', always),
  popup('connectAgents', 'agents', always),
  popup('share', 'share', always),
  popup('keyboard', 'help', always, ['Hotkeys']),
  popup('mcp', 'mcp', (env) => env.agentRunning),
  {
    id: 'sync',
    synonyms: [],
    available: (env) => env.popup(env.cloudProject ? 'status' : 'sync'),
    run: (env) => ({ kind: 'popup', type: env.cloudProject ? 'status' : 'sync' }),
  },
  { id: 'documentation', synonyms: ['Help', 'User guide'], available: (env) => env.documentation, run: () => ({ kind: 'documentation' }) },
  popup('switchProject', 'projects', always),
  popup('tabs', 'tabs', always),
  { id: 'reopenTab', synonyms: [], available: (env) => env.reopenable, run: () => ({ kind: 'reopen' }) },
  // Page commands: the view that carries each out must exist.
  { id: 'pageFind', synonyms: [], available: (env) => env.pageId !== null && env.findable, run: (env) => ({ kind: 'find', page: env.pageId! }) },
  {
    id: 'source',
    synonyms: [],
    available: (env) => env.page !== null && !TEXT_PAGE.test(env.page) && env.view('page') && !env.sourceMode,
    run: () => ({ kind: 'source', mode: true }),
  },
  {
    id: 'blocks',
    synonyms: [],
    available: (env) => env.page !== null && !TEXT_PAGE.test(env.page) && env.view('page') && env.sourceMode,
    run: () => ({ kind: 'source', mode: false }),
  },
  {
    id: 'canvas',
    synonyms: [],
    available: (env) => env.page !== null && !TEXT_PAGE.test(env.page) && env.view('canvas'),
    run: () => ({ kind: 'source', mode: 'canvas' }),
  },
  {
    id: 'graph',
    synonyms: [],
    available: (env) => env.pageId !== null && env.view('graph'),
    run: (env) => ({ kind: 'tab', tab: { kind: 'graph', id: env.pageId! } }),
  },
  { id: 'links', synonyms: [], available: (env) => env.page !== null && env.panel('links'), run: () => ({ kind: 'panel', panel: 'links' }) },
  { id: 'history', synonyms: [], available: (env) => env.page !== null && env.panel('history'), run: () => ({ kind: 'panel', panel: 'history' }) },
  { id: 'htmlPage', synonyms: [], available: (env) => env.exportable, run: (env) => ({ kind: 'html', page: env.pageId! }) },
  { id: 'printPage', synonyms: ['PDF'], available: (env) => env.printable, run: (env) => ({ kind: 'print', page: env.pageId! }) },
];
