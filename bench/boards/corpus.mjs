// The boards corpus the board benchmarks share: a project folder with one large board and one of
// dated cards, written straight as files, and the linked cards made in the running program.
//
//   import { writeBoardsCorpus, linkCorpus } from '../boards/corpus.mjs';
//   const corpus = writeBoardsCorpus(folder);          // files only, before the program starts
//   ... open the folder in the program, wait for its first scan ...
//   await linkCorpus(app, corpus);                     // the linked cards, as the card view makes them
//
// The large board ("Views board"): 10,000 cards in 4 lists with 6 labels and four custom fields
// (Notes text, Cost and Hours numbers, Paid check), due dates spread over ±400 days around today (every tenth card
// has none), 1,000 of them linked to the check items of 100 pages, and one in twenty of both
// kinds archived (500). The dated board ("Dated board"): 5,000 cards, each with a due date in the
// same span. Every value is a function of the card's number and today, so two runs on one day
// build the same folder. Other benchmarks import it; bench/boards/bench.mjs measures the views.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const COLOURS = ['red', 'orange', 'yellow', 'green', 'blue', 'purple'];
const STATUSES = ['todo', 'doing', 'done'];
const PRIORITIES = ['low', 'normal', 'normal', 'high'];
const PREFIX = '3d8a5f20-6c4b-4e19-9a7d';
const id = (kind, k) => `${PREFIX}-${kind}${String(k).padStart(12 - kind.length, '0')}`;

/** The local date `n` days after `from`, as `YYYY-MM-DD`. */
function dayAfter(from, n) {
  const at = new Date(from.getFullYear(), from.getMonth(), from.getDate() + n);
  return `${String(at.getFullYear()).padStart(4, '0')}-${String(at.getMonth() + 1).padStart(2, '0')}-${String(at.getDate()).padStart(2, '0')}`;
}

/**
 * Writes the corpus into `root` (created when missing) and says what it holds.
 * @param {string} root
 * @param {{cards?: number, dated?: number, pages?: number, today?: Date}} [sizes]
 */
export function writeBoardsCorpus(root, { cards = 10000, dated = 5000, pages = 100, today = new Date() } = {}) {
  const linked = Math.min(cards, Math.round(cards / 10));
  const perPage = Math.max(1, Math.ceil(linked / pages));
  const board = {
    id: id('b', 1),
    name: 'Views board',
    lists: Array.from({ length: 4 }, (_, k) => ({ id: id('a', k), name: ['Inbox', 'Next', 'Waiting', 'Later'][k] })),
    labels: Array.from({ length: 6 }, (_, k) => ({ color: COLOURS[k], id: id('e', k), name: ['Bug', 'Idea', 'Design', 'Ops', 'Docs', 'Urgent'][k] })),
    fields: [
      { id: id('f', 1), kind: 'text', name: 'Notes' },
      { id: id('f', 2), kind: 'number', name: 'Cost' },
      { id: id('f', 3), kind: 'check', name: 'Paid' },
      { id: id('f', 4), kind: 'number', name: 'Hours' },
    ],
  };
  const datedBoard = { id: id('b', 2), name: 'Dated board', lists: [{ id: id('a', 100), name: 'Dates' }], labels: [], fields: [] };
  const field = (k) => `field:${board.fields[k].id}`;

  /** What card `k` of the large board holds there: list, place, labels, dates, fields; archived every twentieth free card. */
  const onBoard = (k) => {
    const b = board.id;
    const data = {
      // Shifted every twenty cards, so that the archived ones fall in every list.
      [`list:${b}`]: board.lists[(k + Math.floor(k / 20)) % 4].id,
      [`order:${b}`]: 1024 * (Math.floor(k / 4) + 1),
      priority: PRIORITIES[k % 4],
      due: k % 10 === 9 ? null : dayAfter(today, ((k * 37) % 801) - 400),
    };
    if (k % 3 !== 0) data[`labels:${b}`] = Array.from({ length: 1 + (k % 2) }, (_, j) => board.labels[(k + j * 2) % 6].id);
    if (k % 2 === 0) data[field(0)] = `Note ${k} on the ${['roof', 'budget', 'launch', 'garden'][k % 4]}`;
    if (k % 5 !== 4) data[field(1)] = ((k * 7919) % 100000) / 100;
    data[field(2)] = k % 3 === 0;
    if (k % 4 !== 3) data[field(3)] = (k % 40) / 2 + 0.5;
    return data;
  };

  mkdirSync(join(root, '.quillfen/boards'), { recursive: true });
  mkdirSync(join(root, '.quillfen/tasks'), { recursive: true });
  mkdirSync(join(root, 'Notes'), { recursive: true });
  const json = (path, value) => writeFileSync(join(root, path), `${JSON.stringify(value, null, 2)}\n`);
  json('.quillfen/project.json', { id: id('d', 1), version: 1 });
  for (const held of [board, datedBoard])
    json(`.quillfen/boards/${held.id}.json`, { data: { columns: {}, fields: held.fields, labels: held.labels, lists: held.lists, name: held.name }, id: held.id, version: 1 });

  const free = cards - linked;
  const archived = [];
  for (let k = 0; k < free; k++) {
    const card = id('c', k);
    const data = { boards: [board.id], order: 1024 * (k + 1), status: STATUSES[k % 3], title: `${k % 10 === 0 ? 'Quarter review' : 'Card'} ${k} of the views board`, ...onBoard(k) };
    if (k % 20 === 19) {
      data[`archived:${board.id}`] = true;
      archived.push(card);
    }
    json(`.quillfen/tasks/${card}.json`, { block: null, data, id: card, page: null, version: 1 });
  }
  const links = [];
  for (let p = 0, placed = 0; p < pages && placed < linked; p++, placed += perPage) {
    const path = `Notes/Note ${String(p).padStart(3, '0')}.md`;
    const count = Math.min(perPage, linked - placed);
    const items = Array.from({ length: count }, (_, j) => `- [ ] Linked task ${p}.${j} from a page of notes`);
    writeFileSync(join(root, path), `# Note ${p}\n\nSome text of note ${p}.\n\n${items.join('\n')}\n`);
    const patches = Array.from({ length: count }, (_, j) => ({ ...onBoard(free + placed + j), status: STATUSES[(p + j) % 3] }));
    for (const [j, patch] of patches.entries()) if ((placed + j) % 20 === 19) patch[`archived:${board.id}`] = true;
    links.push({ path, patches });
  }
  for (let k = 0; k < dated; k++) {
    const card = id('dd', k);
    const data = {
      boards: [datedBoard.id],
      order: 1024 * (k + 1),
      status: STATUSES[k % 3],
      title: `Dated card ${k}`,
      [`list:${datedBoard.id}`]: datedBoard.lists[0].id,
      [`order:${datedBoard.id}`]: 1024 * (k + 1),
      priority: PRIORITIES[k % 4],
      due: dayAfter(today, ((k * 53) % 801) - 400),
    };
    json(`.quillfen/tasks/${card}.json`, { block: null, data, id: card, page: null, version: 1 });
  }
  return {
    root,
    board: { ...board, cards, linked: links.reduce((sum, page) => sum + page.patches.length, 0), archived: archived.length + links.reduce((sum, page) => sum + page.patches.filter((patch) => patch[`archived:${board.id}`]).length, 0) },
    dated: { ...datedBoard, cards: dated },
    /** The pages and, per page, the board data of each linked card, for `linkCorpus`. */
    links,
    /** A word in the title of every tenth free card, for a search. */
    word: 'quarter',
  };
}

/**
 * Links the check items of the corpus's pages to the large board in the running program (the
 * testing program's `bindChecks` hook), twenty pages a save. The program must have opened the
 * folder and finished its first scan. Resolves to the number of cards linked.
 */
export async function linkCorpus(app, corpus) {
  await app.browser.setTimeout({ script: 600000 });
  let linked = 0;
  for (let k = 0; k < corpus.links.length; k += 20) linked += await app.hook('bindChecks', corpus.board.name, corpus.links.slice(k, k + 20));
  if (linked !== corpus.board.linked) throw new Error(`bench/boards: linked ${linked} check items of ${corpus.board.linked}`);
  await app.hook('flush');
  return linked;
}
