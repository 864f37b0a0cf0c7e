// The stand-in's card extras: the revision list of one object, as the card's activity reads it,
// and a card copied into the owner's personal project, made once per request id.
import { randomUUID } from 'node:crypto';

import { refuse } from '../service.mjs';

export function install(service) {
  service.route('GET', '/projects/:project/history/:object', (call) => {
    const project = service.projectFor(call, 3);
    return project.history.filter((entry) => entry.object === call.params.object).map((entry) => structuredClone(entry));
  });

  const copies = new Map();
  service.route('POST', '/projects/:project/copy-to-inbox', (call) => {
    const project = service.projectFor(call, 3);
    const body = call.body ?? {};
    if (typeof body.id !== 'string') refuse(400, 'invalid_request');
    if (copies.has(body.id)) return copies.get(body.id);
    const target = service.projects.get(body.project);
    if (!target?.personal || target.owner !== call.user.id) refuse(403, 'denied');
    const card = project.tasks.get(body.card);
    if (!card || card.deleted) refuse(404, 'not_found');
    if (card.version !== body.expected) refuse(409, 'stale_edit');
    const id = randomUUID();
    target.version += 1;
    const data = { title: body.copy?.title, inboxAt: service.now(), boards: [] };
    if (body.copy?.description && typeof card.data.description === 'string') data.description = card.data.description;
    target.tasks.set(id, { id, page: null, block: null, data, versions: {}, version: target.version, deleted: false });
    const reply = { id, version: card.version, targetVersion: target.version };
    copies.set(body.id, reply);
    service.copies = [...(service.copies ?? []), { request: body, reply }];
    return reply;
  });
}
