// The stand-in's project search: shared pages whose title or text holds every word of one of the
// query's groups (an excluded word must not occur), in path order, a page of hits at a time.
// Each hit names the page version it was found in and, for a match in the text, where it stands
// and the line around it. Installed as an area: createService({areas: [installSearch]}).
import { refuse } from '../service.mjs';

const LIMIT = 40;

const fold = (text) => text.normalize('NFC').toLowerCase().replaceAll('ё', 'е');

function lineAround(text, at, length) {
  const start = text.lastIndexOf('\n', at - 1) + 1;
  const end = text.indexOf('\n', at + length);
  return text.slice(start, end < 0 ? text.length : end).trim();
}

export function installSearch(service) {
  /** Every search body as received, for tests. */
  service.searches = [];

  service.route('POST', '/projects/:project/search', (call) => {
    const project = service.projectFor(call, 1);
    const { groups, offset = 0, limit = LIMIT } = call.body ?? {};
    const valid = (term) => term && typeof term.value === 'string' && term.value !== '' && typeof term.exclude === 'boolean';
    if (!Array.isArray(groups) || groups.length === 0 || !groups.every((group) => Array.isArray(group) && group.length > 0 && group.every(valid))) refuse(400, 'invalid_request');
    if (!Number.isSafeInteger(offset) || offset < 0 || !Number.isSafeInteger(limit) || limit < 1 || limit > LIMIT) refuse(400, 'invalid_request');
    service.searches.push(structuredClone(call.body));
    const hits = [];
    const pages = [...project.pages.values()].filter((page) => !page.deleted).sort((a, b) => (a.path < b.path ? -1 : a.path > b.path ? 1 : 0));
    for (const page of pages) {
      const text = page.doc.getText('markdown').toString();
      const folded = fold(text);
      const title = fold(page.path.slice(page.path.lastIndexOf('/') + 1));
      const holds = (value) => folded.includes(value) || title.includes(value);
      const group = groups.find((terms) => terms.every((term) => holds(fold(term.value)) !== term.exclude));
      if (!group) continue;
      const hit = { id: page.id, path: page.path, version: page.version };
      const word = group.find((term) => !term.exclude && folded.includes(fold(term.value)));
      if (word && folded.length === text.length) {
        const at = folded.indexOf(fold(word.value));
        Object.assign(hit, { offset: at, match: text.slice(at, at + word.value.length), excerpt: lineAround(text, at, word.value.length) });
      }
      hits.push(hit);
    }
    return { hits: hits.slice(offset, offset + limit), more: hits.length > offset + limit, approximate: false };
  });
}
