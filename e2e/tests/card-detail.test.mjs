// The card detail in the real program: a tile opens its card as a dialog, a check line of a page
// goes to a new board and opens as a side panel; what the user types and picks there is checked
// in the card, board and page files on disk, whole.
import assert from 'node:assert/strict';
import { readdirSync } from 'node:fs';
import { join } from 'node:path';
import { describe, test } from 'node:test';
import { waitFor } from '../lib/app.mjs';
import { cardSuite } from '../lib/cards.mjs';
import { KEY, pressChord, pressKeys } from '../lib/keys.mjs';

const LAUNCH = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1b01';
const BACKLOG = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a01';
const DOING = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1a02';
const URGENT = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e01';
const DESIGN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1e02';
const COST = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1d01';
const BRIEF = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c01';
const PLAN = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1c02';
const BOM = '\ufeff';

describe('the card detail', () => {
  const c = cardSuite();
  const { $, read, cardFile, boardFile, expectCard, value, toast, click, clickText, choose, fill, openBoard, openCard, closeCard, theme, shoot } = c;
  // Side files by their names only: a write in progress leaves a temporary file beside them.
  const sideNames = (kind) => readdirSync(join(c.folder, `.quillfen/${kind}`)).filter((name) => /^[0-9a-f-]{36}\.json$/.test(name)).sort();
  const cardNames = () => sideNames('tasks');
  const boardNames = () => sideNames('boards');
  const dialog = () => c.text('dialog.card-dialog[open]');

  const brief = {
    boards: [LAUNCH],
    description: 'Two pages.\r\nThen a review.',
    due: null,
    [`labels:${LAUNCH}`]: [URGENT],
    [`list:${LAUNCH}`]: BACKLOG,
    order: 1024,
    priority: 'high',
    status: 'todo',
    title: 'Write brief',
  };

  test('a tile opens its card as a dialog named by its board and list, and Escape closes it', async () => {
    await openCard(BRIEF);
    const heading = await c.app.browser.execute(() => document.querySelector('dialog.card-dialog[open] .dialog-header h2')?.textContent);
    assert.equal(heading, 'Launch / Backlog');
    assert.equal(await value('dialog.card-dialog .card-title-input'), 'Write brief');
    assert.equal(await value('dialog.card-dialog .description-field'), 'Two pages.\nThen a review.');
    const text = await dialog();
    for (const part of ['Status', 'Priority', 'Due date', 'Cost', 'Labels · Launch', 'Urgent', 'Description', 'On boards', 'Delete card']) assert.ok(text.includes(part), `${part} in ${text}`);
    // "Add to card" draws its icon before its text, on one line.
    const addButton = await c.app.browser.execute(() => {
      const button = document.querySelector('dialog.card-dialog[open] .card-add-menu');
      const icon = button.querySelector('svg').getBoundingClientRect();
      const words = document.createRange();
      words.selectNodeContents([...button.childNodes].find((node) => node.nodeType === Node.TEXT_NODE));
      const box = words.getBoundingClientRect();
      return { beside: icon.right <= box.left, offset: Math.round(Math.abs(icon.top + icon.bottom - box.top - box.bottom) / 2) };
    });
    assert.ok(addButton.beside && addButton.offset <= 3, JSON.stringify(addButton));
    // A local card has no people: no people row, and "Add to card" offers no "Members".
    await click('dialog.card-dialog .card-add-menu');
    const entries = () => c.app.browser.execute(() => [...document.querySelectorAll('[role="menu"] .row-label')].map((el) => el.textContent));
    await waitFor(async () => (await entries()).length > 0, 5000, 'the menu');
    assert.deepEqual([await entries(), await c.app.browser.execute(() => document.querySelectorAll('dialog.card-dialog .card-members').length)], [['Labels', 'Dates', 'Checklist'], 0]);
    await click('dialog.card-dialog .card-add-menu');
    await waitFor(async () => (await entries()).length === 0, 5000, 'the menu closed');
    // Nothing but the dialog takes the pointer: the board behind is inert.
    assert.equal(await c.app.browser.execute(() => document.querySelector('.board-view').closest('[inert]') !== null || !document.querySelector('dialog.card-dialog').matches(':modal') ? 'no' : 'modal'), 'modal');
    await pressKeys(c.app.browser, 'Escape');
    await waitFor(async () => (await dialog()) === null, 5000, 'the dialog closed by Escape');
  });

  test('the title saves on Enter; Escape in the field puts a changed title back and keeps the card open', async () => {
    await openCard(BRIEF);
    await click('dialog.card-dialog .card-title-input');
    await pressChord(c.app.browser, ['Control'], 'a');
    await c.app.browser.keys('Write the brief');
    await pressKeys(c.app.browser, 'Enter');
    await expectCard(BRIEF, { ...brief, title: 'Write the brief' });
    brief.title = 'Write the brief';
    await c.app.browser.keys(' now');
    assert.equal(await value('dialog.card-dialog .card-title-input'), 'Write the brief now');
    await pressKeys(c.app.browser, 'Escape');
    assert.equal(await value('dialog.card-dialog .card-title-input'), 'Write the brief');
    assert.notEqual(await dialog(), null, 'the card stays open');
    await c.app.browser.execute(() => document.activeElement.blur());
    await closeCard();
    assert.equal(cardFile(BRIEF).data.title, 'Write the brief');
    assert.equal(await c.app.browser.execute((id) => document.querySelector(`.board-tile[data-card="${id}"] .tile-name`).textContent, BRIEF), 'Write the brief');
  });

  test('status, priority, a custom field and labels are written to the card file', async () => {
    await openCard(BRIEF);
    await choose('dialog.card-dialog .card-fields select', 'doing');
    await expectCard(BRIEF, { ...brief, status: 'doing' });
    brief.status = 'doing';
    await choose('dialog.card-dialog .card-fields label:nth-of-type(2) select', 'low');
    await expectCard(BRIEF, { ...brief, priority: 'low' });
    brief.priority = 'low';
    const cost = await c.app.browser.$('dialog.card-dialog .card-fields input[type="number"]');
    await cost.click();
    await c.app.browser.keys('42');
    await pressKeys(c.app.browser, 'Tab');
    await expectCard(BRIEF, { ...brief, [`field:${COST}`]: 42 });
    brief[`field:${COST}`] = 42;

    await clickText('dialog.card-dialog .card-labels', 'Labels · Launch');
    await waitFor(() => c.app.browser.execute(() => !!document.querySelector('dialog.card-dialog .labels-dialog')), 5000, 'the labels dialog');
    const design = await c.app.browser.$$('dialog.card-dialog .labels-dialog input[type="checkbox"]');
    await design[1].click();
    await expectCard(BRIEF, { ...brief, [`labels:${LAUNCH}`]: [URGENT, DESIGN] });
    await design[0].click();
    await expectCard(BRIEF, { ...brief, [`labels:${LAUNCH}`]: [DESIGN] });
    brief[`labels:${LAUNCH}`] = [DESIGN];
    await shoot('card-labels-dark', 'dialog.card-dialog .labels-dialog');
    await clickText('dialog.card-dialog .labels-dialog', 'Done');
    await closeCard();
  });

  test('the description keeps its CRLF line ends, takes the toolbar, keys and the / menu, and shows a preview', async () => {
    await openCard(BRIEF);
    await click('dialog.card-dialog .description-field');
    await pressChord(c.app.browser, ['Control'], KEY.End);
    await pressKeys(c.app.browser, 'Enter');
    await c.app.browser.keys('Budget');
    // Shift+Home selects the new line, Ctrl+B makes it bold.
    await pressChord(c.app.browser, ['Shift'], KEY.Home);
    await pressChord(c.app.browser, ['Control'], 'b');
    await pressKeys(c.app.browser, 'End', 'Enter');
    await c.app.browser.keys('/');
    await waitFor(() => c.app.browser.execute(() => document.querySelectorAll('dialog.card-dialog .slash-option').length === 10), 5000, 'every tool offered');
    await shoot('card-slash-dark', 'dialog.card-dialog .slash-menu');
    await theme('light');
    await shoot('card-slash-light', 'dialog.card-dialog .slash-menu');
    await theme('dark');
    await c.app.browser.keys('ul');
    await waitFor(() => c.app.browser.execute(() => [...document.querySelectorAll('dialog.card-dialog .slash-option')].map((o) => o.textContent).join('|') === 'Bulleted list'), 5000, 'only the bulleted list offered');
    await pressKeys(c.app.browser, 'Enter');
    await c.app.browser.keys('one item');
    assert.equal(await value('dialog.card-dialog .description-field'), 'Two pages.\nThen a review.\n**Budget**\n- one item');
    // Ctrl+Z undoes the typing and the tools as the field's own edits.
    await pressChord(c.app.browser, ['Control'], 'z');
    assert.notEqual(await value('dialog.card-dialog .description-field'), 'Two pages.\nThen a review.\n**Budget**\n- one item');
    await pressChord(c.app.browser, ['Control', 'Shift'], 'z');
    assert.equal(await value('dialog.card-dialog .description-field'), 'Two pages.\nThen a review.\n**Budget**\n- one item');
    await shoot('card-dialog-dark', 'dialog.card-dialog');
    // Leaving the section saves, with the stored text's CRLF ends throughout.
    await click('dialog.card-dialog .card-title-input');
    await expectCard(BRIEF, { ...brief, description: 'Two pages.\r\nThen a review.\r\n**Budget**\r\n- one item' });
    brief.description = 'Two pages.\r\nThen a review.\r\n**Budget**\r\n- one item';
    await clickText('dialog.card-dialog .card-description', 'Preview');
    const preview = await c.app.browser.execute(() => document.querySelector('dialog.card-dialog .description-preview')?.innerHTML);
    assert.equal(preview, '<p>Two pages.<br>Then a review.<br><strong>Budget</strong></p><ul><li>one item</li></ul>');
    await clickText('dialog.card-dialog .card-description', 'Edit');
    await closeCard();
  });

  test('Card actions place the card in another list, with the toast inside the dialog and Undo', async () => {
    await openCard(BRIEF);
    await click('dialog.card-dialog .card-actions-trigger');
    await waitFor(() => c.app.browser.execute(() => !!document.querySelector('dialog.card-dialog .card-actions')), 5000, 'the actions');
    await choose('dialog.card-dialog .card-position select', DOING);
    assert.equal(await value('dialog.card-dialog .card-position input[type="number"]'), '2');
    await fill('dialog.card-dialog .card-position input[type="number"]', '1');
    await shoot('card-actions-dark', 'dialog.card-dialog .card-actions');
    await clickText('dialog.card-dialog .card-actions', 'Apply position');
    await waitFor(async () => (await toast('dialog.card-dialog')) === 'Moved', 5000, 'the toast inside the dialog');
    await waitFor(() => cardFile(BRIEF).data[`list:${LAUNCH}`] === DOING, 5000, 'the list on disk');
    const moved = cardFile(BRIEF).data;
    assert.ok(moved[`order:${LAUNCH}`] < 3072, `placed before Build site: ${moved[`order:${LAUNCH}`]}`);
    assert.equal(await c.app.browser.execute(() => document.querySelector('dialog.card-dialog .dialog-header h2').textContent), 'Launch / Doing now');
    await clickText('dialog.card-dialog .toast', 'Undo');
    await waitFor(() => cardFile(BRIEF).data[`list:${LAUNCH}`] === BACKLOG, 5000, 'the list back on disk');
    assert.equal(cardFile(BRIEF).data[`order:${LAUNCH}`], undefined);
    await closeCard();
  });

  test('keys on a focused tile open its card: D at its dates, L at its labels, E at its title', async () => {
    for (const [key, seen] of [
      ['d', () => c.app.browser.execute(() => !!document.querySelector('dialog.card-schedule[open]'))],
      ['l', () => c.app.browser.execute(() => !!document.querySelector('dialog.card-dialog .labels-dialog'))],
      ['e', () => c.app.browser.execute(() => document.activeElement?.classList.contains('card-title-input'))],
    ]) {
      await c.app.browser.execute((id) => document.querySelector(`.board-tile[data-card="${id}"]`).focus(), PLAN);
      await c.app.browser.keys(key);
      await waitFor(seen, 5000, `the card opened by ${key}`);
      if (key === 'd') {
        await pressKeys(c.app.browser, 'Escape');
        await waitFor(() => c.app.browser.execute(() => !document.querySelector('dialog.card-schedule[open]')), 5000, 'the dates closed');
      }
      if (key === 'l') await clickText('dialog.card-dialog .labels-dialog', 'Done');
      await closeCard();
    }
  });

  test('closing the card with its button saves a typed title that was never left', async () => {
    await openCard(PLAN);
    await click('dialog.card-dialog .card-title-input');
    await pressKeys(c.app.browser, 'End');
    await c.app.browser.keys(' v2');
    await closeCard();
    await waitFor(() => cardFile(PLAN).data.title === 'Draft plan v2', 5000, 'the title saved on close');
  });

  test('a tile’s "Card actions" set the priority and archive the card on the board, with Undo', async () => {
    const plan = `.board-tile[data-card="${PLAN}"]`;
    // The menu button shows on a hovered tile.
    await c.app.browser.action('pointer').move({ origin: await $(plan) }).perform();
    await click(`${plan} .tile-menu`);
    const menu = '.popover.card-actions';
    await waitFor(async () => (await c.text(menu)) !== null, 5000, 'the card actions');
    assert.equal(await dialog(), null, 'no card dialog');
    assert.ok((await c.text(menu)).includes('Open'));
    await choose(`${menu} .field-row label:nth-of-type(2) select`, 'high');
    await waitFor(() => cardFile(PLAN).data.priority === 'high', 5000, 'the priority on disk');
    await shoot('card-tile-actions-dark', menu);
    await clickText(menu, 'Archive on board');
    await waitFor(async () => (await toast()) === 'Archived on board', 5000, 'the toast');
    await waitFor(() => cardFile(PLAN).data[`archived:${LAUNCH}`] === true, 5000, 'archived on disk');
    assert.equal(await c.app.browser.execute((s) => document.querySelector(s), plan), null);
    await clickText('.toast', 'Undo');
    await waitFor(() => cardFile(PLAN).data[`archived:${LAUNCH}`] === undefined, 5000, 'restored on disk');
    await (await $(plan)).waitForExist({ timeout: 5000 });
  });

  test('a check line goes to a new board in one write, and opens as the side panel "Card" that ticks and renames the line', async () => {
    const index = await c.app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'Errands'));
    await (await c.app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    // The row may be drawn anew while the page settles, taking the menu away with it: the line is
    // found again and its menu asked for until the dialog opens.
    const dialogShown = () => c.app.browser.execute(() => !!document.querySelector('dialog[open]')?.innerText.includes('Add to board'));
    await waitFor(async () => {
      if (await dialogShown()) return true;
      const line = await waitFor(async () => {
        for (const candidate of await c.app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()).startsWith('Buy')) return candidate;
        return null;
      }, 10000, 'the check line');
      await c.app.browser.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
      await clickText('.workspace-view', 'Add to board');
      return waitFor(dialogShown, 5000, 'the Add to board dialog');
    }, 30000, 'the Add to board dialog');
    const boards = boardNames();
    const cards = cardNames();
    // With no board of the page's kind but Launch, New board is offered as well.
    await c.app.browser.execute(() => {
      const create = [...document.querySelectorAll('dialog[open] label.choice')].find((l) => l.textContent === 'New board').querySelector('input');
      if (!create.checked) create.click();
    });
    assert.equal(await value('dialog[open] input[maxlength="160"]'), 'Cards');
    await click('dialog[open] button[type="submit"]');
    await waitFor(() => boardNames().length === boards.length + 1 && cardNames().length === cards.length + 1, 5000, 'the new board and card files');
    const made = boardNames().find((name) => !boards.includes(name)).replace('.json', '');
    const card = cardNames().find((name) => !cards.includes(name)).replace('.json', '');
    const board = boardFile(made);
    assert.deepEqual(board.data.lists.map((list) => list.name), ['To do', 'In progress', 'Done']);
    const { block } = cardFile(card);
    assert.deepEqual(cardFile(card), {
      block,
      data: { boards: [made], due: null, [`list:${made}`]: board.data.lists[0].id, order: 0, priority: 'normal', status: 'todo' },
      id: card,
      page: cardFile(card).page,
      version: 1,
    });
    await waitFor(async () => (await c.app.browser.execute(() => document.querySelector('.toast .toast-label')?.textContent)) === 'Card added to board', 5000, 'the toast');
    await clickText('.toast', 'Open');
    await waitFor(() => c.app.browser.execute(() => !!document.querySelector('.side-panel .card-panel')), 5000, 'the side panel');
    assert.equal(await value('.card-panel .card-title-input'), 'Buy **oat** milk');
    // The panel keeps its one column: no side column, no button for one.
    assert.equal(await c.app.browser.execute(() => document.querySelectorAll('.side-panel :is(.card-columns, .card-side, .card-side-toggle, .card-activity)').length), 0);
    await shoot('card-panel-dark', '.side-panel');
    await click('.card-panel .card-complete');
    await waitFor(() => read('Errands.md') === `${BOM}# Errands\r\n\r\n- [x] Buy **oat** milk\r\n- [ ] Call the plumber\r\n`, 5000, 'the line ticked on disk');
    assert.equal(cardFile(card).data.status, 'done');
    await click('.card-panel .card-title-input');
    await pressKeys(c.app.browser, 'End');
    await c.app.browser.keys(' and bread');
    await pressKeys(c.app.browser, 'Enter');
    await waitFor(() => read('Errands.md') === `${BOM}# Errands\r\n\r\n- [x] Buy **oat** milk and bread\r\n- [ ] Call the plumber\r\n`, 5000, 'the line renamed on disk');
    await theme('light');
    await shoot('card-panel-light', '.side-panel');
    await theme('dark');
    await pressKeys(c.app.browser, 'Escape');
    await waitFor(() => c.app.browser.execute(() => !document.querySelector('.card-panel')), 5000, 'the panel closed');
  });

  test('a local card’s side column holds its activity on this device and no discussion; "Comments and activity" hides and shows it', async () => {
    await openBoard();
    await openCard(BRIEF);
    const side = 'dialog.card-dialog[open] .card-side';
    const column = () =>
      c.app.browser.execute((s) => {
        const el = document.querySelector(s);
        const toggle = document.querySelector('dialog.card-dialog[open] .card-dialog-foot .card-side-toggle');
        return { shown: !!el && el.getClientRects().length > 0, parts: [...(el?.children ?? [])].map((part) => part.className), expanded: toggle?.getAttribute('aria-expanded'), focused: document.activeElement === toggle };
      }, side);
    assert.deepEqual(await column(), { shown: true, parts: ['card-row-actions'], expanded: 'true', focused: false });
    assert.equal(await c.app.browser.execute(() => document.querySelectorAll('dialog.card-dialog[open] .card-discussion').length), 0);
    // The title saved earlier is in this device's log of the card.
    await clickText(side, 'Activity');
    await waitFor(async () => (await c.text(`${side} .card-activity`))?.includes('Card title'), 5000, 'the title change listed');
    await shoot('card-side-local-dark', side);
    await click('dialog.card-dialog[open] .card-side-toggle');
    assert.deepEqual(await column(), { shown: false, parts: ['card-section card-activity'], expanded: 'false', focused: true });
    await pressKeys(c.app.browser, ' ');
    await waitFor(async () => (await column()).shown, 5000, 'the column shown by the key');
    assert.equal((await column()).focused, true);
    await closeCard();
  });

  test('the dialog in the light theme, and at 700 px with its side column under the content', async () => {
    // Measured and shot once the dialog has grown in, not through it.
    const settled = () => waitFor(() => c.app.browser.execute(() => !document.getAnimations().some((a) => a.playState === 'running' && a.effect?.getComputedTiming().endTime !== Infinity)), 5000, 'the dialog in place');
    await openBoard();
    await theme('light');
    await openCard(BRIEF);
    await settled();
    await shoot('card-dialog-light', 'dialog.card-dialog');
    await closeCard();
    await c.app.browser.setWindowSize(700, 820);
    await openCard(BRIEF);
    await settled();
    const boxes = await c.app.browser.execute(() =>
      ['', ' .card-main', ' .card-side'].map((s) => {
        const r = document.querySelector(`dialog.card-dialog[open]${s}`).getBoundingClientRect();
        return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
      }),
    );
    const [dialog, main, aside] = boxes;
    assert.deepEqual([dialog.left, dialog.right], [0, 700], `the sheet spans the window: ${JSON.stringify(boxes)}`);
    // Only the scroll bar beside it takes from the content's width.
    assert.ok(main.right - main.left >= 684 && aside.top >= main.bottom - 1, `the content keeps the width, the column under it: ${JSON.stringify(boxes)}`);
    await shoot('card-dialog-700', 'dialog.card-dialog');
    await theme('dark');
    await shoot('card-dialog-700-dark', 'dialog.card-dialog');
    await closeCard();
    await c.app.browser.setWindowSize(1280, 824);
  });
});
