// The board model patched after a change of a few cards is the model made anew, and the columns
// the change did not touch stay the same objects. A board instance keeps its model while only
// options that draw it differently change.

import { describe, expect, test } from 'vitest';
import { boardWith, LABEL_A, LIST_A, LIST_B, localWork } from '../fixture';
import type { Work } from '../../../workspace/work/work';
import { CardsOfBoard } from './columns';
import { boardModel, HeldModel, nextModel, type BoardModel, type PriorModel } from './model';
import { readOptions, type BoardOptions } from './options';

function shape(model: BoardModel) {
  return { visible: model.visible.map((card) => card.id), shown: [...model.shown].sort(), columns: model.columns.map((column) => [column.key, column.kind, column.cards.map((card) => card.id)]) };
}

function setup(extra: Partial<BoardOptions> = {}) {
  const work = localWork();
  const board = boardWith(work);
  const list = (k: number) => (k % 3 === 0 ? LIST_A : k % 3 === 1 ? LIST_B : null);
  // Every fifth card shares its order with the one before: ties go by the tie key.
  const ids = Array.from({ length: 12 }, (_, k) => work.createCard(board.id, `Card ${k}`, { [`list:${board.id}`]: list(k), [`order:${board.id}`]: 1024 * (k - (k % 5 === 4 ? 1 : 0) + 1), status: k % 2 ? 'todo' : 'doing' }).id);
  const options = { ...readOptions(work.nav.views, work.data.boards[board.id]!), ...extra } as BoardOptions;
  const cache = new CardsOfBoard();
  let prior: PriorModel | null = null;
  const draw = () => {
    const held = work.data.boards[board.id]!;
    const model = nextModel(work, held, cache.read(held.id, work.data.tasks), options, 'key', Date.now(), prior);
    prior = { model, options, key: 'key' };
    return model;
  };
  const fresh = () => {
    const held = work.data.boards[board.id]!;
    return boardModel(work, held, work.tasks.filter((card) => card.data.boards.includes(held.id)), options, Date.now());
  };
  return { work, board, ids, draw, fresh };
}

const at = (work: Work, id: string) => work.data.tasks[id]!;

describe('the patched board model', () => {
  const cases: [string, Partial<BoardOptions>, (work: Work, board: string, ids: string[]) => void][] = [
    ['a card moved to another list, at the top', {}, (w, b, ids) => void w.changeCard(at(w, ids[3]!), { [`list:${b}`]: LIST_B, [`order:${b}`]: 1 })],
    ['a card moved into a tie', {}, (w, b, ids) => void w.changeCard(at(w, ids[0]!), { [`order:${b}`]: 1024 * 4 })],
    ['a card moved below the last', {}, (w, b, ids) => void w.changeCard(at(w, ids[0]!), { [`order:${b}`]: 1024 * 99 })],
    ['a card moved above the first of another list', {}, (w, b, ids) => void w.changeCard(at(w, ids[10]!), { [`list:${b}`]: LIST_A, [`order:${b}`]: -5 })],
    ['two cards moved into one tie, one from each list', {}, (w, b, ids) => {
      w.changeCard(at(w, ids[0]!), { [`order:${b}`]: 1024 * 7 });
      w.changeCard(at(w, ids[1]!), { [`list:${b}`]: LIST_A, [`order:${b}`]: 1024 * 7 });
    }],
    ['a card the filter hid changed and still hidden', { stage: 'todo' }, (w, _b, ids) => void w.changeCard(at(w, ids[0]!), { title: 'Still doing' })],
    ['a card changed in place', {}, (w, _b, ids) => void w.changeCard(at(w, ids[5]!), { title: 'Renamed' })],
    ['a card the filter now hides', { stage: 'todo' }, (w, _b, ids) => void w.changeCard(at(w, ids[1]!), { status: 'done' })],
    ['a card the filter now shows', { stage: 'todo' }, (w, _b, ids) => void w.changeCard(at(w, ids[0]!), { status: 'todo' })],
    ['a card archived', {}, (w, b, ids) => void w.changeCard(at(w, ids[6]!), { [`archived:${b}`]: true })],
    ['a card added', {}, (w, b) => void w.createCard(b, 'New', { [`list:${b}`]: LIST_A, [`order:${b}`]: 1500 })],
    ['a card removed', {}, (w, _b, ids) => w.removeCard(ids[4]!)],
    ['the last unlisted cards leave No list', {}, (w, b, ids) => ids.filter((_, k) => k % 3 === 2).forEach((id) => w.changeCard(at(w, id), { [`list:${b}`]: LIST_A }))],
    ['No list comes back', {}, (w, b, ids) => {
      ids.filter((_, k) => k % 3 === 2).forEach((id) => w.changeCard(at(w, id), { [`list:${b}`]: LIST_A }));
      w.changeCard(at(w, ids[0]!), { [`list:${b}`]: null });
    }],
    ['a label given under a search for it', { query: 'bug' }, (w, b, ids) => void w.changeCard(at(w, ids[2]!), { [`labels:${b}`]: [LABEL_A] })],
    ['the status grouping', { group: 'status' }, (w, _b, ids) => void w.changeCard(at(w, ids[2]!), { status: 'done' })],
  ];
  test.each(cases)('%s', (_name, extra, change) => {
    const { work, board, ids, draw, fresh } = setup(extra);
    const before = draw();
    change(work, board.id, ids);
    // "No list" going or coming is drawn step by step, as each change lands.
    const after = draw();
    expect(shape(after)).toEqual(shape(fresh()));
    expect(after).not.toBe(before);
  });

  test('columns the change did not touch are the same objects; a sort by value makes the model anew', () => {
    const { work, board, ids, draw } = setup();
    const before = draw();
    work.changeCard(at(work, ids[3]!), { title: 'Renamed' });
    const after = draw();
    const touched = after.columns.findIndex((column) => column.cards.some((card) => card.id === ids[3]));
    after.columns.forEach((column, k) => expect(column === before.columns[k]).toBe(k !== touched));
    const sorted = setup({ sort: 'title' });
    const first = sorted.draw();
    sorted.work.changeCard(at(sorted.work, sorted.ids[3]!), { title: 'A first' });
    const next = sorted.draw();
    expect(next.columns.every((column, k) => column !== first.columns[k])).toBe(true);
    expect(next.columns.find((column) => column.key === LIST_A)!.cards[0]!.data.title).toBe('A first');
  });
});

describe('the model patched after a bulk change', () => {
  test('hundreds of changed cards are merged in; the columns they did not touch stay the same objects', () => {
    const work = localWork();
    const board = boardWith(work);
    const ids = Array.from({ length: 600 }, (_, k) => work.createCard(board.id, `Card ${k}`, { [`list:${board.id}`]: k % 2 ? LIST_A : LIST_B, [`order:${board.id}`]: 1024 * (k >> 1), status: 'todo' }).id);
    const options = { ...readOptions(work.nav.views, work.data.boards[board.id]!), stage: 'todo' } as BoardOptions;
    const cache = new CardsOfBoard();
    const held = work.data.boards[board.id]!;
    const draw = (prior: PriorModel | null) => nextModel(work, held, cache.read(held.id, work.data.tasks), options, 'key', Date.now(), prior);
    const before = draw(null);
    // 250 of the list's 300 cards: every fifth one hidden by the filter, the others moved into ties.
    const changes = ids.filter((_, k) => k % 2 === 1).slice(0, 250).map((id, k) => ({ card: at(work, id), patch: k % 5 === 0 ? { status: 'done' } : { [`order:${board.id}`]: 1024 * (299 - k) } }));
    work.installCardChanges(changes, () => {});
    const after = draw({ model: before, options, key: 'key' });
    const fresh = boardModel(work, held, work.tasks.filter((card) => card.data.boards.includes(held.id)), options, Date.now());
    expect(shape(after)).toEqual(shape(fresh));
    expect(after.columns.find((column) => column.key === LIST_B)).toBe(before.columns.find((column) => column.key === LIST_B));
    expect(after.visible).toHaveLength(550);
  });
});

describe('the held model of a board instance', () => {
  const anchor = { timeline: { scale: 'days', anchor: '2026-03-01' }, view: 'timeline' };
  // Options stored over the ones above, and whether the model must be made again.
  const cases: [string, Record<string, unknown>, boolean][] = [
    ['the next period', { ...anchor, timeline: { scale: 'days', anchor: '2026-03-15' } }, false],
    ['the scale of the timeline', { ...anchor, timeline: { scale: 'weeks', anchor: '2026-03-01' } }, false],
    ['another view', { ...anchor, view: 'table' }, false],
    ["the calendar's month and the table's columns", { ...anchor, month: '2026-04', table: { hidden: ['due'] } }, false],
    ['a folded list and compact labels', { ...anchor, foldedLists: [LIST_A], compactLabels: true }, false],
    ['a search', { ...anchor, query: 'card 1' }, true],
    ['a status filter', { ...anchor, stage: 'todo' }, true],
    ['a rule', { ...anchor, rules: { join: 'and', items: [{ field: 'title', op: 'contains', value: '3' }] } }, true],
    ['a sort', { ...anchor, sort: 'title' }, true],
    ['the grouping', { ...anchor, group: 'status' }, true],
  ];
  test.each(cases)('%s', (_name, stored, rebuilt) => {
    const work = localWork();
    const board = boardWith(work);
    for (let k = 0; k < 12; k++) work.createCard(board.id, `Card ${k}`, { [`list:${board.id}`]: k % 2 ? LIST_A : LIST_B, status: k % 3 ? 'todo' : 'doing' });
    const held = work.data.boards[board.id]!;
    const cache = new CardsOfBoard();
    const models = new HeldModel();
    const draw = (options: BoardOptions) => models.model(work, held, cache.read(held.id, work.data.tasks), options, '', work.data.people, Date.now()).model;
    const before = draw(readOptions({ [board.id]: anchor }, held));
    const options = readOptions({ [board.id]: stored }, held);
    const after = draw(options);
    expect(after === before).toBe(!rebuilt);
    expect(shape(after)).toEqual(shape(boardModel(work, held, work.tasks.filter((card) => card.data.boards.includes(held.id)), options, Date.now())));
    if (rebuilt) expect(shape(after)).not.toEqual(shape(before));
  });

  test.each<[string, Record<string, unknown>]>([
    ['in board order', {}],
    ['sorted by title, with a rule', { sort: 'title', rules: { join: 'and', items: [{ field: 'title', op: 'contains', value: 'a' }] } }],
    ['grouped by status', { group: 'status', stage: 'todo' }],
  ])('a search typed key by key and taken back, %s: each model as a fresh one', (_name, stored) => {
    const work = localWork();
    const board = boardWith(work);
    const names = ['Plan a trip', 'plant', 'Planning', 'Report', 'A plan', 'Call', 'Replan all'];
    for (let k = 0; k < 40; k++) work.createCard(board.id, `${names[k % names.length]} ${k}`, { [`list:${board.id}`]: k % 2 ? LIST_A : LIST_B, status: k % 3 ? 'todo' : 'doing', ...(k % 5 === 0 ? { description: 'the plan' } : {}) });
    const held = work.data.boards[board.id]!;
    const cache = new CardsOfBoard();
    const models = new HeldModel();
    const options = (query: string) => readOptions({ [board.id]: { ...stored, query } }, held);
    const draw = (query: string) => models.model(work, held, cache.read(held.id, work.data.tasks), options(query), '', work.data.people, Date.now()).model;
    const fresh = (query: string) => shape(boardModel(work, held, work.tasks.filter((card) => card.data.boards.includes(held.id)), options(query), Date.now()));
    const seen = new Map<string, unknown>();
    for (const query of ['', 'p', 'pl', 'PLA', 'plan ', ' plann', 'plan', 'pl', 'l', '']) {
      const model = draw(query);
      expect(shape(model), JSON.stringify(query)).toEqual(fresh(query));
      // A search made since the cards last changed gets its model back.
      if (seen.has(query)) expect(model, JSON.stringify(query)).toBe(seen.get(query));
      seen.set(query, model);
    }
    // A card changed between keys: the next key reads the cards as they are.
    const renamed = work.tasks.find((card) => card.data.title === 'Call 5')!;
    work.changeCard(renamed, { title: 'Plan call 5' });
    // Then taken back and changed in the middle: searched among the cards as they are now.
    for (const query of ['pl', 'pla', 'plan', 'an', 'n', 'call']) expect(shape(draw(query)), query).toEqual(fresh(query));
    expect(draw('plan').visible.some((card) => card.data.title === 'Plan call 5')).toBe(true);
    expect(draw('call').visible.some((card) => card.data.title === 'Plan call 5')).toBe(true);
  });

  test('a card change after a period change patches the model, which then shows it', () => {
    const work = localWork();
    const board = boardWith(work);
    const ids = Array.from({ length: 6 }, (_, k) => work.createCard(board.id, `Card ${k}`, { [`list:${board.id}`]: LIST_A, status: 'todo' }).id);
    const held = work.data.boards[board.id]!;
    const cache = new CardsOfBoard();
    const models = new HeldModel();
    const draw = (stored: Record<string, unknown>) => models.model(work, held, cache.read(held.id, work.data.tasks), readOptions({ [board.id]: stored }, held), '', work.data.people, Date.now()).model;
    const first = draw({ stage: 'todo', timeline: { anchor: '2026-03-01' } });
    expect(draw({ stage: 'todo', timeline: { anchor: '2026-03-08' } })).toBe(first);
    work.changeCard(at(work, ids[2]!), { status: 'done' });
    const after = draw({ stage: 'todo', timeline: { anchor: '2026-03-08' } });
    expect(after.visible.map((card) => card.id)).toEqual(ids.filter((id) => id !== ids[2]));
    // The columns the change did not touch are kept: it was patched, not made anew.
    expect(after.columns.find((column) => column.key === LIST_B)).toBe(first.columns.find((column) => column.key === LIST_B));
  });
});
