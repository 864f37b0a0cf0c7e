// Personal card templates: the rule their names and texts pass, the preview of a card's content,
// saving, renaming and deleting with their limits, and a card made from one; also what a deleted
// board takes with it, and linking a titled card to a block without a checkbox.

import { describe, expect, test } from 'vitest';
import { LocalCacheStore } from '../../../../store/local';
import { localFake } from '../../../../store/localFake';
import { newWorkspaceRecord, WorkspaceRecords, type PageRecord } from '../../../../workspace/records/records';
import type { BoardRecord } from '../../../../workspace/cards/cards';
import { PageDoc } from '../../../../workspace/document/pagedoc';
import { Work } from '../../../../workspace/work/work';
import { boardTemplates, cardFromTemplate, passesTemplateRule, saveCardTemplate, storedTemplates, templatePreview, TEMPLATES, type CardTemplate } from './model';
import { codeOf } from '../../../../workspace/testing/codes';

const LABEL = '00000000-0000-4000-8000-0000000000c1';
const FIELD = '00000000-0000-4000-8000-0000000000f1';
const NOTE = '00000000-0000-4000-8000-0000000000f2';

function workWith() {
  const db = new LocalCacheStore(localFake().run);
  const work = new Work(db, 'vault:x:local:', newWorkspaceRecord('P'), new WorkspaceRecords(db, 'vault:x:local:'), null, null);
  const made = work.saveBoard('Work', false);
  work.data.boards[made.id] = {
    ...made,
    data: {
      ...made.data,
      labels: [{ id: LABEL, name: 'Urgent', color: 'red' }],
      fields: [
        { id: FIELD, name: 'Cost', kind: 'number' },
        { id: NOTE, name: 'Note', kind: 'text' },
      ],
    },
  };
  const board: BoardRecord = work.data.boards[made.id]!;
  return { work, board };
}

describe('the template rule', () => {
  test.each([
    ['Weekly report', true],
    ['Отчёт за неделю', true],
    ['', false],
    ['   ', false],
    ['x'.repeat(80), true],
    ['x'.repeat(81), false],
    ['see [this]', false],
    ['<b>bold</b>', false],
    ['ask @ann', false],
    ['a\\b', false],
    ['tab\there', false],
    ['zero\u200bwidth', false],
    ['%% hidden', false],
    ['```code', false],
    ['~~~code', false],
    ['^ref at start', false],
    ['see ^ref', false],
    ['2^10 is fine', true],
    ['https://example.com', false],
    ['HTTP:stuff', false],
    ['mailto:me', false],
    ['quillfen:open', false],
    ['javascript:go', false],
    ['data:text', false],
    ['a // b', false],
    ['www.site', false],
    ['example.com', false],
    ['version 1.2', true],
    ['3f2504e0-4f89-41d3-9a0c-0305e82c3301', false],
    ['0123456789abcdef0123456789ABCDEF', false],
    ['password: hunter', false],
    ['TOKEN =x', false],
    ['private_key:', false],
    ['secrets are fine', true],
  ])('%j passes: %s', (text, expected) => {
    expect(passesTemplateRule(text, 80)).toBe(expected);
  });
});

describe('templates of a board', () => {
  test('the preview takes the title, description, checklists, the board’s labels and valid field values, and counts what it leaves out', () => {
    const { work, board } = workWith();
    const card = work.createCard(board.id, 'Report', {
      description: 'Fill in the numbers',
      [`labels:${board.id}`]: [LABEL],
      [`field:${FIELD}`]: 12,
      [`field:${NOTE}`]: 'see https://example.com',
      checklists: [
        { id: '00000000-0000-4000-8000-0000000000d1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'Collect', checked: true }, { id: '00000000-0000-4000-8000-0000000000d3', text: 'ask @ann', checked: false }] },
        { id: '00000000-0000-4000-8000-0000000000d4', name: 'Bad [name]', items: [{ id: '00000000-0000-4000-8000-0000000000d5', text: 'x', checked: false }] },
      ],
    });
    expect(templatePreview(work, board.id, card).content).toEqual({
      title: 'Report',
      description: 'Fill in the numbers',
      checklists: [{ name: 'Steps', items: ['Collect'] }],
      items: 1,
      labels: [{ id: LABEL, name: 'Urgent', color: 'red' }],
      fields: [{ id: FIELD, name: 'Cost', value: 12 }],
      omitted: 4,
    });
  });

  test('saved at the front, renamed and deleted; a URL name, a taken name and the 101st are refused', async () => {
    const { work, board } = workWith();
    const card = work.createCard(board.id, 'Report');
    const preview = () => templatePreview(work, board.id, work.data.tasks[card.id]!);
    const first = (await saveCardTemplate(work, board.id, { preview: preview(), name: 'Weekly' }))!;
    const second = (await saveCardTemplate(work, board.id, { preview: preview(), name: 'Monthly' }))!;
    expect(boardTemplates(work, board.id).map((entry) => entry.name)).toEqual(['Monthly', 'Weekly']);
    expect(await codeOf(() => saveCardTemplate(work, board.id, { preview: preview(), name: 'https://example.com' }))).toBe('invalid_name');
    expect(await codeOf(() => saveCardTemplate(work, board.id, { preview: preview(), name: 'weekly' }))).toBe('already_exists');
    await saveCardTemplate(work, board.id, { ref: first.id, name: 'Every week' });
    await saveCardTemplate(work, board.id, { ref: second.id, name: null });
    expect(boardTemplates(work, board.id).map((entry) => entry.name)).toEqual(['Every week']);
    const held = storedTemplates(work)!;
    const many: CardTemplate[] = Array.from({ length: TEMPLATES - held.length }, (_, k) => ({ ...held[0]!, id: `00000000-0000-4000-8000-${String(k + 1).padStart(12, '0')}`, name: `T ${k}` }));
    work.nav.cardTemplates = [...held, ...many];
    expect(storedTemplates(work)).toHaveLength(TEMPLATES);
    expect(await codeOf(() => saveCardTemplate(work, board.id, { preview: preview(), name: 'One more' }))).toBe('too_large');
  });

  test('a stale preview is not saved, and an unreadable list is not overwritten', async () => {
    const { work, board } = workWith();
    const card = work.createCard(board.id, 'Report');
    const preview = templatePreview(work, board.id, card);
    work.changeCard(card, { title: 'Report v2' });
    expect(await codeOf(() => saveCardTemplate(work, board.id, { preview, name: 'Weekly' }))).toBe('stale_edit');
    work.nav.cardTemplates = { old: 'shape' };
    expect(await codeOf(() => saveCardTemplate(work, board.id, { preview: templatePreview(work, board.id, work.data.tasks[card.id]!), name: 'Weekly' }))).toBe('storage');
  });

  test('a card made from a template takes its content with new ids, unchecked, and the given title and place', () => {
    const { work, board } = workWith();
    const card = work.createCard(board.id, 'Report', { description: 'Numbers', [`labels:${board.id}`]: [LABEL], checklists: [{ id: '00000000-0000-4000-8000-0000000000d1', name: 'Steps', items: [{ id: '00000000-0000-4000-8000-0000000000d2', text: 'Collect', checked: true }] }] });
    const made = cardFromTemplate(work, board.id, templatePreview(work, board.id, card), 'Report for May', { priority: 'high' });
    expect(made.data).toMatchObject({ title: 'Report for May', description: 'Numbers', priority: 'high', [`labels:${board.id}`]: [LABEL] });
    expect(made.data.checklists![0]!.items[0]).toMatchObject({ text: 'Collect', checked: false });
    expect(made.data.checklists![0]!.id).not.toBe('00000000-0000-4000-8000-0000000000d1');
  });

  test.each([
    ['a title with a link', 'See https://x.org', {}, 'invalid_name'],
    ['a patch setting a description', 'Fine', { description: 'no' }, 'invalid_field'],
    ['a patch setting another board’s list', 'Fine', { 'list:00000000-0000-4000-8000-0000000000b9': 'x' }, 'invalid_field'],
  ])('a card from a template is refused for %s', async (_name, title, patch, expected) => {
    const { work, board } = workWith();
    const card = work.createCard(board.id, 'Report');
    expect(await codeOf(() => cardFromTemplate(work, board.id, templatePreview(work, board.id, card), title, patch))).toBe(expected);
  });

  test('a deleted board takes its templates with it and leaves the others', async () => {
    const { work, board } = workWith();
    const other = work.saveBoard('Other', false);
    await saveCardTemplate(work, board.id, { preview: templatePreview(work, board.id, work.createCard(board.id, 'Report')), name: 'Mine' });
    await saveCardTemplate(work, other.id, { preview: templatePreview(work, other.id, work.createCard(other.id, 'Plan')), name: 'Theirs' });
    work.setBoardClosed(work.data.boards[board.id]!, true);
    work.removeBoard(board.id);
    expect((storedTemplates(work) ?? []).map((entry) => entry.name)).toEqual(['Theirs']);
  });
});

describe('linking a titled card to a block', () => {
  function page(work: Work, text: string): PageDoc {
    const record: PageRecord = { id: '00000000-0000-4000-8000-0000000000e1', path: 'Notes.md', shared: false, version: 0 };
    const doc = PageDoc.open(text);
    work.addPage(record, doc);
    return doc;
  }

  test.each([
    ['a paragraph, which has no checkbox', 'Plain words\n', 'todo', 'passed'],
    ['a heading', '# Heading\n', 'done', 'passed'],
    ['a checkbox showing the card’s state', '- [x] Done thing\n', 'done', 'passed'],
    ['a checkbox showing another state', '- [ ] Open thing\n', 'done', 'stale_edit'],
  ])('to %s', async (_name, text, status, expected) => {
    const { work, board } = workWith();
    const doc = page(work, text);
    const card = work.createCard(board.id, 'Titled', { status });
    expect(await codeOf(() => work.rebind(card.id, '00000000-0000-4000-8000-0000000000e1', doc.blocks[0]!.id))).toBe(expected);
  });
});
