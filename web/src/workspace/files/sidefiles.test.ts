import { describe, expect, it, vi } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { blockSignature } from '../document/edits';
import {
  blockLayoutSchema,
  boardFile,
  checkedLayoutEntry,
  collectMetadata,
  formatJsonFile,
  isUserPropertyKey,
  loadMetadata,
  metadataPath,
  pageFile,
  parseCanvasEdge,
  projectMarker,
  cardFile,
  cardFileSchema,
  cardSchema,
  keepsCardRules,
  type MetadataFile,
  type MetadataFolder,
  type MetadataRead,
  type PageMetadata,
  type CardData,
} from './sidefiles';
import { random } from '../testing/corpus';

const PROJECT = '5b0f3c55-3f6e-4c84-9d37-0d1e5f0a4e11';
const PAGE = '2f1c5a3e-8d4b-4c1a-9e7f-6a5b4c3d2e1f';
const BLOCK = '9a8b7c6d-5e4f-4a3b-8c2d-1e0f9a8b7c6d';
const BLOCK2 = '1b2c3d4e-5f60-4718-8293-a4b5c6d7e8f9';
const BOARD = '7e6d5c4b-3a29-4817-b6f5-e4d3c2b1a098';
const LIST = '0a1b2c3d-4e5f-4061-8273-8495a6b7c8d9';
const LABEL = 'c0ffee00-1234-4abc-8def-0123456789ab';
const TASK = 'f0e1d2c3-b4a5-4968-8776-655443322110';
const TASK2 = 'e1d2c3b4-a5f6-4879-9a6b-5c4d3e2f1a0b';
const FIELD = 'aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee';

function codeOf(run: () => unknown): string | null {
  try {
    run();
  } catch (error) {
    return error instanceof QuillfenError ? error.code : `not a QuillfenError: ${String(error)}`;
  }
  return null;
}

describe('metadataPath', () => {
  it('keeps the identifier as stored', () => {
    expect(metadataPath('pages', PAGE)).toBe(`.quillfen/pages/${PAGE}.json`);
    expect(metadataPath('tasks', TASK.toUpperCase())).toBe(`.quillfen/tasks/${TASK.toUpperCase()}.json`);
  });
});

describe('formatJsonFile', () => {
  it('writes the marker byte for byte', () => {
    expect(formatJsonFile(projectMarker(PROJECT))).toBe(`{\n  "version": 1,\n  "id": "${PROJECT}"\n}\n`);
  });

  it('writes a card in the fixed key order, extra keys in the order held, without people', () => {
    const text = formatJsonFile(
      cardFile({
        id: TASK,
        page: null,
        block: null,
        data: {
          [`list:${BOARD}`]: LIST,
          title: 'Call Anna',
          order: 1536,
          assignee: 'someone',
          members: ['x'],
          boards: [BOARD],
          [`field:${FIELD}`]: 2.5,
          due: '2026-03-01',
          priority: 'high',
          checklists: [],
          status: 'todo',
        },
      }),
    );
    expect(text).toBe(
      [
        '{',
        `  "id": "${TASK}",`,
        '  "version": 1,',
        '  "page": null,',
        '  "block": null,',
        '  "data": {',
        '    "status": "todo",',
        '    "priority": "high",',
        '    "boards": [',
        `      "${BOARD}"`,
        '    ],',
        '    "due": "2026-03-01",',
        '    "order": 1536,',
        '    "title": "Call Anna",',
        '    "checklists": [],',
        `    "list:${BOARD}": "${LIST}",`,
        `    "field:${FIELD}": 2.5`,
        '  }',
        '}',
        '',
      ].join('\n'),
    );
  });

  it('writes a board and a page file in their key orders', () => {
    const board = formatJsonFile(
      boardFile({
        id: BOARD,
        data: { lists: [{ color: 'red', name: 'Now', id: LIST }], columns: {}, fields: [], name: 'Plan' },
      }),
    );
    expect(board).toBe(
      `{\n  "id": "${BOARD}",\n  "version": 1,\n  "data": {\n    "name": "Plan",\n    "fields": [],\n    "columns": {},\n` +
        `    "lists": [\n      {\n        "id": "${LIST}",\n        "name": "Now",\n        "color": "red"\n      }\n    ]\n  }\n}\n`,
    );
    const page = formatJsonFile(
      pageFile({
        layout: { page: { props: { a: 'b' }, full: true, width: 40 } },
        anchors: [{ signature: '0:ztntfp:45h', id: BLOCK }],
        path: 'Notes/Plan.md',
        id: PAGE,
        version: 1,
      } as PageMetadata),
    );
    expect(page).toBe(
      `{\n  "version": 1,\n  "id": "${PAGE}",\n  "path": "Notes/Plan.md",\n  "anchors": [\n    {\n      "id": "${BLOCK}",\n` +
        `      "signature": "0:ztntfp:45h"\n    }\n  ],\n  "layout": {\n    "page": {\n      "width": 40,\n      "full": true,\n` +
        `      "props": {\n        "a": "b"\n      }\n    }\n  }\n}\n`,
    );
  });

  it.each([
    ['two anchors with one id', [{ id: BLOCK, signature: 'a' }, { id: BLOCK, signature: 'b' }]],
    ['a signature of 65 characters', [{ id: BLOCK, signature: 'x'.repeat(65) }]],
    ['an anchor without a UUID', [{ id: 'block-1', signature: 'a' }]],
    ['an anchor that is no object', [null]],
  ])('a page side file with %s is not written', (_name, anchors) => {
    const metadata = { version: 1, id: PAGE, path: 'Notes/Plan.md', anchors, layout: {} } as unknown as PageMetadata;
    expect(() => pageFile(metadata)).toThrow(QuillfenError);
  });

  it('layout entries checked before are taken as they are, under keys checked as ever; the others are checked', () => {
    const known = checkedLayoutEntry(blockLayoutSchema.parse({ props: { 'canvas.1': '{"x":1}' }, tint: 'red' }));
    expect(Object.isFrozen(known.props)).toBe(true);
    const file = (layout: Record<string, unknown>) => ({ version: 1, id: PAGE, path: 'Notes/Plan.md', anchors: [], layout }) as unknown as PageMetadata;
    const checked = pageFile(file({ [BLOCK2]: { width: 40 }, [BLOCK]: known, page: { full: true } }));
    expect(checked.layout[BLOCK]).toBe(known);
    expect(Object.keys(checked.layout)).toEqual([BLOCK2, BLOCK, 'page']);
    expect(formatJsonFile(checked)).toBe(formatJsonFile(pageFile(file({ [BLOCK2]: { width: 40 }, [BLOCK]: { tint: 'red', props: { 'canvas.1': '{"x":1}' } }, page: { full: true } }))));
    expect(() => pageFile(file({ 'not-a-uuid': known }))).toThrow(QuillfenError);
    expect(() => pageFile(file({ [BLOCK]: known, [BLOCK2]: { width: 10 } }))).toThrow(QuillfenError);
    expect(() => pageFile(file({ [BLOCK]: { ...known, extra: 1 } }))).toThrow(QuillfenError);
  });

  it('escapes only what JSON needs, control characters included', () => {
    const value = 'q"b\\\b\f\n\r\t\u0000\u001f\u007f\u0085\u009f\u00a0é😀\u2028/<\ud800x\udc00\udbff';
    expect(formatJsonFile({ s: value })).toBe(
      '{\n  "s": "q\\"b\\\\\\b\\f\\n\\r\\t\\u0000\\u001f\\u007f\\u0085\\u009f\u00a0é😀\u2028/<\\ud800x\\udc00\\udbff"\n}\n',
    );
    // Reads back to the same text.
    expect((JSON.parse(formatJsonFile({ s: value })) as { s: string }).s).toBe(value);
  });

  it.each([
    [1, '1'],
    [-0, '0'],
    [0.1, '0.1'],
    [1 / 3, '0.3333333333333333'],
    [1e21, '1e+21'],
    [1.5e-7, '1.5e-7'],
    [-1024, '-1024'],
    [2 ** 53 + 2, '9007199254740994'],
  ])('writes %d as %s', (number, text) => {
    expect(formatJsonFile(number)).toBe(`${text}\n`);
    expect(JSON.parse(formatJsonFile(number))).toBe(number === 0 ? 0 : number);
  });

  it('lays out nesting and empties, skips undefined members and refuses non-finite numbers', () => {
    expect(formatJsonFile({ a: [[], {}, [1, { b: null }]], skip: undefined, c: true })).toBe(
      '{\n  "a": [\n    [],\n    {},\n    [\n      1,\n      {\n        "b": null\n      }\n    ]\n  ],\n  "c": true\n}\n',
    );
    expect(formatJsonFile([])).toBe('[]\n');
    expect(codeOf(() => formatJsonFile({ n: Number.NaN }))).toBe('invalid_metadata');
    expect(codeOf(() => formatJsonFile({ n: Infinity }))).toBe('invalid_metadata');
  });
});

// A consistent folder: marker, board, card on the board, block card and page file.
function baseFiles(): Record<string, unknown> {
  return {
    '.quillfen/project.json': { version: 1, id: PROJECT },
    [metadataPath('boards', BOARD)]: {
      id: BOARD,
      version: 1,
      data: {
        name: 'Plan',
        fields: [{ id: FIELD, name: 'Cost', kind: 'number' }],
        columns: { todo: 'Later' },
        lists: [{ id: LIST, name: 'Now' }],
        labels: [{ id: LABEL, name: 'Urgent', color: 'red' }],
      },
    },
    [metadataPath('tasks', TASK)]: {
      id: TASK,
      version: 1,
      page: null,
      block: null,
      data: {
        status: 'todo',
        priority: 'normal',
        boards: [BOARD],
        due: null,
        order: 1024,
        title: 'Call Anna',
        [`list:${BOARD}`]: LIST,
        [`labels:${BOARD}`]: [LABEL],
        [`tie:${BOARD}`]: '8',
        [`field:${FIELD}`]: true,
      },
    },
    [metadataPath('tasks', TASK2)]: {
      id: TASK2,
      version: 1,
      page: PAGE,
      block: BLOCK,
      data: { status: 'done', priority: 'low', boards: [], due: '2024-02-29', order: 0 },
    },
    [metadataPath('pages', PAGE)]: {
      version: 1,
      id: PAGE,
      path: 'Notes/Plan.md',
      anchors: [
        { id: BLOCK, signature: '3:abc:def' },
        { id: BLOCK2, signature: '0:ztntfp:45h' },
      ],
      layout: { page: { icon: '📘' }, [BLOCK]: { tint: 'blue' } },
    },
  };
}

type Files = Record<string, unknown>;

function entries(files: Files): MetadataFile[] {
  return Object.entries(files).map(([path, value], index) => ({
    path,
    text: typeof value === 'string' ? value : JSON.stringify(value),
    hash: `hash${index}`,
  }));
}

function collect(files: Files) {
  return collectMetadata(entries(files));
}

const task = (files: Files, id = TASK) => files[metadataPath('tasks', id)] as { page: unknown; block: unknown; data: Record<string, unknown> };
const board = (files: Files) => files[metadataPath('boards', BOARD)] as { data: Record<string, unknown> };
const page = (files: Files) => files[metadataPath('pages', PAGE)] as Record<string, unknown>;

function checklists(lists: number, items: number, text = 'x') {
  let n = 0;
  const id = () => `00000000-0000-4000-8000-${(n++).toString(16).padStart(12, '0')}`;
  return Array.from({ length: lists }, () => ({
    id: id(),
    name: 'List',
    items: Array.from({ length: items }, () => ({ id: id(), text, checked: false })),
  }));
}

describe('collectMetadata', () => {
  it('loads a consistent folder', () => {
    const result = collect(baseFiles());
    expect(result.project).toBe(PROJECT);
    expect([...result.lookup.keys()]).toEqual(['notes/plan.md']);
    expect(result.boards.get(BOARD)).toMatchObject({ id: BOARD, version: 0, data: { name: 'Plan' } });
    expect(result.tasks.get(TASK)).toMatchObject({ version: 0, versions: {}, page: null, block: null });
    expect(result.tasks.get(TASK)!.data.assignee).toBeNull();
    expect(result.tasks.get(TASK2)).toMatchObject({ page: PAGE, block: BLOCK });
    expect(result.hashes.get(metadataPath('pages', PAGE))).toBe('hash4');
    expect(result.hashes.size).toBe(5);
  });

  it('loads an empty folder with no project', () => {
    const result = collect({});
    expect(result.project).toBeNull();
    expect(result.lookup.size).toBe(0);
  });

  it('drops an unknown key inside an anchor', () => {
    const files = baseFiles();
    (page(files).anchors as Record<string, unknown>[])[0]!.extra = 1;
    expect(collect(files).lookup.get('notes/plan.md')!.anchors[0]).toEqual({ id: BLOCK, signature: '3:abc:def' });
  });

  it('accepts what the rules allow at their bounds', () => {
    const cases: [string, (files: Files) => void][] = [
      ['a task whose board file is absent, whatever its list', (f) => {
        delete f[metadataPath('boards', BOARD)];
        task(f).data[`list:${BOARD}`] = 'dddddddd-dddd-4ddd-8ddd-dddddddddddd';
      }],
      ['a lower-case custom field set to true', (f) => void (task(f).data[`field:${FIELD}`] = true)],
      ['null board-bound values', (f) => {
        Object.assign(task(f).data, { [`list:${BOARD}`]: null, [`labels:${BOARD}`]: null, [`order:${BOARD}`]: null, [`tie:${BOARD}`]: null, [`archived:${BOARD}`]: null });
      }],
      ['20 checklists of 15 items', (f) => void (task(f).data.checklists = checklists(20, 15))],
      ['a title of 500 code points', (f) => void (task(f).data.title = '😀'.repeat(500))],
      ['upper-case object identifiers', (f) => {
        const value = task(f, TASK2);
        delete f[metadataPath('tasks', TASK2)];
        f[metadataPath('tasks', TASK2.toUpperCase())] = { ...value, id: TASK2.toUpperCase(), page: PAGE.toUpperCase() };
      }],
      ['the nil and max identifiers', (f) => {
        (page(f).anchors as Record<string, unknown>[])[0]!.id = '00000000-0000-0000-0000-000000000000';
        (page(f).anchors as Record<string, unknown>[])[1]!.id = 'FFFFFFFF-FFFF-FFFF-FFFF-FFFFFFFFFFFF';
      }],
      ['a full schedule', (f) => {
        Object.assign(task(f).data, { due: '2026-12-31', start: '2026-01-01', dueTime: '23:59', reminder: 10080, repeat: 'yearly' });
      }],
      ['an order just inside the bound', (f) => void (task(f).data.order = -999_999_999_999_999)],
      ['a tie of 4096 digits', (f) => void (task(f).data[`tie:${BOARD}`] = 'f'.repeat(4096))],
      ['a description of 16,000 bytes', (f) => void (task(f).data.description = 'ж'.repeat(8000))],
      ['kanban columns of statuses and lists', (f) => void (board(f).data.kanbanColumns = ['todo', LIST, 'done'])],
      ['a .TXT page path', (f) => void (page(f).path = 'notes/a.TXT')],
    ];
    for (const [name, change] of cases) {
      const files = baseFiles();
      change(files);
      expect(codeOf(() => collect(files)), name).toBeNull();
    }
  });

  const refusals: [string, (files: Files) => Files | void][] = [
    ['page files without a marker', (f) => void delete f['.quillfen/project.json']],
    ['a marker of version 2', (f) => void (f['.quillfen/project.json'] = { version: 2, id: PROJECT })],
    ['a marker with an extra key', (f) => void (f['.quillfen/project.json'] = { version: 1, id: PROJECT, name: 'x' })],
    ['text that is no JSON', (f) => void (f[metadataPath('boards', BOARD)] = '{"id":')],
    ['a page file named by another id', (f) => void (page(f).id = BLOCK)],
    ['a page path naming a PDF file', (f) => void (page(f).path = 'Notes/Plan.pdf')],
    ['a page path with a bad part', (f) => void (page(f).path = 'Notes/dist/Plan.md')],
    ['two page paths that differ in letter case', (f) => {
      const other = '3c2b1a09-8f7e-4d6c-9b5a-493827161504';
      f[metadataPath('pages', other)] = { ...page(f), id: other, path: 'notes/PLAN.md' };
    }],
    ['an unknown key at the top of a page file', (f) => void (page(f).extra = 1)],
    ['an unknown key in a layout entry', (f) => void ((page(f).layout as Record<string, Record<string, unknown>>).page!.colour = 'x')],
    ['a layout key that is no identifier', (f) => void ((page(f).layout as Record<string, unknown>).block = {})],
    ['a layout width of 81', (f) => void ((page(f).layout as Record<string, unknown>).page = { width: 81 })],
    ['two anchors with one id', (f) => void ((page(f).anchors as Record<string, unknown>[])[1]!.id = BLOCK)],
    ['a signature of 65 characters', (f) => void ((page(f).anchors as Record<string, unknown>[])[0]!.signature = 'x'.repeat(65))],
    ['an identifier of version 9', (f) => void ((page(f).anchors as Record<string, unknown>[])[0]!.id = '9a8b7c6d-5e4f-9a3b-8c2d-1e0f9a8b7c6d')],
    ['an identifier of variant c', (f) => void ((page(f).anchors as Record<string, unknown>[])[0]!.id = '9a8b7c6d-5e4f-4a3b-cc2d-1e0f9a8b7c6d')],
    ['a file at an unknown path', (f) => void (f['.quillfen/notes.json'] = { id: PAGE })],
    ['a task under the boards folder', (f) => {
      f[metadataPath('boards', TASK)] = task(f);
      delete f[metadataPath('tasks', TASK)];
    }],
    ['a task named by another id', (f) => {
      f[metadataPath('tasks', LABEL)] = task(f);
      delete f[metadataPath('tasks', TASK)];
    }],
    ['a free task without title', (f) => void delete task(f).data.title],
    ['a task with a page and no block', (f) => void (task(f, TASK2).block = null)],
    ['two tasks bound to one block', (f) => void (f[metadataPath('tasks', TASK)] = { ...task(f), id: TASK, page: PAGE, block: BLOCK })],
    ['a task carrying inboxAt', (f) => void (task(f).data.inboxAt = 1_700_000_000_000)],
    ['a task carrying inboxArchived', (f) => void (task(f).data.inboxArchived = false)],
    ['a task carrying its assignee', (f) => void (task(f).data.assignee = null)],
    ['an unknown data key', (f) => void (task(f).data.colour = 'red')],
    ['a custom field with upper-case letters', (f) => void (task(f).data[`field:${FIELD.toUpperCase()}`] = true)],
    ['a custom field holding a list', (f) => void (task(f).data[`field:${FIELD}`] = [1])],
    ['a board key of a board the card is not on', (f) => void (task(f, TASK2).data[`order:${BOARD}`] = 5)],
    ['a list the loaded board lacks', (f) => void (task(f).data[`list:${BOARD}`] = 'dddddddd-dddd-4ddd-8ddd-dddddddddddd')],
    ['a label the loaded board lacks', (f) => void (task(f).data[`labels:${BOARD}`] = ['dddddddd-dddd-4ddd-8ddd-dddddddddddd'])],
    ['a tie with an upper-case digit', (f) => void (task(f).data[`tie:${BOARD}`] = '8F')],
    ['an empty tie', (f) => void (task(f).data[`tie:${BOARD}`] = '')],
    ['a tie of 4097 digits', (f) => void (task(f).data[`tie:${BOARD}`] = 'f'.repeat(4097))],
    ['an upper-case board reference', (f) => void (task(f, TASK2).data.boards = [BOARD.toUpperCase()])],
    ['a board listed twice', (f) => void (task(f).data.boards = [BOARD, BOARD])],
    ['an order of 10^15', (f) => void (task(f).data.order = 1e15)],
    ['an unknown status', (f) => void (task(f).data.status = 'waiting')],
    ['29 February of a common year', (f) => void (task(f).data.due = '2025-02-29')],
    ['29 February 1900', (f) => void (task(f).data.due = '1900-02-29')],
    ['a day 31 in April', (f) => void (task(f).data.due = '2026-04-31')],
    ['a due time of 24:00', (f) => void (task(f).data.dueTime = '24:00')],
    ['a due time without its leading zero', (f) => void (task(f).data.dueTime = '9:00')],
    ['a reminder of 20 minutes', (f) => void (task(f).data.reminder = 20)],
    ['a title with a tab', (f) => void (task(f).data.title = 'a\tb')],
    ['a title with blanks around it', (f) => void (task(f).data.title = ' a')],
    ['a title of 501 code points', (f) => void (task(f).data.title = '😀'.repeat(501))],
    ['a title with a lone surrogate', (f) => void (task(f).data.title = 'a\ud800')],
    ['a description of 16,001 bytes', (f) => void (task(f).data.description = 'ж'.repeat(8000) + 'x')],
    ['a description with NUL', (f) => void (task(f).data.description = 'a\u0000')],
    ['301 checklist items', (f) => {
      const lists = checklists(20, 15);
      lists[0]!.items.push({ id: 'ffffffff-0000-4000-8000-000000000001', text: 'x', checked: false });
      task(f).data.checklists = lists;
    }],
    ['checklists of more than 48,000 bytes', (f) => void (task(f).data.checklists = checklists(2, 50, 'x'.repeat(500)))],
    ['a checklist id reused by an item', (f) => {
      const lists = checklists(1, 1);
      lists[0]!.items[0]!.id = lists[0]!.id;
      task(f).data.checklists = lists;
    }],
    ['two lists named alike but for case', (f) => void (board(f).data.lists = [{ id: LIST, name: 'Now' }, { id: LABEL, name: 'NOW' }])],
    ['a list name with a line break', (f) => void (board(f).data.lists = [{ id: LIST, name: 'a\nb' }])],
    ['an upper-case list id', (f) => void (board(f).data.lists = [{ id: LIST.toUpperCase(), name: 'Now' }])],
    ['a label without colour', (f) => void (board(f).data.labels = [{ id: LABEL, name: 'Urgent' }])],
    ['a board without columns', (f) => void delete board(f).data.columns],
    ['a board name of 161 characters', (f) => void (board(f).data.name = 'n'.repeat(161))],
    ['kanban columns naming one list twice', (f) => void (board(f).data.kanbanColumns = [LIST, LIST])],
    ['an unknown board key', (f) => void (board(f).data.owner = 'x')],
  ];

  it.each(refusals)('refuses %s', (_name, change) => {
    const files = baseFiles();
    change(files);
    expect(codeOf(() => collect(files))).toBe('invalid_metadata');
  });

  it('refuses a path added twice', () => {
    const list = entries(baseFiles());
    expect(codeOf(() => collectMetadata([...list, list[1]!]))).toBe('invalid_metadata');
  });
});

describe('builders', () => {
  it('fail with the validator error and never write inbox cards', () => {
    const data: CardData = { status: 'todo', priority: 'normal', boards: [], due: null, order: 0, title: 'x' };
    expect(codeOf(() => cardFile({ id: TASK, page: null, block: null, data }))).toBeNull();
    expect(codeOf(() => cardFile({ id: TASK, page: null, block: null, data: { ...data, inboxAt: 5 } }))).toBe('invalid_metadata');
    expect(codeOf(() => boardFile({ id: BOARD, data: { name: '', fields: [], columns: {} } }))).toBe('invalid_metadata');
    expect(codeOf(() => projectMarker('nope'))).toBe('invalid_metadata');
  });
});

describe('canvas edges and property keys', () => {
  const edge = (extra: Record<string, unknown> = {}, order: unknown = 0) =>
    JSON.stringify({ edge: { id: 'e1', fromNode: BLOCK, toNode: BLOCK2, ...extra }, order });

  it.each([
    [edge(), true],
    [edge({ fromSide: 'left', toEnd: 'arrow', color: '#a0B1c2', label: 'x' }), true],
    [edge({ color: '6' }), true],
    [edge({ color: '7' }), false],
    [edge({ fromSide: 'middle' }), false],
    [edge({ id: '' }), false],
    [edge({ id: 'a\u0001' }), false],
    [edge({ label: 'l'.repeat(257) }), false],
    [edge({ extra: 1 }), false],
    [edge({}, -1), false],
    [edge({}, 1.5), false],
    ['not json', false],
  ])('%s parses: %s', (text, valid) => {
    expect(parseCanvasEdge(text) !== null).toBe(valid);
  });

  it.each([
    ['Owner', true],
    ['  ', false],
    ['k'.repeat(101), false],
    ['quillfen.page.heading-name', false],
    ['QUILLFEN:x', false],
    ['Canvas.edge', false],
    ['__hidden', false],
    ['prototype', false],
    ['constructor', false],
    ['tab\tkey', false],
    ['canvasish', true],
  ])('%j is a user property key: %s', (key, valid) => {
    expect(isUserPropertyKey(key)).toBe(valid);
  });
});

describe('loadMetadata', () => {
  function folder(items: MetadataRead[][], log: string[] = []): MetadataFolder {
    return {
      async metadataPaths(pages = true) {
        log.push(`paths ${pages}`);
        return items.flat().map((item) => item.path);
      },
      async *batches(paths, size) {
        log.push(`batches ${paths.length} ${size}`);
        for (const batch of items) {
          log.push('batch');
          yield batch;
        }
      },
    };
  }
  const read = (path: string, value: unknown, hash = 'h'): MetadataRead => ({ path, file: { text: JSON.stringify(value), hash } });
  const files = baseFiles();
  const all = Object.entries(files).map(([path, value], index) => read(path, value, `h${index}`));

  it('reads every side file in batches and collects them', async () => {
    const log: string[] = [];
    const result = await loadMetadata(folder([all.slice(0, 2), all.slice(2)], log), false);
    expect(result.project).toBe(PROJECT);
    expect(result.tasks.size).toBe(2);
    expect(log).toEqual(['paths false', 'batches 5 64', 'batch', 'batch']);
  });

  it.each([
    ['a read error', [{ path: all[1]!.path, file: null, error: 'io' }], 'io'],
    ['a vanished file', [{ path: all[1]!.path, file: null }], 'metadata_changed'],
    ['a bad file', [read(all[1]!.path, { id: BOARD })], 'invalid_metadata'],
  ])('fails on %s', async (_name, second, code) => {
    const failure = await loadMetadata(folder([[all[0]!], second])).catch((error: QuillfenError) => error.code);
    expect(failure).toBe(code);
  });

  it('stops with closed before the next batch', async () => {
    const log: string[] = [];
    const closed = () => log.includes('batch');
    const failure = await loadMetadata(folder([[all[0]!], [all[1]!]], log), true, closed).catch((error: QuillfenError) => error.code);
    expect(failure).toBe('closed');
    expect(log.filter((l) => l === 'batch')).toHaveLength(1);
  });
});

describe('block signatures', () => {
  // An independent computation in exact integer arithmetic, one UTF-16 unit at a time.
  function expected(raw: string): string {
    const mask = (1n << 32n) - 1n;
    let fnv = 2166136261n;
    let second = 5381n;
    for (let i = 0; i < raw.length; i++) {
      const unit = BigInt(raw.charCodeAt(i));
      fnv = ((fnv ^ unit) * 16777619n) & mask;
      second = ((second * 33n) & mask) ^ unit;
    }
    return `${raw.length}:${fnv.toString(36)}:${second.toString(36)}`;
  }

  it.each(['', 'a', 'foobar', '# Заголовок', 'emoji 😀 and ж', '\ufeff\u0000\uffff', '- [ ] task', 'x'.repeat(1000)])('%j', (raw) => {
    expect(blockSignature({ raw })).toBe(expected(raw));
  });

  it('matches published FNV-1a values and ignores the state of a task box', () => {
    expect(blockSignature({ raw: '' })).toBe('0:ztntfp:45h');
    expect(blockSignature({ raw: 'a' }).split(':')[1]).toBe((0xe40c292c).toString(36));
    expect(blockSignature({ raw: 'foobar' }).split(':')[1]).toBe((0xbf9cf968).toString(36));
    expect(blockSignature({ raw: '  * [X] done' })).toBe(expected('  * [ ] done'));
    expect(blockSignature({ raw: '- [x] a' })).toBe(blockSignature({ raw: '- [ ] a' }));
    // A unit above 0xff enters the hash whole, not as its low byte.
    expect(blockSignature({ raw: '\u0461' })).not.toBe(blockSignature({ raw: '\u0061' }));
  });
});

describe('the card rules of a plain card', () => {
  const task = (data: Record<string, unknown>, source: Partial<{ id: unknown; version: unknown; page: unknown; block: unknown }> = {}) => ({
    id: BLOCK2,
    version: 1,
    page: null,
    block: null,
    ...source,
    data: { status: 'todo', priority: 'normal', boards: [BOARD], due: null, order: 0, title: 'Plan', ...data },
  });
  const upper = BOARD.toUpperCase();
  // Each case once as the rules answer it: the quick check must never take what the schema
  // refuses, and must leave the rest to the schema.
  it.each<[string, ReturnType<typeof task> | Record<string, unknown>, boolean]>([
    ['a card with the common fields', task({}), true],
    ['a description and a due date', task({ description: 'Line\n\tmore', due: '2024-02-29' }), true],
    ['a card of a block without a title', { ...task({}, { page: PAGE, block: BLOCK }), data: { status: 'done', priority: 'high', boards: [], due: null, order: -5.5 } }, true],
    ['a page without its block', task({}, { page: PAGE }), false],
    ['a card of no block without a title', { ...task({}), data: { status: 'todo', priority: 'normal', boards: [], due: null, order: 0 } }, false],
    ['an id that is no UUID', task({}, { id: 'card-1' }), false],
    ['another version', task({}, { version: 2 }), false],
    ['a block that is no UUID', task({}, { page: PAGE, block: 'b' }), false],
    ['another status', task({ status: 'blocked' }), false],
    ['no priority', (() => { const t = task({}); delete (t.data as Record<string, unknown>).priority; return t; })(), false],
    ['a board in capitals', task({ boards: [upper] }), false],
    ['a board twice', task({ boards: [BOARD, BOARD] }), false],
    ['101 boards', task({ boards: Array.from({ length: 101 }, (_, k) => `${String(k).padStart(8, '0')}-0000-4000-8000-000000000000`) }), false],
    ['100 boards', task({ boards: Array.from({ length: 100 }, (_, k) => `${String(k).padStart(8, '0')}-0000-4000-8000-000000000000`) }), true],
    ['a day no calendar has', task({ due: '2023-02-29' }), false],
    ['an order at the limit', task({ order: 1e15 }), false],
    ['an order that is no number', task({ order: NaN }), false],
    ['a title with spaces around it', task({ title: ' Plan' }), false],
    ['a title with a control character', task({ title: 'Pl\u0085an' }), false],
    ['a title of 500 code points', task({ title: '😀'.repeat(500) }), true],
    ['a title of 501 code points', task({ title: 'a'.repeat(501) }), false],
    ['an empty title', task({ title: '' }), false],
    ['a description with NUL', task({ description: 'a\u0000b' }), false],
    ['a description of 16,001 UTF-8 bytes', task({ description: 'ж'.repeat(8000) + 'a' }), false],
    ['a lone surrogate in the description', task({ description: 'a\ud800' }), false],
    ['a custom field', task({ 'field:Effort': 3 }), false],
    ['a list on its board', task({ [`list:${BOARD}`]: LIST }), true],
    ['a start date', task({ start: '2024-01-01' }), true],
    ['a start that is no date', task({ start: 'soon' }), false],
    ['an unknown key', task({ colour: 'red' }), false],
    ['a member more than a card has', { ...task({}), extra: 1 }, false],
  ])('%s', (_name, given, valid) => {
    expect(cardSchema.safeParse(given).success).toBe(valid);
    expect(keepsCardRules(given as ReturnType<typeof task>)).toBe(valid);
  });

  it('refuses a data member named __proto__, which the schema passes over', () => {
    const given = JSON.parse(`{"id":"${BLOCK2}","version":1,"page":null,"block":null,"data":{"status":"todo","priority":"normal","boards":[],"due":null,"order":0,"title":"Plan","__proto__":{"x":1}}}`) as ReturnType<typeof task>;
    expect(keepsCardRules(given)).toBe(false);
  });
});

describe('the card rules checked without the schema, against the schema on generated cards', () => {
  const BOARD2 = '3c4d5e6f-7a8b-4c9d-8e0f-1a2b3c4d5e6f';
  const ASSET = 'b1b2b3b4-c5c6-4d7d-8e8e-f9f0a1a2b3b4';
  const valid: Record<string, readonly unknown[]> = {
    status: ['todo', 'doing', 'done'],
    priority: ['low', 'normal', 'high'],
    boards: [[BOARD], [BOARD, BOARD2]],
    due: [null, '2024-02-29'],
    order: [0, -5.5, 1024],
    title: ['Plan', '😀'.repeat(500)],
    description: ['Line\n\tmore'],
    attachments: [[ASSET], []],
    start: [null, '2024-01-01'],
    dueTime: [null, '09:30'],
    reminder: [null, 0, 1440],
    repeat: [null, 'weekly'],
    [`list:${BOARD}`]: [LIST, null],
    [`labels:${BOARD}`]: [[LABEL], []],
    [`order:${BOARD}`]: [2048, -1],
    [`tie:${BOARD}`]: ['0a'],
    [`archived:${BOARD}`]: [true, false],
    [`field:${FIELD}`]: [3, 'Note', true, null],
    assignee: ['someone'],
    checklists: [[{ id: LABEL, name: 'Checklist', items: [{ id: LIST, text: 'one', checked: false }] }]],
  };
  // One fault each: a value the rules refuse, or a key or member they do not take.
  const faults: [string, unknown][] = [
    ['status', 'blocked'],
    ['priority', undefined],
    ['boards', [BOARD.toUpperCase()]],
    ['boards', [BOARD, BOARD]],
    ['boards', BOARD],
    ['due', '2023-02-29'],
    ['order', 1e15],
    ['order', Number.NaN],
    ['order', '1'],
    ['title', ' Plan'],
    ['title', ''],
    ['title', 'a'.repeat(501)],
    ['description', 'a\u0000b'],
    ['description', 'a\ud800'],
    ['attachments', [ASSET, ASSET]],
    ['start', 'soon'],
    ['dueTime', '24:00'],
    ['reminder', 7],
    ['reminder', '15'],
    ['repeat', 'hourly'],
    [`list:${BOARD}`, 'nope'],
    [`list:${BOARD2}`, LIST],
    [`labels:${BOARD}`, [LABEL, LABEL]],
    [`tie:${BOARD}`, 'xyz'],
    [`archived:${BOARD}`, 'yes'],
    [`field:${FIELD}`, Number.NaN],
    [`field:${FIELD}`, {}],
    ['field:Effort', 1],
    ['colour', 'red'],
    ['inboxAt', 5],
    ['inboxArchived', true],
    ['title', undefined],
  ];
  const sources: [unknown, unknown, unknown][] = [
    [TASK, null, null],
    [TASK.toUpperCase(), null, null],
    [TASK, PAGE, BLOCK],
    [TASK, PAGE, null],
    ['card-1', null, null],
  ];

  it('takes exactly what the schema takes, and writes the very file it makes', () => {
    const next = random(34);
    const pick = <T,>(list: readonly T[]): T => list[Math.floor(next() * list.length)]!;
    const schema = vi.spyOn(cardFileSchema, 'safeParse');
    let quick = 0;
    let taken = 0;
    try {
      for (let n = 0; n < 3000; n++) {
        const data: Record<string, unknown> = {};
        const keys = Object.keys(valid).filter((key) => ['status', 'priority', 'boards', 'due', 'order', 'title'].includes(key) || next() < 0.4);
        // Any order: the file's order is the schema's, not the card's.
        for (let k = keys.length - 1; k > 0; k--) {
          const j = Math.floor(next() * (k + 1));
          [keys[k], keys[j]] = [keys[j]!, keys[k]!];
        }
        for (const key of keys) data[key] = pick(valid[key]!);
        if (next() < 0.5) {
          const [key, value] = pick(faults);
          data[key] = value;
        }
        const [id, page, block] = next() < 0.8 ? sources[0]! : pick(sources);
        const card = { id, page, block, data } as unknown as Parameters<typeof cardFile>[0];
        const { assignee: _assignee, ...stored } = data;
        const before = schema.mock.calls.length;
        let made: unknown = null;
        try {
          made = cardFile(card);
        } catch (e) {
          expect((e as QuillfenError).code).toBe('invalid_metadata');
        }
        if (schema.mock.calls.length === before) quick++;
        const expected = cardFileSchema.safeParse({ id, version: 1, page, block, data: stored });
        expect(made !== null, JSON.stringify(card)).toBe(expected.success);
        if (expected.success) {
          taken++;
          expect(formatJsonFile(made)).toBe(formatJsonFile(expected.data));
          expect(made).toEqual(expected.data);
        }
        const rules = { id, version: 1, page, block, data: stored };
        expect(keepsCardRules(rules), JSON.stringify(rules)).toBe(cardSchema.safeParse(rules).success);
      }
    } finally {
      schema.mockRestore();
    }
    // Both paths ran on many cards, and many cards were valid.
    expect(quick).toBeGreaterThan(600);
    expect(quick).toBeLessThan(2400);
    expect(taken).toBeGreaterThan(900);
  });
});
