// The stand-in service's plugin catalog: published releases searched 24 at a time, a user's own
// listings, a plugin's package with its releases, a release by key and version, publishing and
// withdrawing. Install with `startCloud(home, {areas: [installPlugins]})`; `service.plugins`
// holds the listings.
import { refuse } from '../service.mjs';

const PAGE = 24;

/**
 * Adds a listing as if its author had published it: {key, version, manifest, author, owner,
 * listed, blocked}. A new version of a key keeps the earlier releases under `releases`.
 */
export function addListing(service, { manifest, author = 'Someone', owner = null, listed = true, blocked = false }) {
  const held = service.plugins.get(manifest.id);
  const releases = new Map([...(held?.releases ?? []), [manifest.version, manifest]]);
  const entry = { key: manifest.id, version: manifest.version, manifest, author, owner, listed, blocked, releases };
  service.plugins.set(manifest.id, entry);
  return entry;
}

const item = (e) => ({ key: e.key, version: e.version, name: e.manifest.name, description: e.manifest.description, author: e.author, listed: e.listed && !e.blocked, blocked: e.blocked });

const words = (label) => (typeof label === 'string' ? label : `${label.ru} ${label.en}`).toLowerCase();

export function installPlugins(service) {
  service.plugins = new Map();

  service.route(
    'POST',
    '/plugins/search',
    ({ body }) => {
      const query = typeof body?.query === 'string' ? body.query.trim().toLowerCase() : '';
      const offset = Number.isSafeInteger(body?.offset) && body.offset >= 0 && body.offset % PAGE === 0 ? body.offset : refuse(400, 'invalid_query');
      if (query.length > 96) refuse(400, 'invalid_query');
      const hits = [...service.plugins.values()]
        .filter((e) => e.listed && !e.blocked)
        .filter((e) => query === '' || `${e.key} ${words(e.manifest.name)} ${words(e.manifest.description)}`.includes(query))
        .sort((a, b) => a.key.localeCompare(b.key));
      return { items: hits.slice(offset, offset + PAGE).map(item), more: hits.length > offset + PAGE };
    },
    { auth: false },
  );

  // A plugin's package: its listing and every release, newest first. Routes added later match first,
  // so this one goes before `/plugins/mine`.
  service.route(
    'GET',
    '/plugins/:key',
    ({ params }) => {
      const entry = service.plugins.get(params.key);
      if (!entry || !entry.listed || entry.blocked) refuse(404, 'not_found');
      return { ...item(entry), versions: [...entry.releases.keys()].reverse() };
    },
    { auth: false },
  );

  service.route('GET', '/plugins/mine', ({ user }) => [...service.plugins.values()].filter((e) => e.owner === user.id).map(item));

  service.route(
    'GET',
    '/plugins/:key/versions/:version',
    ({ params }) => {
      const entry = service.plugins.get(params.key);
      const release = entry?.releases.get(params.version);
      if (!entry || !entry.listed || entry.blocked || !release) refuse(404, 'not_found');
      const served = entry.version === params.version ? (entry.served ?? release) : release;
      return { manifest: served, listing: { version: params.version } };
    },
    { auth: false },
  );

  service.route('DELETE', '/plugins/:key', ({ params, user }) => {
    const entry = service.plugins.get(params.key);
    if (!entry || entry.owner !== user.id) refuse(404, 'not_found');
    entry.listed = false;
    return null;
  });

  service.route('POST', '/plugins', ({ body, user }) => {
    const manifest = body?.manifest;
    if (typeof manifest?.id !== 'string' || typeof manifest?.version !== 'string') refuse(400, 'invalid_plugin');
    if (manifest.id.startsWith('quillfen.')) refuse(400, 'plugin_reserved');
    const held = service.plugins.get(manifest.id);
    if (held && held.owner !== user.id) refuse(409, 'plugin_id_taken');
    addListing(service, { manifest, author: user.name, owner: user.id });
    return null;
  });
}
