// What list rows and gallery cards show besides a tile's face.

import { expect, test } from 'vitest';
import { boardWith, CHECK, DATE, linkedPage, LIST_A, localWork, NUMBER, TEXT } from '../fixture';
import { galleryColumns } from './GalleryView';
import { galleryFields, sourceOf, statusName } from './rows';

const t = (key: string) => ({ todo: 'To do', doing: 'In progress', done: 'Done', yes: 'Yes', no: 'No', unlisted: 'No list' })[key] ?? key;

test('a card’s source: none when free, the line while it exists, missing once it is gone', () => {
  const work = localWork();
  const board = boardWith(work);
  const { id, doc } = linkedPage(work, '- [ ] one\n- [ ] two\n');
  const free = work.createCard(board.id, 'Free');
  const one = work.bind(id, doc.blocks[0]!.id, [board.id]);
  const two = work.bind(id, doc.blocks[1]!.id, [board.id]);
  doc.edit('- [ ] one\n');
  expect([free, one, two].map((card) => sourceOf(work, work.data.tasks[card.id]!))).toEqual(['none', 'line', 'missing']);
});

test('the status column’s name: its own name, the default, or a list shown as a column', () => {
  const work = localWork();
  const board = boardWith(work, { columns: { done: 'Shipped' }, kanbanColumns: ['todo', LIST_A, 'done'] });
  const card = (patch: Record<string, unknown>) => work.createCard(board.id, 'c', patch);
  expect([card({}), card({ status: 'done' }), card({ [`list:${board.id}`]: LIST_A }), card({ status: 'doing' })].map((held) => statusName(board, held, t))).toEqual(['To do', 'Shipped', 'Inbox', 'No list']);
});

test('the gallery shows the first three fields holding a value, booleans as Yes and No, dates in the medium style', () => {
  const work = localWork();
  const board = boardWith(work);
  const card = work.createCard(board.id, 'c', { [`field:${TEXT}`]: 'a\r\nb', [`field:${NUMBER}`]: 0, [`field:${CHECK}`]: false, [`field:${DATE}`]: '2024-01-05' });
  expect(galleryFields(board, card, 'en', t).map((field) => `${field.name}: ${field.text}`)).toEqual(['Notes: a b', 'Cost: 0', 'Paid: No']);
  const sparse = work.createCard(board.id, 'd', { [`field:${TEXT}`]: '  ', [`field:${DATE}`]: '0009-01-02' });
  expect(galleryFields(board, sparse, 'ru', t).map((field) => field.text)).toEqual(['2 янв. 9 г.']);
});

test.each([
  [200, 1],
  [476, 2],
  [1000, 4],
])('a gallery %i pixels wide has %i columns', (width, columns) => {
  expect(galleryColumns(width)).toBe(columns);
});
