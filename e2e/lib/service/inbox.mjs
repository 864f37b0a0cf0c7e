// The stand-in's inbox transfers: the boards of a project a personal card may go to, one board's
// card order by list, and the transfer itself (move or copy, a copy with the files it keeps),
// made once per request id and recorded in `service.transfers`.
import { randomUUID } from 'node:crypto';

import { refuse } from '../service.mjs';

const ORDER_STEP = 1024;

/** The board's open cards by list ("unlisted" for none), each list in card order. */
function orderOf(project, boardId) {
  const lists = { unlisted: [] };
  const board = project.boards.get(boardId);
  for (const list of board.data.lists ?? []) if (!list.closed) lists[list.id] = [];
  const cards = [...project.tasks.values()].filter((task) => !task.deleted && (task.data.boards ?? []).includes(boardId) && !task.data[`archived:${boardId}`]);
  cards.sort((a, b) => (a.data.order ?? 0) - (b.data.order ?? 0) || (a.id < b.id ? -1 : 1));
  for (const task of cards) {
    const key = task.data[`list:${boardId}`] ?? 'unlisted';
    if (lists[key]) lists[key].push(task.id);
  }
  return lists;
}

export function install(service) {
  const openBoards = (project) => [...project.boards.values()].filter((board) => !board.deleted && !board.data.closed);

  service.route('GET', '/projects/:project/inbox-targets', (call) => {
    const project = service.projectFor(call, 3);
    return {
      project: { id: project.id, role: service.role(project, call.user.id), visibility: project.visibility },
      boards: openBoards(project).map((board) => ({
        id: board.id,
        name: board.data.name,
        version: board.version,
        lists: (board.data.lists ?? []).filter((list) => !list.closed).map((list) => ({ id: list.id, name: list.name })),
        guests: 0,
      })),
      people: [project.owner, ...(project.members ?? new Map()).keys()].map((id) => service.users.get(id)?.name ?? ''),
      invites: 0,
    };
  });

  service.route('GET', '/projects/:project/inbox-targets/:board', (call) => {
    const project = service.projectFor(call, 3);
    const board = project.boards.get(call.params.board);
    if (!board || board.deleted) refuse(404, 'not_found');
    return { board: board.id, version: board.version, visibility: project.visibility, lists: orderOf(project, board.id) };
  });

  const done = new Map();
  service.transfers = [];
  service.route('POST', '/projects/:project/inbox-transfer', (call) => {
    const personal = service.projectFor(call, 3);
    const body = call.body ?? {};
    if (typeof body.id !== 'string') refuse(400, 'invalid_request');
    if (done.has(body.id)) return done.get(body.id);
    if (!personal.personal || personal.owner !== call.user.id) refuse(403, 'denied');
    const card = personal.tasks.get(body.card);
    if (!card || card.deleted || typeof card.data.inboxAt !== 'number') refuse(404, 'not_found');
    if (card.version !== body.expected) refuse(409, 'stale_edit');
    const target = service.projects.get(body.project);
    if (!target || service.role(target, call.user.id) < 3) refuse(403, 'denied');
    if (personal.visibility !== body.visibility || target.visibility !== body.targetVisibility) refuse(409, 'audience_changed');
    const board = target.boards.get(body.board);
    if (!board || board.deleted || board.version !== body.boardVersion) refuse(409, 'stale_edit');
    const listKey = body.list ?? 'unlisted';
    const lists = orderOf(target, board.id);
    const order = lists[listKey];
    if (!order) refuse(409, 'stale_edit');
    const { left = null, right = null } = body.position ?? {};
    if ((left !== null && !order.includes(left)) || (right !== null && !order.includes(right))) refuse(409, 'stale_edit');
    const orderAt = (id) => target.tasks.get(id).data.order ?? 0;
    const place = left === null && right === null ? ORDER_STEP : left === null ? orderAt(right) - ORDER_STEP : right === null ? orderAt(left) + ORDER_STEP : (orderAt(left) + orderAt(right)) / 2;

    const data = { boards: [board.id], order: place };
    // A copy keeps what its options name; a move takes everything.
    const keeps = body.copy ?? { description: true, checklists: true, checked: true, dates: true, stage: true };
    const kept = [...(keeps.description ? ['description'] : []), ...(keeps.checklists ? ['checklists'] : []), ...(keeps.stage ? ['status', 'priority'] : []), ...(keeps.dates ? ['start', 'due', 'dueTime', 'repeat', 'reminder'] : [])];
    for (const key of kept) if (card.data[key] !== undefined) data[key] = structuredClone(card.data[key]);
    if (data.checklists && body.copy) {
      for (const list of data.checklists) {
        list.id = randomUUID();
        for (const item of list.items ?? []) {
          item.id = randomUUID();
          if (!keeps.checked) item.checked = false;
        }
      }
    }
    data.title = body.copy?.title ?? card.data.title;
    if (body.list) data[`list:${board.id}`] = body.list;
    // The files a copy keeps, each as the card's own at the version the client saw.
    const files = body.copy?.attachments ? (body.files ?? []) : [];
    const sources = files.map((file) => {
      const asset = personal.assets.get(file?.id);
      if (!asset || asset.deleted || !(card.data.attachments ?? []).includes(asset.id)) refuse(404, 'not_found');
      if (asset.version !== file.version) refuse(409, 'stale_edit');
      return asset;
    });
    const id = randomUUID();
    target.version += 1;
    // Copied under the target's attachments folder by name alone: no private folder path goes along.
    data.attachments = sources.map((asset) => {
      const name = asset.path.split('/').at(-1);
      const taken = (path) => [...target.assets.values()].some((held) => !held.deleted && held.path === path);
      let path = `Attachments/${name}`;
      for (let n = 2; taken(path); n++) path = `Attachments/${name.replace(/(\.[^.]*)?$/, ` ${n}$1`)}`;
      const copyId = randomUUID();
      target.assets.set(copyId, { ...asset, id: copyId, path, version: target.version, bytes: Buffer.from(asset.bytes) });
      return copyId;
    });
    if (data.attachments.length === 0) delete data.attachments;
    target.tasks.set(id, { id, page: null, block: null, data, versions: Object.fromEntries(Object.keys(data).map((key) => [key, 1])), version: target.version, deleted: false });
    if (!body.copy) {
      personal.version += 1;
      card.deleted = true;
      card.version = personal.version;
    }
    const reply = { id, version: personal.version, targetVersion: target.version };
    done.set(body.id, reply);
    service.transfers.push({ request: body, reply });
    return reply;
  });
}
