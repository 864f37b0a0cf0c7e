// The stand-in service's project data: pages as merged document states, boards, cards and
// comments as plain records, all versioned by one project counter; the change feed by cursor;
// commands applied once per id (a repeated id gets the first reply back), page imports and list
// transfers; asset uploads; folder-link reports. Installed by createService itself.
import { refuse } from '../service.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;
const BASE64 = /^(?:[A-Za-z0-9+/]{4})*(?:[A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$/;
const SEGMENT_BAD = /[\u0000-\u001f\\:*?"<>|]/;
const BOARD_KEY = /^(?:list|labels|order|tie|archived):/;

/** A project path the service accepts: relative, plain segments, nothing under `.quillfen/`. */
export function validPath(path) {
  if (typeof path !== 'string' || path === '' || path.length > 1024 || path.startsWith('/') || path.endsWith('/')) return false;
  return path.split('/').every((seg) => seg !== '' && seg !== '.' && seg !== '..' && seg !== '.quillfen' && !SEGMENT_BAD.test(seg));
}

function bytesOf(text) {
  if (typeof text !== 'string' || text === '' || !BASE64.test(text)) refuse(422, 'invalid_update');
  return Buffer.from(text, 'base64');
}

export function installSync(service) {
  const { Y } = service;
  /** Objects per page of changes. */
  service.changesLimit = 200;
  /** The bytes a project may store, as the changes feed reports its usage. */
  service.quota = 1 << 30;
  /** Called with (project, version) after every accepted change; the live area listens. */
  service.changeListeners = [];

  service.projectInits.push((project) => {
    Object.assign(project, { pages: new Map(), boards: new Map(), tasks: new Map(), comments: new Map(), assets: new Map(), replies: new Map(), folderLinks: new Map(), people: [], history: [] });
  });

  const bump = (project) => {
    project.version++;
    return project.version;
  };

  // The change feed's index: the objects in the order they were last written, each entry the
  // version it was written at; an entry whose object has moved on (or left its map) is passed
  // over. A write made here keeps it whole; one made elsewhere (a test, another area) moves the
  // project's counter without it, and the next read builds the index again from every object.
  const KINDS = ['pages', 'boards', 'tasks', 'comments', 'assets'];
  const feeds = new WeakMap();
  const live = (project, [kind, item, version]) => item.version === version && project[kind].get(item.id) === item;
  const rebuilt = (project) => {
    const log = [];
    for (const kind of KINDS) for (const item of project[kind].values()) log.push([kind, item, item.version]);
    log.sort((a, b) => a[2] - b[2]);
    const feed = { log, seen: project.version };
    feeds.set(project, feed);
    return feed;
  };
  const feedOf = (project) => {
    const feed = feeds.get(project);
    return feed && feed.seen === project.version ? feed : rebuilt(project);
  };
  /** Gives `item` of `kind` the project's next version and indexes it there. */
  const stamp = (project, kind, item) => {
    const feed = feeds.get(project);
    const version = bump(project);
    item.version = version;
    if (!feed) return version;
    // A write made elsewhere since, or a counter set back (older entries would stand above this
    // one): the feed is built again at the next read.
    if (feed.seen !== version - 1 || (feed.log.at(-1)?.[2] ?? 0) >= version) {
      feeds.delete(project);
      return version;
    }
    feed.log.push([kind, item, version]);
    feed.seen = version;
    // Entries left behind by rewrites are dropped once they are as many as the objects.
    const held = KINDS.reduce((sum, k) => sum + project[k].size, 0);
    if (feed.log.length > 2 * held + 64) feed.log = feed.log.filter((entry) => live(project, entry));
    return version;
  };
  /** The objects written after `after`, oldest first, at most `limit` + 1 of them. */
  const writtenAfter = (project, after, limit) => {
    const { log } = feedOf(project);
    let lo = 0;
    let hi = log.length;
    while (lo < hi) {
      const mid = (lo + hi) >>> 1;
      if (log[mid][2] > after) hi = mid;
      else lo = mid + 1;
    }
    const items = [];
    for (let k = lo; k < log.length && items.length <= limit; k++) if (live(project, log[k])) items.push([log[k][0], log[k][1]]);
    return items;
  };
  /** Tells the listeners of the new version; `page` when one page's text change made it. */
  const announce = (project, page) => {
    for (const listen of service.changeListeners) listen(project, project.version, page);
  };

  /** The text of a page as the service holds it, for tests (the editor's block text). */
  service.pageDoc = (projectId, pageId) => service.projects.get(projectId)?.pages.get(pageId)?.doc ?? null;

  /** A page's Markdown text as the service holds it, by path; null when there is none. */
  service.pageText = (projectId, path) => {
    const page = [...(service.projects.get(projectId)?.pages.values() ?? [])].find((p) => !p.deleted && p.path === path);
    return page ? page.doc.getText('markdown').toString() : null;
  };

  /** Applies a change as another client of `userId` would; answers the reply. */
  service.applyChange = (projectId, change, userId) => {
    const project = service.projects.get(projectId);
    const reply = applyChange(project, change, userId ?? project.owner);
    announce(project, change.kind === 'page' ? change.id : undefined);
    return reply;
  };

  /** Stores a project file as another client's upload would; answers its version. */
  service.putAsset = (projectId, assetId, path, bytes) => {
    const project = service.projects.get(projectId);
    const asset = { id: assetId, path, size: bytes.length, deleted: false, version: 0, mime: mimeOf(path), bytes: Buffer.from(bytes) };
    project.assets.set(assetId, asset);
    const version = stamp(project, 'assets', asset);
    announce(project);
    return version;
  };

  /** Deletes a project file as another client would; answers its version. */
  service.removeAsset = (projectId, assetId) => {
    const project = service.projects.get(projectId);
    const asset = project.assets.get(assetId);
    Object.assign(asset, { deleted: true, bytes: undefined });
    const version = stamp(project, 'assets', asset);
    announce(project);
    return version;
  };

  /** Writes an update into a page as another client would (a remote edit); answers the new version. */
  service.applyPageUpdate = (projectId, pageId, update, { path } = {}) => {
    const project = service.projects.get(projectId);
    const reply = applyPage(project, { kind: 'page', id: pageId, update: Buffer.from(update).toString('base64'), path }, project.owner);
    announce(project, path === undefined ? pageId : undefined);
    return reply.version;
  };

  function applyPage(project, change, userId) {
    if (typeof change.id !== 'string' || !UUID.test(change.id)) refuse(422, 'invalid_request');
    const update = bytesOf(change.update);
    let page = project.pages.get(change.id);
    if (page?.deleted) refuse(404, 'deleted');
    if (change.path !== undefined && !validPath(change.path)) refuse(422, 'bad_path');
    if (!page && change.path === undefined) refuse(404, 'not_found');
    if (change.path !== undefined) {
      const holder = [...project.pages.values()].find((p) => !p.deleted && p.path === change.path && p.id !== change.id);
      if (holder) refuse(409, 'file_exists', { path: change.path });
    }
    // A move, or a write that must not race another client's, names the version it was made on.
    if (page && change.expected !== undefined && change.expected !== page.version) refuse(409, 'stale_edit', { version: page.version });
    // The state is tried on a copy: an update that does not apply changes nothing.
    const doc = new Y.Doc();
    if (page) Y.applyUpdate(doc, Y.encodeStateAsUpdate(page.doc));
    try {
      Y.applyUpdate(doc, update);
    } catch {
      refuse(422, 'invalid_update');
    }
    if (!page) {
      page = { id: change.id, path: change.path, version: 0, deleted: false, createdBy: userId, doc };
      project.pages.set(change.id, page);
    } else {
      // The text this change replaced, for the page's history.
      const previous = page.doc.getText('markdown').toString();
      if (doc.getText('markdown').toString() !== previous) project.history.push({ kind: 'page', object: page.id, previous, actor: userId, at: service.now() });
      page.doc = doc;
      if (change.path !== undefined) page.path = change.path;
    }
    page.editedAt = service.now();
    stamp(project, 'pages', page);
    return { version: page.version };
  }

  /** Who last wrote each field of a card, for a conflict's details; kept beside the records, which the feed sends. */
  const fieldActors = new WeakMap();

  function applyChange(project, change, userId) {
    if (!change || typeof change !== 'object') refuse(422, 'invalid_request');
    switch (change.kind) {
      case 'page':
        return applyPage(project, change, userId);
      case 'board': {
        const board = project.boards.get(change.id);
        if (board?.deleted) refuse(404, 'deleted');
        if ((change.expected ?? 0) !== (board?.version ?? 0)) refuse(409, 'stale_edit', { version: board?.version ?? 0 });
        const held = { id: change.id, data: change.data, version: 0, deleted: false };
        project.boards.set(change.id, held);
        return { version: stamp(project, 'boards', held) };
      }
      case 'task': {
        // A new card for a block that already has one: the service answers with the card it holds.
        const holder = !project.tasks.has(change.id) && change.page != null ? [...project.tasks.values()].find((t) => !t.deleted && t.page === change.page && t.block === change.block) : undefined;
        if (holder) return { version: project.version, id: holder.id, existing: true };
        const task = project.tasks.get(change.id) ?? { id: change.id, page: change.page ?? null, block: change.block ?? null, data: {}, versions: {}, version: 0, deleted: false };
        if (task.deleted) refuse(404, 'deleted');
        for (const [key, seen] of Object.entries(change.expected ?? {})) {
          if ((task.versions[key] ?? 0) !== seen) refuse(409, 'field_changed', { field: key, version: task.versions[key] ?? 0, last: { actor: fieldActors.get(task)?.[key] ?? null } });
        }
        // The card before the change, for its history (areas may serve it).
        const previous = task.version === 0 ? null : structuredClone({ page: task.page, block: task.block, data: task.data });
        for (const [key, value] of Object.entries(change.patch ?? {})) {
          // A cleared board-bound key goes; any other cleared field is kept as null.
          if (value === null && BOARD_KEY.test(key)) delete task.data[key];
          else task.data[key] = value;
          task.versions[key] = (task.versions[key] ?? 0) + 1;
          fieldActors.set(task, { ...fieldActors.get(task), [key]: userId });
        }
        if (change.rebind) Object.assign(task, { page: change.page ?? null, block: change.block ?? null });
        project.tasks.set(change.id, task);
        stamp(project, 'tasks', task);
        project.history.push({ kind: 'task', object: task.id, previous, actor: userId, at: service.now() });
        return { version: task.version, id: task.id, versions: { ...task.versions } };
      }
      case 'comment': {
        const comment = {
          id: change.id,
          page: change.page ?? null,
          block: change.block ?? null,
          task: change.task ?? null,
          author: userId,
          body: change.body,
          version: 0,
          resolved: false,
          created: new Date(service.now()).toISOString(),
        };
        project.comments.set(change.id, comment);
        return { version: stamp(project, 'comments', comment) };
      }
      case 'resolve': {
        const comment = project.comments.get(change.id);
        if (!comment) refuse(404, 'not_found');
        comment.resolved = !!change.resolved;
        return { version: stamp(project, 'comments', comment) };
      }
      case 'remove': {
        const map = { page: project.pages, board: project.boards, task: project.tasks }[change.object];
        const item = map?.get(change.id);
        if (!item || item.deleted) refuse(404, 'not_found');
        if (change.expected !== undefined && change.expected !== item.version) refuse(409, 'stale_edit', { version: item.version });
        item.deleted = true;
        stamp(project, `${change.object}s`, item);
        if (change.object === 'page') Object.assign(item, { deletedAt: service.now(), actor: userId });
        return { version: item.version };
      }
      default:
        refuse(422, 'invalid_request');
    }
  }

  /** The project's people: as a test set them, else its owner and members with their names. */
  const peopleOf = (project) => {
    if (project.people.length > 0) return project.people;
    const person = (id, role) => ({ id, name: service.users.get(id)?.name ?? '', role });
    return [person(project.owner, 4), ...[...(project.members ?? new Map()).entries()].map(([id, member]) => person(id, member.role))];
  };

  /** One command once: a repeated id answers the first reply and changes nothing. */
  function command(project, call, body) {
    if (!body || typeof body !== 'object' || typeof body.id !== 'string' || !UUID.test(body.id)) refuse(400, 'invalid_request');
    const held = project.replies.get(body.id);
    if (held) return held;
    if (body.visibility !== project.visibility) refuse(409, 'audience_changed', { visibility: project.visibility });
    const need = body.change?.kind === 'comment' ? 2 : 3;
    if (service.role(project, call.user.id) < need) refuse(403, 'read_only');
    const reply = applyChange(project, body.change, call.user.id);
    project.replies.set(body.id, reply);
    return reply;
  }

  service.route('POST', '/projects/:project/commands', (call) => {
    const project = service.projectFor(call);
    const reply = command(project, call, call.body);
    // A page's state goes along only for a change of its text: the state cannot carry a move.
    const change = call.body?.change;
    announce(project, change?.kind === 'page' && change.path === undefined ? change.id : undefined);
    return reply;
  });

  service.route('POST', '/projects/:project/import', (call) => {
    const project = service.projectFor(call);
    if (service.importRefused) refuse(service.importRefused, 'not_supported');
    if (!Array.isArray(call.body) || call.body.length === 0 || call.body.length > 32) refuse(400, 'invalid_request');
    const replies = call.body.map((entry) => {
      if (entry?.change?.kind !== 'page' || entry.change.path === undefined) refuse(422, 'invalid_request');
      return command(project, call, entry);
    });
    announce(project);
    return replies;
  });

  service.route('POST', '/projects/:project/list-transfer', (call) => {
    const project = service.projectFor(call, 3);
    if (!Array.isArray(call.body) || call.body.length < 2) refuse(400, 'invalid_request');
    const replies = call.body.map((entry) => command(project, call, entry));
    announce(project);
    return replies;
  });

  service.route('GET', '/projects/:project/changes', (call) => {
    const project = service.projectFor(call);
    const after = Number(call.query.get('after') ?? '0');
    if (!Number.isSafeInteger(after) || after < 0) refuse(400, 'invalid_request');
    const items = writtenAfter(project, after, service.changesLimit);
    const more = items.length > service.changesLimit;
    const taken = more ? items.slice(0, service.changesLimit) : items;
    const cursor = more ? taken.at(-1)[1].version : project.version;
    const answer = { project: service.projectRecord(project, call.user.id), cursor, more, usage: { pages: project.pages.size, bytes: [...project.assets.values()].reduce((sum, asset) => sum + (asset.deleted ? 0 : asset.size), 0), quota: service.quota }, people: peopleOf(project), pages: [], tasks: [], boards: [], comments: [], assets: [] };
    // Each changed page comes with its whole discussion, so that a comment gone is seen gone.
    const changedPages = new Set(taken.filter(([kind]) => kind === 'pages').map(([, item]) => item.id));
    const sent = new Set(taken.filter(([kind]) => kind === 'comments').map(([, item]) => item.id));
    if (changedPages.size > 0) {
      for (const comment of project.comments.values()) {
        if (comment.page !== null && changedPages.has(comment.page) && !sent.has(comment.id)) taken.push(['comments', comment]);
      }
    }
    for (const [kind, item] of taken) {
      if (kind === 'pages') {
        const page = { id: item.id, path: item.path, version: item.version, deleted: item.deleted, createdBy: item.createdBy, editedAt: item.editedAt };
        if (!item.deleted) page.state = Buffer.from(Y.encodeStateAsUpdate(item.doc)).toString('base64');
        answer.pages.push(page);
      } else {
        const { doc, bytes, ...plain } = item;
        answer[kind].push(plain);
      }
    }
    return answer;
  });

  // ---- the trash: removed pages for 30 days; restores and purges once per request id ----
  const TRASH_MS = 2_592_000_000;
  const trashed = (project, id) => {
    const page = project.pages.get(id);
    if (!page || !page.deleted || page.purged || service.now() - page.deletedAt >= TRASH_MS) refuse(404, 'not_found');
    return page;
  };
  const trashCall = (call, least, act) => {
    const project = service.projectFor(call, least);
    const body = call.body;
    if (!body || typeof body !== 'object' || typeof body.id !== 'string' || !UUID.test(body.id)) refuse(400, 'invalid_request');
    const held = project.replies.get(body.id);
    if (held) return held;
    if (body.visibility !== project.visibility) refuse(409, 'audience_changed');
    const page = trashed(project, call.params.page);
    if (body.expected !== page.version) refuse(409, 'trash_changed');
    const reply = act(project, page, body);
    project.replies.set(body.id, reply);
    announce(project);
    return reply;
  };

  // The personal overview: the open cards of every project the caller belongs to, personal
  // spaces left out; the client keeps those of the projects the user chose.
  service.route('GET', '/summary', (call) => {
    const items = [];
    for (const project of service.projects.values()) {
      if (project.personal || service.role(project, call.user.id) === 0) continue;
      for (const task of project.tasks.values()) {
        if (task.deleted) continue;
        const data = task.data ?? {};
        const boards = Array.isArray(data.boards) ? data.boards : [];
        items.push({ project: project.id, id: task.id, board: boards[0] ?? null, page: task.page, block: task.block, title: data.title ?? '', status: data.status ?? 'todo', due: data.due ?? null });
      }
    }
    return items;
  });

  service.route('GET', '/projects/:project/trash', (call) => {
    const project = service.projectFor(call);
    const pages = [...project.pages.values()]
      .filter((p) => p.deleted && !p.purged && service.now() - p.deletedAt < TRASH_MS)
      .map((p) => ({ id: p.id, path: p.path, version: p.version, actor: p.actor ?? null, deletedAt: new Date(p.deletedAt).toISOString(), expiresAt: new Date(p.deletedAt + TRASH_MS).toISOString() }));
    return { visibility: project.visibility, pages };
  });

  service.route('POST', '/projects/:project/trash/:page/preview', (call) => {
    const project = service.projectFor(call);
    const page = trashed(project, call.params.page);
    if (call.body?.expected !== page.version) refuse(409, 'trash_changed');
    return { id: page.id, version: page.version, path: page.path, state: Buffer.from(Y.encodeStateAsUpdate(page.doc)).toString('base64') };
  });

  service.route('POST', '/projects/:project/trash/:page/restore', (call) =>
    trashCall(call, 3, (project, page, body) => {
      if (!validPath(body.path)) refuse(422, 'bad_path');
      if ([...project.pages.values()].some((p) => !p.deleted && p.path === body.path)) refuse(409, 'path_taken');
      Object.assign(page, { deleted: false, path: body.path, editedAt: service.now() });
      return { version: stamp(project, 'pages', page) };
    }),
  );

  service.route('POST', '/projects/:project/trash/:page/purge', (call) =>
    trashCall(call, 4, (project, page) => {
      page.purged = true;
      return { version: stamp(project, 'pages', page) };
    }),
  );

  service.route('PUT', '/projects/:project/assets/:asset', (call) => {
    const project = service.projectFor(call, 3);
    const path = Buffer.from(call.headers['x-quillfen-path'] ?? '', 'base64').toString('utf8');
    if (!validPath(path)) refuse(422, 'bad_path');
    if (Number(call.headers['x-quillfen-visibility']) !== project.visibility) refuse(409, 'audience_changed');
    // The service stores images as WebP; the stand-in keeps the bytes and names the type by the path.
    const mime = mimeOf(path);
    const asset = { id: call.params.asset, path, size: call.raw?.length ?? 0, deleted: false, version: 0, mime, bytes: call.raw };
    project.assets.set(call.params.asset, asset);
    stamp(project, 'assets', asset);
    announce(project);
    return { mime };
  });

  service.route('GET', '/projects/:project/assets/:asset', (call) => {
    const project = service.projectFor(call);
    const asset = project.assets.get(call.params.asset);
    if (!asset || asset.deleted) refuse(404, 'not_found');
    return { status: 200, headers: { 'content-type': asset.mime ?? 'application/octet-stream' }, body: asset.bytes };
  });

  service.route('DELETE', '/projects/:project/assets/:asset', (call) => {
    const project = service.projectFor(call, 3);
    const asset = project.assets.get(call.params.asset);
    if (!asset || asset.deleted) refuse(404, 'not_found');
    Object.assign(asset, { deleted: true, bytes: undefined });
    stamp(project, 'assets', asset);
    announce(project);
    return { version: asset.version };
  });

  service.route('PUT', '/projects/:project/folder-links/:link', (call) => {
    const project = service.projectFor(call);
    if (!['failed', 'queued', 'synced'].includes(call.body?.status)) refuse(400, 'invalid_request');
    project.folderLinks.set(call.params.link, { status: call.body.status, user: call.user.id });
    project.folderStatus = call.body.status;
    return { ok: true };
  });

  service.route('DELETE', '/projects/:project/folder-links/:link', (call) => {
    const project = service.projectFor(call);
    if (!project.folderLinks.delete(call.params.link)) refuse(404, 'not_found');
    return { ok: true };
  });
}

const TYPES = { webp: 'image/webp', png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', pdf: 'application/pdf', mp3: 'audio/mpeg', mp4: 'video/mp4' };

/** The media type of a stored file, by its extension. */
function mimeOf(path) {
  const dot = path.lastIndexOf('.');
  return (dot > path.lastIndexOf('/') && TYPES[path.slice(dot + 1).toLowerCase()]) || 'application/octet-stream';
}
