// Notion's file names carry an identifier after the title ("Project 0123…cdef.md"): cleaned
// paths drop it, and a database's ".csv" becomes the ".md" of its table.

const ID = '(?:[0-9a-fA-F]{32}|[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12})';
const TRAILING_ID = new RegExp(` +${ID}(?=(?:_all)?$)`);

function stripId(stem: string): string {
  const stripped = stem.replace(TRAILING_ID, '');
  return stripped === '' || stripped === '_all' ? stem : stripped;
}

export function cleanPath(path: string, stripIds: boolean): string {
  const parts = path.split('/');
  const cleaned = parts.map((part, i) => {
    if (!stripIds) return part;
    if (i < parts.length - 1) return stripId(part);
    const dot = part.lastIndexOf('.');
    return dot > 0 ? stripId(part.slice(0, dot)) + part.slice(dot) : stripId(part);
  });
  const last = cleaned.length - 1;
  cleaned[last] = cleaned[last]!.replace(/\.csv$/i, '.md');
  return cleaned.join('/');
}
