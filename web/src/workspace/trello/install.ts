// Preparing and installing a Trello board plan: the destination checks, the board and cards
// built with new identifiers and checked against the side-file schemas, then one install.

import { fail } from '../../shell/host/errors';
import { boardFileSchema, cardFileSchema, metadataPath, projectMarkerPath, type BoardData } from '../files/sidefiles';
import { utf8Length } from '../files/paths';
import { newCardData } from '../cards/cards';
import { nameKey } from '../imports/names';
import { hasLocalPath } from '../imports/privacy';
import type { Work } from '../work/work';
import { trelloFail } from './errors';
import { madePlans, trelloName, TRELLO_LIMITS, type TrelloPlan } from './plan';
import { assertCloudWrite } from '../work/destination';

export interface PreparedTrello {
  readonly plan: TrelloPlan;
  readonly name: string;
  readonly shared: boolean;
  readonly audience: { project: string; access: number; tree: number; boards: string; revision: string; zone: string };
  built: { board: { id: string; version: 0; data: BoardData }; cards: { title: string; patch: Record<string, unknown> }[] } | null;
}

const BOARD_FOLDER = metadataPath('boards', 'x').slice(0, -'x.json'.length);

function boardsStamp(work: Work): string {
  return JSON.stringify(work.boards.map((board) => [board.id, board.version, board.data.name, !!board.data.closed, work.hashes.get(metadataPath('boards', board.id)) ?? null]));
}

/** The cloud replica's revision: its place in the service's changes and what waits to be sent. */
function revisionStamp(work: Work): string {
  const connection = work.connection;
  return JSON.stringify([connection?.cursor ?? null, connection?.version ?? null, work.data.sharedBoards, work.data.queue.length, work.data.uploads.length]);
}

function audienceOf(work: Work, zone: string): PreparedTrello['audience'] {
  return { project: work.data.id, access: work.accessVersion, tree: work.treeVersion, boards: boardsStamp(work), revision: revisionStamp(work), zone };
}

function checkDestination(work: Work, shared: boolean, name: string): string {
  if (work.closed || work.awaitingDisk || !work.canEdit(shared)) fail('read_only');
  if (shared) assertCloudWrite(work, { role: 3 });
  let trimmed: string;
  try {
    trimmed = trelloName(name, 160, '');
  } catch {
    trelloFail('board');
  }
  if (trimmed !== name) trelloFail('board');
  const key = nameKey(name);
  if (work.boards.some((board) => nameKey(board.data.name) === key)) trelloFail('taken');
  return name;
}

function checkPrivate(plan: TrelloPlan, name: string): void {
  const texts: [string, string][] = [
    ['name', name],
    ['desc', plan.description],
    ...plan.lists.map((list, i): [string, string] => [`lists[${i}].name`, list.name]),
    ...plan.labels.map((label, i): [string, string] => [`labels[${i}].name`, label.name]),
    ...plan.cards.flatMap((card, i): [string, string][] => [
      [`cards[${i}].name`, card.title],
      [`cards[${i}].desc`, card.description],
      ...card.checklists.flatMap((list, k): [string, string][] => [[`cards[${i}].checklists[${k}].name`, list.name], ...list.items.map((item, m): [string, string] => [`cards[${i}].checklists[${k}].checkItems[${m}].name`, item.text])]),
    ]),
  ];
  for (const [field, text] of texts) if (hasLocalPath(text)) trelloFail('private', field);
}

function build(plan: TrelloPlan, name: string): NonNullable<PreparedTrello['built']> {
  const id = crypto.randomUUID();
  const listIds = plan.lists.map(() => crypto.randomUUID());
  const labelIds = plan.labels.map(() => crypto.randomUUID());
  const data: BoardData = {
    name,
    fields: [],
    columns: {},
    lists: plan.lists.map((list, i) => ({ id: listIds[i]!, name: list.name, ...(list.closed ? { closed: true } : {}) })),
    labels: plan.labels.map((label, i) => ({ id: labelIds[i]!, name: label.name, color: label.color })),
    ...(plan.description ? { description: plan.description } : {}),
  };
  if (!boardFileSchema.safeParse({ id, version: 1, data }).success) trelloFail('format');
  const cards = plan.cards.map((card, n) => {
    const field = `cards[${n}]`;
    const order = (n + 1) * 1024;
    const patch: Record<string, unknown> = {
      order,
      [`order:${id}`]: order,
      [`list:${id}`]: listIds[card.list],
      status: card.done ? 'done' : 'todo',
      due: card.due,
    };
    if (card.description) patch.description = card.description;
    if (card.start) patch.start = card.start;
    if (card.dueTime) patch.dueTime = card.dueTime;
    if (card.reminder !== null) patch.reminder = card.reminder;
    if (card.archived) patch[`archived:${id}`] = true;
    if (card.labels.length > 0) patch[`labels:${id}`] = card.labels.map((k) => labelIds[k]);
    if (card.checklists.length > 0) {
      const lists = card.checklists.map((list) => ({ id: crypto.randomUUID(), name: list.name, items: list.items.map((item) => ({ id: crypto.randomUUID(), text: item.text, checked: item.checked })) }));
      if (utf8Length(JSON.stringify(lists)) > 48_000) trelloFail('checklists', field);
      patch.checklists = lists;
    }
    const full = { ...newCardData(), ...patch, title: card.title, boards: [id] } as Record<string, unknown>;
    delete full.assignee;
    if (utf8Length(JSON.stringify(full)) > TRELLO_LIMITS.patch) trelloFail('patch', field);
    if (!cardFileSchema.safeParse({ id: crypto.randomUUID(), version: 1, page: null, block: null, data: full }).success) trelloFail('patch', field);
    return { title: card.title, patch };
  });
  return { board: { id, version: 0, data }, cards };
}

export function prepareTrello(work: Work, plan: TrelloPlan, name: string): PreparedTrello {
  if (!madePlans.has(plan)) fail('stale_edit');
  const shared = !work.folder;
  checkDestination(work, shared, name);
  if (shared) checkPrivate(plan, name);
  return { plan, name, shared, audience: audienceOf(work, plan.zone), built: build(plan, name) };
}

/** The project marker and the board files on disk must be exactly those the workspace knows. */
async function checkDisk(work: Work): Promise<void> {
  const folder = work.folder!;
  const side = (path: string) => path === projectMarkerPath || path.startsWith(BOARD_FOLDER);
  const paths = [...new Set([...(await folder.metadataPaths(false)).filter(side), ...[...work.hashes.keys()].filter(side)])];
  for await (const batch of folder.fingerprints(paths)) {
    for (const item of batch) if ((item.file?.hash ?? undefined) !== work.hashes.get(item.path)) fail('metadata_changed');
  }
}

export async function installTrello(work: Work, prepared: PreparedTrello, stillOpen: () => boolean): Promise<string> {
  const built = prepared.built;
  if (!built) fail('stale_edit');
  prepared.built = null;
  const zone = () => Intl.DateTimeFormat().resolvedOptions().timeZone;
  const test = () => {
    if (!stillOpen()) fail('audience_changed');
    const now = audienceOf(work, zone());
    if (now.project !== prepared.audience.project || now.access !== prepared.audience.access) fail('audience_changed');
    checkDestination(work, prepared.shared, prepared.name);
    if (now.tree !== prepared.audience.tree || now.boards !== prepared.audience.boards || now.revision !== prepared.audience.revision || now.zone !== prepared.audience.zone) fail('view_changed');
    const id = built.board.id;
    if (work.data.boards[id] || id in work.nav.views || work.tasks.some((task) => task.data.boards.includes(id))) fail('already_exists');
  };
  test();
  if (work.folder) await checkDisk(work);
  await work.flush();
  test();
  const hasLists = built.board.data.lists!.some((list) => !list.closed);
  work.installCardBoard(built.board, prepared.shared, built.cards, { view: 'board', group: hasLists ? 'lists' : 'status', boardId: built.board.id }, test);
  await work.flush();
  return built.board.id;
}
