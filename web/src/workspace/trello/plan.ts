// A Trello board export read into a board plan: every value checked where it is read, ids in
// maps (an id may be "__proto__"), dates turned into the device's days and times, and what
// cannot come over counted so that the review can say so.

import { utf8Length } from '../files/paths';
import { isWellFormed } from '../files/text';
import { nameKey } from '../imports/names';
import { reminderOffsets, type colours } from '../files/sidefiles';
import { trelloFail } from './errors';

export const TRELLO_LIMITS = Object.freeze({
  lists: 100,
  cards: 500,
  labels: 64,
  checklists: 2000,
  items: 10_000,
  description: 16_000,
  boardDescription: 4000,
  patch: 65_536,
});

type Colour = (typeof colours)[number];

/** Trello colour → board colour and the names an unnamed label takes. */
export const LABEL_COLOURS: ReadonlyMap<string, { color: Colour; ru: string; en: string }> = new Map([
  ['green', { color: 'green', ru: 'Зелёный', en: 'Green' }],
  ['yellow', { color: 'yellow', ru: 'Жёлтый', en: 'Yellow' }],
  ['orange', { color: 'orange', ru: 'Оранжевый', en: 'Orange' }],
  ['red', { color: 'red', ru: 'Красный', en: 'Red' }],
  ['purple', { color: 'purple', ru: 'Фиолетовый', en: 'Purple' }],
  ['blue', { color: 'blue', ru: 'Синий', en: 'Blue' }],
  ['sky', { color: 'teal', ru: 'Голубой', en: 'Sky' }],
  ['lime', { color: 'green', ru: 'Лайм', en: 'Lime' }],
  ['pink', { color: 'pink', ru: 'Розовый', en: 'Pink' }],
  ['black', { color: 'gray', ru: 'Чёрный', en: 'Black' }],
  ['gray', { color: 'gray', ru: 'Серый', en: 'Gray' }],
  ['none', { color: 'gray', ru: 'Без цвета', en: 'No color' }],
]);

export interface TrelloCard {
  title: string;
  description: string;
  list: number;
  labels: number[];
  archived: boolean;
  done: boolean;
  start: string | null;
  due: string | null;
  dueTime: string | null;
  reminder: number | null;
  checklists: { name: string; items: { text: string; checked: boolean }[] }[];
}

export interface TrelloPlan {
  readonly name: string;
  readonly description: string;
  readonly closed: boolean;
  readonly zone: string;
  readonly lists: readonly { name: string; closed: boolean }[];
  readonly labels: readonly { name: string; color: Colour }[];
  readonly cards: readonly TrelloCard[];
  readonly counts: { archived: number; closedLists: number; checklists: number; items: number; renamed: number; unnamed: number };
  readonly omitted: { members: number; assignments: number; attachments: number; comments: number; actions: number; customValues: number; itemDates: number; reminders: number };
  /** The board's Trello id, when it has one. */
  readonly id: string | null;
}

/** Plans this parser made; the installer takes no other. */
export const madePlans = new WeakSet<TrelloPlan>();

type Obj = Record<string, unknown>;
const MAX_POS = 2 ** 53 - 1;
const has = (o: Obj, key: string) => Object.prototype.hasOwnProperty.call(o, key);
const get = (o: Obj, key: string): unknown => (has(o, key) ? o[key] : undefined);

function object(value: unknown, field: string): Obj {
  if (typeof value !== 'object' || value === null || Array.isArray(value)) trelloFail('format', field);
  return value as Obj;
}

function array(value: unknown, field: string, max: number, required = true): unknown[] {
  if (value === undefined && !required) return [];
  if (!Array.isArray(value)) trelloFail('format', field);
  if (value.length > max) trelloFail('limit', field);
  return value;
}

const CONTROLS = /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069\u2028\u2029]/;
const DESCRIPTION_CONTROLS = /[\u0000-\u0008\u000b\u000c\u000e-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/;

export function trelloName(value: unknown, max: number, field: string): string {
  if (typeof value !== 'string' || value.length > 2 * max || !isWellFormed(value) || CONTROLS.test(value)) trelloFail('name', field);
  const trimmed = value.trim();
  if (nameKey(trimmed).trim() === '' || [...trimmed].length > max) trelloFail('name', field);
  return trimmed;
}

function description(value: unknown, max: number, field: string, reason: 'description' | 'boardDescription'): string {
  if (value === undefined || value === null) return '';
  if (typeof value !== 'string' || value.length > max || utf8Length(value) > max || !isWellFormed(value) || DESCRIPTION_CONTROLS.test(value)) trelloFail(reason, field);
  return value;
}

const ID = /^[A-Za-z0-9_-]{1,128}$/;
function identifier(value: unknown, field: string): string {
  if (typeof value !== 'string' || !ID.test(value)) trelloFail('reference', field);
  return value;
}

function position(value: unknown, field: string): number {
  if (value === undefined || value === null) return MAX_POS;
  if (typeof value !== 'number' || !Number.isFinite(value) || Math.abs(value) > MAX_POS) trelloFail('format', field);
  return value;
}

function bool(value: unknown, field: string): boolean {
  if (value === undefined) return false;
  if (typeof value !== 'boolean') trelloFail('format', field);
  return value;
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;
const STAMP = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?(Z|([+-])(\d{2}):(\d{2}))$/;

function realDay(year: number, month: number, day: number): boolean {
  if (year < 1 || month < 1 || month > 12 || day < 1) return false;
  const probe = new Date(0);
  probe.setUTCFullYear(year, month - 1, day);
  return probe.getUTCFullYear() === year && probe.getUTCMonth() === month - 1 && probe.getUTCDate() === day;
}

const pad = (n: number, width = 2) => String(n).padStart(width, '0');

/** A day, or a day and local time from a time stamp in the device's zone; null for none. */
export function trelloDate(value: unknown, field: string): { day: string; time: string | null } | null {
  if (value === undefined || value === null) return null;
  if (typeof value !== 'string') trelloFail('date', field);
  const plain = DAY.exec(value);
  if (plain) {
    if (!realDay(Number(plain[1]), Number(plain[2]), Number(plain[3]))) trelloFail('date', field);
    return { day: value, time: null };
  }
  const m = STAMP.exec(value);
  if (!m) trelloFail('date', field);
  const [year, month, day, hour, minute, second] = [1, 2, 3, 4, 5, 6].map((k) => Number(m[k] ?? 0)) as [number, number, number, number, number, number];
  if (!realDay(year, month, day) || hour > 23 || minute > 59 || second > 59) trelloFail('date', field);
  let offset = 0;
  if (m[8] !== 'Z') {
    const hours = Number(m[10]);
    const minutes = Number(m[11]);
    if (minutes > 59 || hours * 60 + minutes > 14 * 60) trelloFail('date', field);
    offset = (m[9] === '-' ? -1 : 1) * (hours * 60 + minutes);
  }
  const fraction = m[7] ? Number(`0.${m[7]}`) * 1000 : 0;
  const utc = new Date(0);
  utc.setUTCFullYear(year, month - 1, day);
  utc.setUTCHours(hour, minute, second, Math.floor(fraction));
  const local = new Date(utc.getTime() - offset * 60_000);
  const localYear = local.getFullYear();
  if (!Number.isFinite(local.getTime()) || localYear < 1 || localYear > 9999) trelloFail('date', field);
  return { day: `${pad(localYear, 4)}-${pad(local.getMonth() + 1)}-${pad(local.getDate())}`, time: `${pad(local.getHours())}:${pad(local.getMinutes())}` };
}

/** Appends " (2)", " (3)"… while the name's key is taken; counts each renaming. */
function uniqueNames(names: string[], max: number, reserved: readonly string[], field: (i: number) => string, counts: { renamed: number }): string[] {
  const keyOf = (name: string) => nameKey(name).replace(/\s+/g, ' ');
  const taken = new Set(reserved.map(keyOf));
  return names.map((name, i) => {
    let result = name;
    for (let n = 2; taken.has(keyOf(result)); n++) result = `${name} (${n})`;
    if (result !== name) {
      if ([...result].length > max) trelloFail('name', field(i));
      counts.renamed++;
    }
    taken.add(keyOf(result));
    return result;
  });
}

const byPosition = <T extends { pos: number; at: number }>(a: T, b: T) => a.pos - b.pos || a.at - b.at;

export function planTrelloBoard(value: unknown, locale: string): TrelloPlan {
  const root = object(value, '');
  const listsRaw = array(get(root, 'lists'), 'lists', TRELLO_LIMITS.lists);
  const cardsRaw = array(get(root, 'cards'), 'cards', TRELLO_LIMITS.cards);
  const name = trelloName(get(root, 'name'), 160, 'name');
  const boardDescription = description(get(root, 'desc'), TRELLO_LIMITS.boardDescription, 'desc', 'boardDescription');
  const closed = bool(get(root, 'closed'), 'closed');
  const omitted = { members: 0, assignments: 0, attachments: 0, comments: 0, actions: 0, customValues: 0, itemDates: 0, reminders: 0 };
  const counts = { archived: 0, closedLists: 0, checklists: 0, items: 0, renamed: 0, unnamed: 0 };
  const actions = array(get(root, 'actions'), 'actions', 350_000, false);
  omitted.actions = actions.length;
  actions.forEach((action, i) => {
    const type = get(object(action, `actions[${i}]`), 'type');
    if (type === 'commentCard' || type === 'copyCommentCard') omitted.comments++;
  });
  omitted.members = array(get(root, 'members'), 'members', 350_000, false).length;

  let boardId: string | null = has(root, 'id') ? identifier(get(root, 'id'), 'id') : null;
  const ownId = boardId;
  // Only the records the plan reads are held to the board; `actions` name other boards freely.
  const sameBoard = (o: Obj, field: string) => {
    if (!has(o, 'idBoard')) return;
    const id = identifier(get(o, 'idBoard'), `${field}.idBoard`);
    if (boardId === null) boardId = id;
    else if (id !== boardId) trelloFail('reference', `${field}.idBoard`);
  };

  // Lists
  const listIds = new Map<string, number>();
  const lists = listsRaw.map((raw, i) => {
    const field = `lists[${i}]`;
    const o = object(raw, field);
    sameBoard(o, field);
    const id = identifier(get(o, 'id'), `${field}.id`);
    if (listIds.has(id)) trelloFail('reference', `${field}.id`);
    listIds.set(id, i);
    return { id, pos: position(get(o, 'pos'), `${field}.pos`), at: i, name: trelloName(get(o, 'name'), 100, `${field}.name`), closed: bool(get(o, 'closed'), `${field}.closed`) };
  });
  lists.sort(byPosition);
  const listIndex = new Map(lists.map((list, i) => [list.id, i]));
  const listNames = uniqueNames(lists.map((list) => list.name), 100, ['БЕЗ СПИСКА', 'NO LIST'], (i) => `lists[${lists[i]!.at}].name`, counts);
  counts.closedLists = lists.filter((list) => list.closed).length;

  // Labels: the board's own, then those written inside cards.
  interface Label { id: string; color: string; name: string }
  const labels = new Map<string, Label>();
  const readLabel = (raw: unknown, field: string, inCard: boolean): string => {
    const o = object(raw, field);
    sameBoard(o, field);
    const id = identifier(get(o, 'id'), `${field}.id`);
    const nameValue = get(o, 'name');
    const colorValue = get(o, 'color');
    const earlier = labels.get(id);
    if (earlier && !inCard) trelloFail('reference', `${field}.id`);
    if (!earlier && (nameValue === undefined || nameValue === null) && colorValue === undefined) trelloFail('reference', field);
    // A null colour is "none"; a missing one is the earlier copy's.
    const color = colorValue === undefined ? (earlier?.color ?? 'none') : colorValue === null ? 'none' : colorValue;
    if (typeof color !== 'string' || color.length > 24) trelloFail('label', `${field}.color`);
    const base = color.replace(/_(?:light|dark)$/, '');
    if (!LABEL_COLOURS.has(base)) trelloFail('label', `${field}.color`);
    const labelName = nameValue === undefined ? (earlier?.name ?? '') : nameValue === null || nameValue === '' ? '' : trelloName(nameValue, 80, `${field}.name`);
    if (earlier) {
      // A copy inside a card is the same label by id, name and colour, not as a whole object.
      if (earlier.name !== labelName || earlier.color !== base) trelloFail('label', field);
      return id;
    }
    labels.set(id, { id, color: base, name: labelName });
    if (labels.size > TRELLO_LIMITS.labels) trelloFail('limit', field);
    return id;
  };
  array(get(root, 'labels'), 'labels', TRELLO_LIMITS.labels, false).forEach((raw, i) => readLabel(raw, `labels[${i}]`, false));

  // Checklists of the board, each to its card.
  interface List { id: string; card: string | null; pos: number; at: number; name: string; items: { text: string; checked: boolean }[]; field: string }
  const checklists = new Map<string, List>();
  let totalItems = 0;
  const readChecklist = (raw: unknown, field: string, card: string | null): List => {
    const o = object(raw, field);
    sameBoard(o, field);
    const id = identifier(get(o, 'id'), `${field}.id`);
    if (checklists.has(id)) trelloFail('reference', `${field}.id`);
    let owner: string | null = card;
    if (has(o, 'idCard')) {
      const named = identifier(get(o, 'idCard'), `${field}.idCard`);
      if (card !== null && named !== card) trelloFail('reference', `${field}.idCard`);
      owner = named;
    }
    const itemsRaw = array(get(o, 'checkItems'), `${field}.checkItems`, 300, false);
    const itemIds = new Set<string>();
    const items = itemsRaw.map((rawItem, k) => {
      const itemField = `${field}.checkItems[${k}]`;
      const item = object(rawItem, itemField);
      if (has(item, 'id')) {
        const itemId = identifier(get(item, 'id'), `${itemField}.id`);
        if (itemIds.has(itemId)) trelloFail('reference', `${itemField}.id`);
        itemIds.add(itemId);
      }
      if (has(item, 'idChecklist') && get(item, 'idChecklist') !== id) trelloFail('reference', `${itemField}.idChecklist`);
      const state = get(item, 'state');
      if (state !== 'complete' && state !== 'incomplete') trelloFail('format', `${itemField}.state`);
      if ((get(item, 'due') ?? null) !== null) omitted.itemDates++;
      if ((get(item, 'idMember') ?? null) !== null) omitted.assignments++;
      return { pos: position(get(item, 'pos'), `${itemField}.pos`), at: k, text: trelloName(get(item, 'name'), 1024, `${itemField}.name`), checked: state === 'complete' };
    });
    totalItems += items.length;
    if (totalItems > TRELLO_LIMITS.items) trelloFail('limit', field);
    items.sort(byPosition);
    const list: List = { id, card: owner, pos: position(get(o, 'pos'), `${field}.pos`), at: checklists.size, name: trelloName(get(o, 'name'), 120, `${field}.name`), items: items.map(({ text, checked }) => ({ text, checked })), field };
    checklists.set(id, list);
    if (checklists.size > TRELLO_LIMITS.checklists) trelloFail('limit', field);
    return list;
  };
  array(get(root, 'checklists'), 'checklists', TRELLO_LIMITS.checklists, false).forEach((raw, i) => readChecklist(raw, `checklists[${i}]`, null));

  // Cards
  const cardIds = new Set<string>();
  const read = cardsRaw.map((raw, i) => {
    const field = `cards[${i}]`;
    const o = object(raw, field);
    sameBoard(o, field);
    const id = identifier(get(o, 'id'), `${field}.id`);
    if (cardIds.has(id)) trelloFail('reference', `${field}.id`);
    cardIds.add(id);
    const list = listIndex.get(identifier(get(o, 'idList'), `${field}.idList`));
    if (list === undefined) trelloFail('reference', `${field}.idList`);
    const inline = array(get(o, 'labels'), `${field}.labels`, 64, false).map((label, k) => readLabel(label, `${field}.labels[${k}]`, true));
    const named = array(get(o, 'idLabels'), `${field}.idLabels`, 64, false).map((label, k) => identifier(label, `${field}.idLabels[${k}]`));
    if (new Set(named).size !== named.length || new Set(inline).size !== inline.length) trelloFail('reference', `${field}.idLabels`);
    if (has(o, 'labels') && has(o, 'idLabels') && (named.length !== inline.length || named.some((label) => !inline.includes(label)))) trelloFail('reference', `${field}.idLabels`);
    const labelIds = has(o, 'idLabels') ? named : inline;
    const order = array(get(o, 'idChecklists'), `${field}.idChecklists`, 20, false).map((c, k) => identifier(c, `${field}.idChecklists[${k}]`));
    if (new Set(order).size !== order.length) trelloFail('reference', `${field}.idChecklists`);
    array(get(o, 'checklists'), `${field}.checklists`, 20, false).forEach((c, k) => readChecklist(c, `${field}.checklists[${k}]`, id));
    return { id, o, field, list, pos: position(get(o, 'pos'), `${field}.pos`), at: i, labelIds, order };
  });
  // Each checklist belongs to one card: the one its idCard names or that lists it.
  for (const card of read) {
    for (const listId of card.order) {
      const list = checklists.get(listId);
      if (!list) trelloFail('reference', `${card.field}.idChecklists`);
      if (list.card !== null && list.card !== card.id) trelloFail('reference', `${card.field}.idChecklists`);
      list.card = card.id;
    }
  }
  for (const list of checklists.values()) if (list.card === null || !cardIds.has(list.card)) trelloFail('reference', `${list.field}.idCard`);
  counts.checklists = checklists.size;
  counts.items = totalItems;

  read.sort((a, b) => a.list - b.list || a.pos - b.pos || a.at - b.at);
  const labelList = [...labels.values()];
  const labelIndex = new Map(labelList.map((label, i) => [label.id, i]));
  const cards = read.map(({ id, o, field, list, labelIds, order }): TrelloCard => {
    const own = [...checklists.values()].filter((c) => c.card === id);
    if (own.length > 20) trelloFail('checklists', `${field}.checklists`);
    if (order.length > 0 && (order.length !== own.length || own.some((c) => !order.includes(c.id)))) trelloFail('reference', `${field}.idChecklists`);
    own.sort((a, b) => a.pos - b.pos || order.indexOf(a.id) - order.indexOf(b.id) || a.at - b.at);
    if (own.reduce((sum, c) => sum + c.items.length, 0) > 300) trelloFail('checklists', `${field}.checklists`);
    const start = trelloDate(get(o, 'start'), `${field}.start`);
    const due = trelloDate(get(o, 'due'), `${field}.due`);
    if (start && due && start.day > due.day) trelloFail('date', `${field}.start`);
    const reminderValue = get(o, 'dueReminder') ?? null;
    if (reminderValue !== null && (typeof reminderValue !== 'number' || !Number.isInteger(reminderValue) || reminderValue < -1)) trelloFail('format', `${field}.dueReminder`);
    let reminder: number | null = null;
    if (reminderValue !== null && reminderValue !== -1) {
      if (due && (reminderOffsets as readonly number[]).includes(reminderValue)) reminder = reminderValue;
      else omitted.reminders++;
    }
    const archived = bool(get(o, 'closed'), `${field}.closed`);
    if (archived || lists[list]!.closed) counts.archived++;
    omitted.attachments += array(get(o, 'attachments'), `${field}.attachments`, 350_000, false).length;
    omitted.assignments += array(get(o, 'idMembers'), `${field}.idMembers`, 350_000, false).length;
    omitted.customValues += array(get(o, 'customFieldItems'), `${field}.customFieldItems`, 350_000, false).length;
    return {
      title: trelloName(get(o, 'name'), 500, `${field}.name`),
      description: description(get(o, 'desc'), TRELLO_LIMITS.description, `${field}.desc`, 'description'),
      list,
      labels: labelIds.map((labelId) => labelIndex.get(labelId) ?? trelloFail('reference', `${field}.idLabels`)),
      archived,
      done: get(o, 'dueComplete') === true,
      start: start?.day ?? null,
      due: due?.day ?? null,
      dueTime: due?.time ?? null,
      reminder,
      checklists: own.map((c) => ({ name: c.name, items: c.items })),
    };
  });

  const english = locale !== 'ru';
  const labelNames = labelList.map((label) => {
    if (label.name !== '') return label.name;
    counts.unnamed++;
    const names = LABEL_COLOURS.get(label.color)!;
    return english ? names.en : names.ru;
  });
  const uniqueLabels = uniqueNames(labelNames, 80, [], (i) => `labels[${i}].name`, counts);
  const plan: TrelloPlan = {
    name,
    description: boardDescription,
    closed,
    zone: Intl.DateTimeFormat().resolvedOptions().timeZone,
    lists: lists.map((list, i) => ({ name: listNames[i]!, closed: list.closed })),
    labels: labelList.map((label, i) => ({ name: uniqueLabels[i]!, color: LABEL_COLOURS.get(label.color)!.color })),
    cards,
    counts,
    omitted,
    id: ownId,
  };
  madePlans.add(plan);
  return plan;
}
