// The canvas in the real program: a new canvas built card by card, each write checked in the
// page and its side file, moves by pointer and keys, a deletion undone to the same bytes, a plain
// page shown as a canvas and back, an invalid canvas read-only, and 181 cards drawn plain.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';
import { viewHelpers } from '../lib/views.mjs';

const BROKEN_ID = '5d0c1b2a-3f4e-4a5b-8c6d-7e8f9a0b1c2d';

describe('the canvas', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const page = (path) => readFileSync(join(folder, path), 'utf8');
  const side = (path) => {
    const dir = join(folder, '.quillfen', 'pages');
    for (const name of readdirSync(dir)) {
      const record = JSON.parse(readFileSync(join(dir, name), 'utf8'));
      if (record.path === path) return record;
    }
    return null;
  };
  const onDisk = (path, text) =>
    waitFor(() => page(path) === text, 10000, `${path} on disk`).catch(() => {
      throw new Error(`${path}: ${JSON.stringify(page(path))} wanted ${JSON.stringify(text)}`);
    });
  /** The side file once it holds what `test` wants (it is saved after the page). */
  const sideWhen = (path, check, what) => waitFor(() => { const s = side(path); return s && check(s) ? s : null; }, 10000, what);
  const cardLayouts = (record) =>
    Object.values(record.layout)
      .map((entry) => entry.props?.['canvas.1'])
      .filter(Boolean)
      .map((text) => JSON.parse(text));
  const edgesOf = (record) =>
    Object.values(record.layout)
      .map((entry) => entry.props?.['canvas.edge'])
      .filter(Boolean)
      .map((text) => JSON.parse(text).edge);
  /** The block a card's layout entry sits on: connections name cards by it. */
  const layoutKey = (record, id) => Object.keys(record.layout).find((key) => { const l = record.layout[key].props?.['canvas.1']; return l && JSON.parse(l).id === id; });
  const cards = () =>
    app.browser.execute(() =>
      [...document.querySelectorAll('.canvas-card')].map((e) => ({ key: e.dataset.card, label: e.getAttribute('aria-label'), plain: e.classList.contains('plain'), selected: e.classList.contains('selected'), box: e.getBoundingClientRect().toJSON() })),
    );
  const card = async (label) => {
    await waitFor(async () => (await cards()).some((c) => c.label === label), 10000, `the card ${label}`);
    return app.browser.$(`.canvas-card[aria-label="${label}"]`);
  };
  const dialog = async (title) => {
    await waitFor(() => app.browser.execute((t) => document.querySelector('dialog[open] h2')?.textContent === t, title), 10000, `the dialog ${title}`);
    return app.browser.$('dialog[open]');
  };
  const closed = () => waitFor(async () => !(await $('dialog[open]').isExisting()), 10000, 'the dialog closed');
  /** Imports a .canvas file through its dialog: Create once the file is read. */
  const importCanvas = async (file) => {
    await runCommand(app.browser, 'Import .canvas');
    const box = await dialog('Import .canvas');
    await (await box.$('input[type=file]')).setValue(file);
    const create = await box.$('button=Create');
    await waitFor(() => create.isEnabled(), 30000, 'the file read');
    await create.click();
    await closed();
  };
  const save = async () => {
    await (await (await $('dialog[open]')).$('button=Save')).click();
    await closed();
  };
  const head = async (name) => (await $('.canvas-head')).$(`button=${name}`);
  const treeRow = async (title) => {
    const find = () => app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    await waitFor(async () => (await find()) >= 0, 10000, `tree row ${title}`);
    return (await app.browser.$$('.tree [role="treeitem"]'))[await find()];
  };
  const openPage = async (title) => {
    await (await treeRow(title)).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 10000, `${title} open`);
  };
  const toolbar = async (name) => {
    await (await $('.canvas-toolbar')).waitForExist({ timeout: 10000 });
    const button = await (await $('.canvas-toolbar')).$(`button=${name}`);
    await button.waitForClickable({ timeout: 10000 });
    await button.click();
  };
  /** Types key by key: WebDriver's key list presses a repeated letter only once. */
  const type = async (text) => {
    let action = app.browser.action('key');
    for (const ch of text) {
      const key = ch === '\n' ? '\uE007' : ch;
      action = action.down(key).up(key);
    }
    await action.perform();
  };
  const drag = async (element, dx, dy) => {
    const box = await app.browser.execute((e) => e.getBoundingClientRect().toJSON(), element);
    const x = Math.round(box.x + box.width / 2);
    const y = Math.round(box.y + Math.min(20, box.height / 2));
    await app.browser
      .action('pointer', { parameters: { pointerType: 'mouse' } })
      .move({ x, y })
      .down()
      .move({ x: x + 5, y, duration: 50 })
      .move({ x: x + dx, y: y + dy, duration: 250 })
      .pause(100)
      .up()
      .perform();
  };

  /** A point of the plane that no card covers, in client pixels. */
  const emptyPoint = () =>
    app.browser.execute(() => {
      const box = document.querySelector('.canvas-plane').getBoundingClientRect();
      for (let y = box.top + 12; y < box.bottom - 12; y += 9)
        for (let x = box.left + 12; x < box.right - 12; x += 9) {
          const hit = document.elementFromPoint(x, y);
          if (hit && !hit.closest('.canvas-card, .canvas-toolbar, .view-controls, [data-edge]') && hit.closest('.canvas-plane')) return { x: Math.round(x), y: Math.round(y) };
        }
      return null;
    });
  const openList = async () => {
    const at = await waitFor(emptyPoint, 10000, 'a free spot of the plane');
    await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: at.x, y: at.y }).down({ button: 2 }).up({ button: 2 }).perform();
    await viewHelpers(() => app.browser).clickText('[role="menu"] button', 'Cards and connections', 10000);
    return dialog('Cards and connections');
  };
  const listRows = () => app.browser.execute(() => [...document.querySelectorAll('dialog[open] .canvas-list-rows button')].map((b) => b.textContent));

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'canvas');
    writeFileSync(join(folder, 'Many.md'), Array.from({ length: 181 }, (_, k) => `Card ${k + 1}`).join('\n\n') + '\n');
    writeFileSync(join(folder, 'Broken.md'), 'One\n\nTwo\n');
    // A side file whose connection entry cannot be read: the page opens as a canvas that
    // could not be written back without losing it.
    mkdirSync(join(folder, '.quillfen', 'pages'), { recursive: true });
    writeFileSync(join(folder, '.quillfen', 'project.json'), JSON.stringify({ id: '1c2d3e4f-5a6b-4c7d-8e9f-0a1b2c3d4e5f', version: 1 }, null, 2) + '\n');
    writeFileSync(
      join(folder, '.quillfen', 'pages', `${BROKEN_ID}.json`),
      JSON.stringify({ version: 1, id: BROKEN_ID, path: 'Broken.md', anchors: [], layout: { page: { props: { 'quillfen.canvas.default': '1' } }, '0b7c5a3e-1d2f-4e6a-9b8c-7d6e5f4a3b2c': { props: { 'canvas.edge': '{oops' } } } }),
    );
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await treeRow('Loose');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a new canvas: a card of each kind, edited, connected, moved, deleted and the deletion undone', async () => {
    await runCommand(app.browser, 'New canvas');
    const create = await dialog('New canvas');
    await (await create.$('input:not([type])')).setValue('Board');
    await (await create.$('button=Create')).click();
    await closed();
    await (await $('.canvas-view')).waitForExist({ timeout: 10000 });
    await onDisk('Board.md', '');
    await sideWhen('Board.md', (s) => s.layout.page?.props?.['quillfen.canvas.default'] === '1', 'the canvas default');
    assert.ok(await $('.canvas-empty').isExisting(), 'the empty canvas says how to start');

    // Double-click on the empty plane adds a note there.
    const plane = await $('.canvas-plane');
    await plane.doubleClick();
    const note = await dialog('Note');
    await (await note.$('textarea')).click();
    await type('Hello\nworld');
    await save();
    await onDisk('Board.md', 'Hello\nworld');
    let record = await sideWhen('Board.md', (s) => cardLayouts(s).length === 1, 'the note’s layout');
    const [first] = cardLayouts(record);
    assert.equal(first.type, 'text');
    assert.deepEqual([first.width, first.height], [286, 168]);
    assert.equal(Object.values(record.layout).filter((e) => e.props?.['canvas.part']).length, 1, 'the second line is a continuation block');

    await (await head('Web link')).click();
    await (await (await dialog('Web link')).$('input[type=url]')).setValue('https://example.org/a');
    await save();
    await onDisk('Board.md', 'Hello\nworld\n\n[example.org](<https://example.org/a>)');

    await (await head('Page or attachment')).click();
    const file = await dialog('Page or attachment');
    await (await file.$('button=Notes/Plan.md')).click();
    await (await file.$('input[placeholder="#Plan or #^id"]')).setValue('#Goals');
    await save();
    await onDisk('Board.md', 'Hello\nworld\n\n[example.org](<https://example.org/a>)\n\n[Plan](<Notes/Plan.md#Goals>)');

    await (await head('Group')).click();
    await (await (await dialog('Group')).$('input')).setValue('Box');
    await save();
    const four = 'Hello\nworld\n\n[example.org](<https://example.org/a>)\n\n[Plan](<Notes/Plan.md#Goals>)\n\n## Box';
    await onDisk('Board.md', four);
    record = await sideWhen('Board.md', (s) => cardLayouts(s).length === 4, 'four cards');
    assert.deepEqual(cardLayouts(record).map((l) => l.type), ['text', 'link', 'file', 'group']);
    assert.equal(cardLayouts(record)[3].color, '5');

    // Edit the note from its toolbar.
    await (await card('Note: Hello')).click();
    await toolbar('Edit card');
    const edit = await dialog('Edit card');
    const area = await edit.$('textarea');
    await area.click();
    await app.browser.keys(['Control', 'Home']);
    await app.browser.keys(['Control']);
    await app.browser.keys(['End']);
    await type(' there');
    await save();
    const edited = four.replace('Hello', 'Hello there');
    await onDisk('Board.md', edited);

    // Connect the note to the page card.
    await (await card('Note: Hello there')).click();
    await toolbar('Connect cards');
    const connect = await dialog('Connect cards');
    const target = await connect.$('select');
    await target.selectByVisibleText('Plan#Goals');
    await (await connect.$('input:not([type])')).setValue('see');
    await save();
    record = await sideWhen('Board.md', (s) => edgesOf(s).length === 1, 'the connection');
    assert.equal(edgesOf(record)[0].label, 'see');
    assert.equal(page('Board.md'), edited, 'a connection leaves the text alone');
    await waitFor(async () => (await $('.canvas-edge-label')).isExisting(), 5000, 'the connection drawn');
    await shootElement(app.browser, '.canvas-view', 'canvas-kinds');
    // The cards' rims against the dark theme's plane as well.
    const theme = await app.browser.execute(() => document.documentElement.getAttribute('data-theme'));
    await app.browser.execute(() => document.documentElement.setAttribute('data-theme', 'dark'));
    await shootElement(app.browser, '.canvas-view', 'canvas-kinds-dark');
    await app.browser.execute((value) => document.documentElement.setAttribute('data-theme', value), theme ?? 'light');

    // Drag the note; arrows move it by 8, Alt + arrows resize it.
    const before = cardLayouts(side('Board.md'))[0];
    await drag(await card('Note: Hello there'), 120, 60);
    record = await sideWhen('Board.md', (s) => cardLayouts(s)[0].x !== before.x, 'the drag saved');
    const dragged = cardLayouts(record)[0];
    assert.ok(dragged.x > before.x && dragged.y > before.y, 'moved right and down');
    assert.equal(page('Board.md'), edited, 'a move leaves the text alone');
    await (await card('Note: Hello there')).click();
    await app.browser.keys(['ArrowRight']);
    await sideWhen('Board.md', (s) => cardLayouts(s)[0].x === dragged.x + 8, 'the arrow move');
    await app.browser.keys(['Alt', 'ArrowDown']);
    await app.browser.keys(['Alt']);
    await sideWhen('Board.md', (s) => cardLayouts(s)[0].height === dragged.height + 8, 'the Alt + arrow resize');
    await shootElement(app.browser, '.canvas-toolbar', 'canvas-toolbar');

    // Delete asks, takes the card and its connection; Ctrl+Z gives both back byte for byte.
    const kept = side('Board.md');
    await app.browser.keys(['Delete']);
    const ask = await dialog('Delete card');
    await (await ask.$('button=Delete')).click();
    await closed();
    await onDisk('Board.md', '[example.org](<https://example.org/a>)\n\n[Plan](<Notes/Plan.md#Goals>)\n\n## Box');
    await sideWhen('Board.md', (s) => cardLayouts(s).length === 3 && edgesOf(s).length === 0, 'the deletion saved');
    await (await $('.canvas-plane')).click();
    await app.browser.keys(['Control', 'z']);
    await app.browser.keys(['Control']);
    await onDisk('Board.md', edited);
    await sideWhen('Board.md', (s) => JSON.stringify(s.layout) === JSON.stringify(kept.layout) && JSON.stringify(s.anchors) === JSON.stringify(kept.anchors), 'the side file as before');
    // Ctrl+Y deletes again, Ctrl+Z brings it back once more.
    await app.browser.keys(['Control', 'y']);
    await app.browser.keys(['Control']);
    await onDisk('Board.md', '[example.org](<https://example.org/a>)\n\n[Plan](<Notes/Plan.md#Goals>)\n\n## Box');
    await app.browser.keys(['Control', 'z']);
    await app.browser.keys(['Control']);
    await onDisk('Board.md', edited);
  });

  test('a group drags its cards along; the handle resizes; every field of both dialogs is written', async () => {
    const shapes = {
      nodes: [
        { id: 'g', type: 'group', label: 'Box', x: 0, y: 0, width: 700, height: 445 },
        { id: 'a', type: 'text', text: 'Inside', x: 40, y: 60, width: 286, height: 168 },
        { id: 'b', type: 'text', text: 'Outside', x: 800, y: 60, width: 286, height: 168 },
        { id: 'l', type: 'link', url: 'https://example.org/x', x: 800, y: 300, width: 286, height: 120 },
        { id: 'f', type: 'file', file: 'Gone.md', x: 800, y: 460, width: 286, height: 120 },
        { id: 'h', type: 'group', x: 1200, y: 300, width: 300, height: 200 },
      ],
      edges: [{ id: 'e1', fromNode: 'a', toNode: 'b', label: 'next' }],
    };
    const file = join(home.root, 'Shapes.canvas');
    writeFileSync(file, JSON.stringify(shapes, null, 2) + '\n');
    writeFileSync(join(folder, 'Gone.md'), '# Gone\n');
    await treeRow('Gone');
    await importCanvas(file);
    const text = '## Box\n\nInside\n\nOutside\n\n[example.org](<https://example.org/x>)\n\n[Gone](<./Gone.md>)\n\n## ';
    await onDisk('Shapes.md', text);
    const layoutOf = (record, id) => cardLayouts(record).find((l) => l.id === id);
    let record = await sideWhen('Shapes.md', (s) => cardLayouts(s).length === 6 && edgesOf(s).length === 1, 'the imported layout');
    const edgeKey = Object.keys(record.layout).find((key) => record.layout[key].props?.['canvas.edge']);

    // The group moves with the card wholly inside it; the card outside stays.
    // Taken by a free part of the group, below and right of the card inside it.
    const groupBox = () =>
      app.browser.execute(() => {
        const plane = document.querySelector('.canvas-plane').getBoundingClientRect();
        const r = document.querySelector('.canvas-card[aria-label="Group: Box"]')?.getBoundingClientRect();
        return r && r.left >= plane.left && r.right <= plane.right && r.top >= plane.top && r.bottom <= plane.bottom ? r.toJSON() : null;
      });
    const group = await waitFor(groupBox, 10000, 'the group in view');
    const grip = { x: Math.round(group.x + group.width * 0.75), y: Math.round(group.y + group.height * 0.8) };
    await app.browser
      .action('pointer', { parameters: { pointerType: 'mouse' } })
      .move(grip)
      .down()
      .move({ x: grip.x + 5, y: grip.y, duration: 50 })
      .move({ x: grip.x + 90, y: grip.y + 50, duration: 250 })
      .pause(100)
      .up()
      .perform();
    record = await sideWhen('Shapes.md', (s) => layoutOf(s, 'g').x !== 0, 'the group moved');
    const moved = layoutOf(record, 'g');
    assert.ok(moved.x > 0 && moved.y > 0, 'moved right and down');
    assert.deepEqual([layoutOf(record, 'a').x - 40, layoutOf(record, 'a').y - 60], [moved.x, moved.y], 'the inner card by the same step');
    assert.deepEqual(layoutOf(record, 'b'), { id: 'b', x: 800, y: 60, width: 286, height: 168, type: 'text' }, 'the card outside stays');

    // The handle of the selected card resizes it in place, down to 100 × 72; Shift + arrow moves it by 32; Escape deselects.
    await (await card('Note: Outside')).click();
    await drag(await $('.canvas-card.selected .canvas-resize'), -400, -250);
    record = await sideWhen('Shapes.md', (s) => layoutOf(s, 'b').width !== 286, 'the resize');
    assert.deepEqual(layoutOf(record, 'b'), { id: 'b', x: 800, y: 60, width: 100, height: 72, type: 'text' }, 'in place, no smaller than 100 × 72');
    await app.browser.keys(['Shift', 'ArrowRight']);
    await app.browser.keys(['Shift']);
    await sideWhen('Shapes.md', (s) => layoutOf(s, 'b').x === 832, 'the Shift + arrow move');
    await app.browser.keys(['Escape']);
    await waitFor(async () => (await cards()).every((c) => !c.selected), 5000, 'nothing selected');
    assert.equal(await $('.canvas-toolbar').isExisting(), false, 'no toolbar');

    // Enter opens the card's dialog: an ink, then a custom colour and a place of its own.
    await (await card('Note: Outside')).click();
    await app.browser.keys(['Enter']);
    let edit = await dialog('Edit card');
    await (await edit.$('select[aria-label="Color"]')).selectByVisibleText('Red');
    await save();
    await sideWhen('Shapes.md', (s) => layoutOf(s, 'b').color === '1', 'the ink');
    await (await card('Note: Outside')).click();
    await app.browser.keys(['Enter']);
    edit = await dialog('Edit card');
    await (await edit.$('select[aria-label="Color"]')).selectByVisibleText('Custom color');
    await waitFor(async () => (await (await edit.$('input[type=color]')).getValue()) === '#7086cc', 5000, 'the picker at its start');
    const [x, y] = await edit.$$('.canvas-place input');
    await x.setValue('1200');
    await y.setValue('-40');
    await save();
    record = await sideWhen('Shapes.md', (s) => layoutOf(s, 'b').color === '#7086cc', 'the custom colour');
    assert.deepEqual([layoutOf(record, 'b').x, layoutOf(record, 'b').y], [1200, -40]);
    assert.equal(page('Shapes.md'), text, 'colours and places leave the text alone');

    // A group's background and its style: a second line in the page, the style in the layout.
    const boxNow = await app.browser.execute(() => document.querySelector('.canvas-card[aria-label="Group: Box"]').getBoundingClientRect().toJSON());
    await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: Math.round(boxNow.x + boxNow.width * 0.75), y: Math.round(boxNow.y + boxNow.height * 0.8) }).down().up().perform();
    await toolbar('Edit card');
    edit = await dialog('Edit card');
    await (await edit.$('//div[@aria-label="Group background"]//button[text()="pic.png"]')).click();
    await (await edit.$('//label[span[text()="Background style"]]//select')).selectByVisibleText('Fit');
    await save();
    const withBackground = text.replace('## Box', '## Box\n![](<./pic.png>)');
    await onDisk('Shapes.md', withBackground);
    record = await sideWhen('Shapes.md', (s) => layoutOf(s, 'g').backgroundStyle === 'ratio', 'the background style');
    await (await $('.canvas-group-background[data-style="ratio"]')).waitForExist({ timeout: 10000 });

    // A group without a name keeps none when its dialog saves a colour: "## " alone cannot say which.
    assert.equal(layoutOf(record, 'h').hasLabel, false);
    const unnamed = await app.browser.execute(() => document.querySelector('.canvas-card[aria-label="Group: Group"]').getBoundingClientRect().toJSON());
    await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: Math.round(unnamed.x + unnamed.width / 2), y: Math.round(unnamed.y + unnamed.height / 2) }).down().up().perform();
    await toolbar('Edit card');
    edit = await dialog('Edit card');
    await (await edit.$('select[aria-label="Color"]')).selectByVisibleText('Green');
    await save();
    record = await sideWhen('Shapes.md', (s) => layoutOf(s, 'h').color === '4', 'the unnamed group’s ink');
    assert.equal(layoutOf(record, 'h').hasLabel, false, 'still without a name');
    assert.equal(page('Shapes.md'), withBackground);

    // A web link that is not one is refused in the dialog, and nothing is written.
    await (await card('Web link: https://example.org/x')).click();
    await toolbar('Edit card');
    edit = await dialog('Edit card');
    await (await edit.$('input[type=url]')).setValue('ftp://example.org/x');
    await (await edit.$('button=Save')).click();
    await waitFor(async () => (await (await edit.$('[role="alert"]')).getText()) === 'Check the link address.', 5000, 'the refusal');
    await (await edit.$('button=Cancel')).click();
    await closed();
    assert.equal(page('Shapes.md'), withBackground);

    // A card's own menu holds its actions. (After a right-click whose menu opens, the web view
    // keeps the secondary button held for the driver's later presses: the drags come first.)
    const menuAt = async (point) => {
      await app.browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move(point).down({ button: 2 }).up({ button: 2 }).perform();
      await (await $('[role="menu"]')).waitForExist({ timeout: 5000 });
      return app.browser.execute(() => [...document.querySelectorAll('[role="menu"] button')].map((b) => b.textContent));
    };
    const outside = await app.browser.execute(() => document.querySelector('.canvas-card[aria-label="Note: Outside"]').getBoundingClientRect().toJSON());
    assert.deepEqual(await menuAt({ x: Math.round(outside.x + outside.width / 2), y: Math.round(outside.y + outside.height / 2) }), ['Edit card', 'Connect cards', 'Source', 'Delete card']);
    await app.browser.keys(['Escape']);
    await waitFor(async () => !(await $('[role="menu"]').isExisting()), 5000, 'the menu closed');

    // A connection's menu edits it (same entry, same key) and removes it.
    const onEdge = () =>
      app.browser.execute(() => {
        // Canvas units to the window's: the layer's origin and scale.
        const layer = document.querySelector('.canvas-layer');
        const origin = layer.getBoundingClientRect();
        const scale = Number(/scale\(([-\d.e]+)\)/.exec(layer.style.transform)[1]);
        const path = document.querySelector('[data-edge] .canvas-edge-hit');
        const length = path.getTotalLength();
        for (let k = 1; k < 40; k++) {
          const p = path.getPointAtLength((length * k) / 40);
          const at = { x: Math.round(origin.left + p.x * scale), y: Math.round(origin.top + p.y * scale) };
          if (document.elementFromPoint(at.x, at.y)?.closest('[data-edge]')) return at;
        }
        return null;
      });
    await menuAt(await waitFor(onEdge, 5000, 'a free point of the connection'));
    await viewHelpers(() => app.browser).clickText('[role="menu"] button', 'Connect cards', 5000);
    const connection = await dialog('Edit connection');
    await (await connection.$('//label[span[text()="Label"]]//input')).setValue('later');
    await (await connection.$('//label[span[text()="End"]]//select')).selectByVisibleText('None');
    await (await connection.$('//label[span[text()="Start side"]]//select')).selectByVisibleText('Bottom');
    await save();
    record = await sideWhen('Shapes.md', (s) => edgesOf(s)[0]?.label === 'later', 'the edited connection');
    assert.deepEqual(edgesOf(record)[0], { id: 'e1', fromNode: layoutKey(record, 'a'), toNode: layoutKey(record, 'b'), fromSide: 'bottom', toEnd: 'none', label: 'later' });
    assert.ok(record.layout[edgeKey]?.props?.['canvas.edge'], 'the same entry');
    await menuAt(await waitFor(onEdge, 5000, 'a free point of the connection'));
    await viewHelpers(() => app.browser).clickText('[role="menu"] button', 'Connect cards', 5000);
    await (await (await dialog('Edit connection')).$('button=Delete connection')).click();
    await closed();
    await sideWhen('Shapes.md', (s) => edgesOf(s).length === 0 && cardLayouts(s).length === 6, 'the connection removed');
    assert.equal(page('Shapes.md'), withBackground);

    // The toolbar of a card just below another goes under it, covering no card.
    await (await card('Page or attachment: Gone')).click();
    await (await $('.canvas-toolbar')).waitForExist({ timeout: 10000 });
    const placed = await app.browser.execute(() => {
      const box = (selector) => document.querySelector(selector).getBoundingClientRect().toJSON();
      return { bar: box('.canvas-toolbar'), card: box('.canvas-card[aria-label="Page or attachment: Gone"]'), above: box('.canvas-card[aria-label="Web link: https://example.org/x"]') };
    });
    assert.ok(placed.above.bottom > placed.card.top - placed.bar.height - 8, 'the card above leaves no room for the toolbar');
    assert.ok(placed.bar.top >= placed.card.bottom, `below the card: ${JSON.stringify(placed)}`);
    await shootElement(app.browser, '.canvas-view', 'canvas-toolbar-below');
    await app.browser.keys(['Escape']);

    // A page removed outside the program: its card says so when opened.
    rmSync(join(folder, 'Gone.md'));
    await waitFor(() => app.browser.execute(() => ![...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'Gone')), 10000, 'the page gone from the tree');
    await (await card('Page or attachment: Gone')).doubleClick();
    await waitFor(async () => (await $('.canvas-error')).isExisting() && (await (await $('.canvas-error')).getText()) === 'This reference is unavailable.', 10000, 'the message');
    assert.ok((await app.browser.getTitle()).startsWith('Shapes'), 'nothing opened');
  });

  test('cards open: a web link outside, a page at its section, the source at the card', async () => {
    await openPage('Board');
    await (await card('Web link: https://example.org/a')).doubleClick();
    await waitFor(() => existsSync(home.env.QUILLFEN_TEST_OPENER) && readFileSync(home.env.QUILLFEN_TEST_OPENER, 'utf8').includes('https://example.org/a'), 10000, 'the link opened outside');
    await (await card('Page or attachment: Plan#Goals')).doubleClick();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Plan'), 10000, 'the page opened');
    // At its section: the caret stands in that heading.
    const caretIn = () =>
      app.browser.execute(() => {
        const node = window.getSelection()?.anchorNode;
        const element = node && (node.nodeType === 1 ? node : node.parentElement);
        return element?.closest('.workspace-view .block')?.querySelector('.block-content')?.textContent ?? null;
      });
    await waitFor(async () => (await caretIn()) === 'Goals', 10000, 'the caret at Goals').catch(async (e) => {
      throw new Error(`${e.message}: ${await caretIn()}`);
    });
    await openPage('Board');
    // The list finds the connection and shows its source card.
    const list = await openList();
    await waitFor(async () => (await listRows()).includes('Hello there → Plan#Goals · see'), 10000, 'the connection listed');
    assert.deepEqual((await listRows()).slice(0, 4), ['Note: Hello there', 'Web link: https://example.org/a', 'Page or attachment: Plan#Goals', 'Group: Box']);
    await (await list.$('button=Hello there → Plan#Goals · see')).click();
    await closed();
    await waitFor(async () => (await cards()).find((c) => c.label === 'Note: Hello there')?.selected, 10000, 'the source card selected');
    // The group lies under the other cards; its name above it selects it.
    await (await $('.canvas-card[aria-label="Group: Box"] .canvas-group-label')).click();
    await waitFor(async () => (await cards()).find((c) => c.label === 'Group: Box')?.selected, 10000, 'the group selected by its name');
    await toolbar('Source');
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    // At the card: the source's caret on the group's line.
    const sourceLine = () => app.browser.execute(() => document.querySelector('.source-editor .cm-activeLine')?.textContent ?? null);
    await waitFor(async () => (await sourceLine()) === '## Box', 10000, 'the source at the group').catch(async (e) => {
      throw new Error(`${e.message}: ${await sourceLine()}`);
    });
    // Back on the canvas from the toolbar.
    await (await $('.mode-tools button[aria-label="Canvas"]')).click();
    await (await $('.canvas-view')).waitForExist({ timeout: 10000 });
  });

  test('a plain page shows its blocks as notes in rows of three, and goes back to blocks', async () => {
    await openPage('Loose');
    const text = page('Loose.md');
    await (await $('.mode-tools button[aria-label="Canvas"]')).click();
    await waitFor(async () => (await cards()).length === 4, 10000, 'four notes');
    const boxes = (await cards()).map((c) => c.box);
    assert.equal(Math.round(boxes[1].x - boxes[0].x), Math.round(boxes[2].x - boxes[1].x), 'evenly spaced');
    assert.ok(Math.abs(boxes[3].x - boxes[0].x) < 1 && boxes[3].y > boxes[0].y, 'the fourth starts the next row');
    assert.ok(Math.abs(boxes[0].width / boxes[0].height - 292 / 176) < 0.02, '292 × 176');
    await (await $('.mode-tools button[aria-label="Blocks"]')).click();
    await (await $('.ProseMirror')).waitForExist({ timeout: 10000 });
    assert.equal(page('Loose.md'), text, 'looking changes nothing');
  });

  test('an invalid canvas is shown read-only with the reason', async () => {
    await openPage('Broken');
    await (await $('.canvas-invalid')).waitForExist({ timeout: 10000 });
    assert.match(await (await $('.canvas-invalid')).getText(), /cannot be saved without data loss/);
    assert.equal(await (await head('Note')).isExisting(), false, 'nothing to add');
    assert.equal(await (await head('Save .canvas')).isExisting(), false, 'nothing to export');
    await (await card('Note: One')).click();
    await toolbar('Close');
    assert.equal(page('Broken.md'), 'One\n\nTwo\n');
  });

  test('the project graph becomes a canvas of file cards', async () => {
    await runCommand(app.browser, 'Project graph');
    const button = await $('.graph-view button[aria-label="Create canvas from graph"]');
    await waitFor(async () => (await button.isExisting()) && (await button.isEnabled()), 30000, 'the graph indexed');
    await button.click();
    const box = await dialog('Create canvas from graph');
    await waitFor(async () => (await box.getText()).includes('The canvas links to visible pages and shows how they connect.'), 10000, 'the hint');
    await (await box.$('button=Create')).click();
    await closed();
    await (await $('.canvas-view')).waitForExist({ timeout: 10000 });
    await waitFor(() => existsSync(join(folder, 'Local graph.md')), 10000, 'the canvas page');
    const text = page('Local graph.md');
    for (const line of ['[Plan](<Notes/Plan.md>)', '[Loose](<./Loose.md>)']) assert.ok(text.split('\n').includes(line), `${line} in ${JSON.stringify(text)}`);
    const record = await sideWhen('Local graph.md', (s) => cardLayouts(s).length > 0, 'the cards placed');
    assert.ok(cardLayouts(record).every((l) => l.type === 'file' && l.width === 270 && l.height === 142));
  });

  test('181 cards at a scale below 0.27 are plain rectangles', async () => {
    await openPage('Many');
    await (await $('.mode-tools button[aria-label="Canvas"]')).click();
    await card('Note: Card 1');
    await (await $('.canvas-plane')).click();
    const scale = () => app.browser.execute(() => parseFloat(document.querySelector('.view-scale')?.textContent ?? '100') / 100);
    // The fit of 61 rows is far smaller; zooming in by 1.25 always lands between 0.2 and 0.27.
    for (let k = 0; k < 40 && (await scale()) < 0.2; k++) await app.browser.keys(['+']);
    const now = await scale();
    assert.ok(now < 0.27 && now > 0.2, `scale ${now}`);
    await waitFor(async () => (await cards()).every((c) => c.plain), 10000, 'plain cards');
    const drawn = await cards();
    assert.ok(drawn.length <= 181, 'only cards near the view are drawn');
    assert.equal(await $('.canvas-edge-label').isExisting(), false);
    assert.equal(await app.browser.execute(() => getComputedStyle(document.querySelector('.canvas-card.plain')).boxShadow), 'none', 'plain cards paint no shadow');

    // The list: 40 rows, "More" adds 80 at a time; a search narrows it; a row shows its card at scale 1.
    const list = await openList();
    await waitFor(async () => (await listRows()).length === 40, 10000, 'the first 40 rows');
    await (await list.$('button=More')).click();
    await waitFor(async () => (await listRows()).length === 120, 10000, '120 rows');
    await (await list.$('button=More')).click();
    await waitFor(async () => (await listRows()).length === 181, 10000, 'all 181 rows');
    assert.equal(await (await list.$('button=More')).isExisting(), false, 'nothing more to add');
    await (await list.$('input[type=search]')).setValue('card 18');
    await waitFor(async () => JSON.stringify(await listRows()) === JSON.stringify(['Note: Card 18', 'Note: Card 180', 'Note: Card 181']), 10000, 'the search');
    await (await list.$('button=Note: Card 180')).click();
    await closed();
    await waitFor(async () => (await scale()) === 1, 10000, 'the card shown at scale 1');
    const shown = await waitFor(async () => (await cards()).find((c) => c.label === 'Note: Card 180' && c.selected), 10000, 'the card selected');
    const plane = await app.browser.execute(() => document.querySelector('.canvas-plane').getBoundingClientRect().toJSON());
    assert.ok(shown.box.left >= plane.left && shown.box.right <= plane.right && shown.box.top >= plane.top && shown.box.bottom <= plane.bottom, 'the card is in view');
    // The cards that came into view all get their text, each in the box it was first drawn in.
    const first = new Map((await cards()).map((c) => [c.key, c.box]));
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.canvas-card')].every((e) => e.querySelector('.canvas-card-text')?.textContent)), 10000, 'every card with its text');
    for (const c of await cards()) if (first.has(c.key)) assert.deepEqual(c.box, first.get(c.key), `${c.label} kept its box`);
  });

  test('a large imported canvas at its fit: plain cards, one path per ink for lines and for arrows', async () => {
    const nodes = Array.from({ length: 400 }, (_, k) => ({ id: `n${k}`, type: 'text', text: `Idea ${k}`, x: (k % 20) * 340, y: Math.floor(k / 20) * 240, width: 300, height: 200 }));
    const inks = ['2', '#aa3355', undefined];
    const edges = Array.from({ length: 600 }, (_, k) => ({ id: `e${k}`, fromNode: `n${k % 400}`, toNode: `n${(k * 7 + 1) % 400}`, ...(inks[k % 3] ? { color: inks[k % 3] } : {}), ...(k % 2 ? { label: `step ${k}` } : {}) }));
    const file = join(home.root, 'Large.canvas');
    writeFileSync(file, JSON.stringify({ nodes, edges }, null, 2) + '\n');
    await importCanvas(file);
    await waitFor(async () => (await cards()).length === 400, 30000, 'all 400 cards drawn at the fit');
    const drawn = await app.browser.execute(() => ({
      plain: [...document.querySelectorAll('.canvas-card')].every((e) => e.classList.contains('plain') && getComputedStyle(e).boxShadow === 'none'),
      paths: [...document.querySelectorAll('.canvas-edges path')].map((p) => ({ ink: p.closest('g').dataset.color ?? p.closest('g').style.color ?? '', arrow: p.classList.contains('canvas-edge-arrow'), curves: (p.getAttribute('d').match(/M/g) ?? []).length })),
      labels: document.querySelectorAll('.canvas-edge-label').length,
    }));
    assert.ok(drawn.plain, 'every card plain, without a shadow');
    assert.equal(drawn.labels, 0);
    assert.equal(drawn.paths.length, 6, JSON.stringify(drawn.paths));
    assert.equal(drawn.paths.filter((p) => !p.arrow).reduce((sum, p) => sum + p.curves, 0), 600, 'every connection drawn');
    assert.equal(drawn.paths.filter((p) => p.arrow).reduce((sum, p) => sum + p.curves, 0), 600, 'one arrow each');
  });

  test('a note linked to a task: its text read-only in the dialog, its deletion refused', async () => {
    await app.hook('createBoard', 'Launch');
    writeFileSync(join(folder, 'Tasks.md'), 'Pack the bags\n\nCall the taxi\n');
    await openPage('Tasks');
    const line = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()) === 'Pack the bags') return candidate;
      return null;
    }, 10000, 'the line');
    await app.browser.action('pointer').move({ origin: line }).down({ button: 2 }).up({ button: 2 }).perform();
    await viewHelpers(() => app.browser).clickText('.workspace-view [role^="menuitem"]', 'Add to board', 10000);
    await (await dialog('Add to board')).waitForExist();
    await viewHelpers(() => app.browser).clickText('dialog[open] label.choice', 'Launch', 10000);
    await (await $('dialog[open] button[type="submit"]')).click();
    await closed();
    await (await $('.mode-tools button[aria-label="Canvas"]')).click();
    await (await card('Note: Pack the bags')).click();
    await toolbar('Edit card');
    const edit = await dialog('Edit card');
    assert.equal(await (await edit.$('textarea')).getAttribute('readonly'), 'true');
    assert.match(await edit.getText(), /Edit in Blocks or Source to keep the task linked\./);
    // Saved unchanged, it writes nothing and is no refusal.
    await save();
    await (await card('Note: Pack the bags')).click();
    await app.browser.keys(['Delete']);
    const ask = await dialog('Delete card');
    await (await ask.$('button=Delete')).click();
    // The refusal in the canvas's own words, under its head, as its other refusals.
    await closed().catch(async (e) => {
      throw new Error(`${e.message}: ${await app.browser.execute(() => document.querySelector('dialog[open]')?.innerText)}`);
    });
    await waitFor(async () => (await $('.canvas-error')).isExisting() && (await (await $('.canvas-error')).getText()) === 'Move or remove linked tasks before deleting this page.', 10000, 'the refusal');
    assert.equal(page('Tasks.md'), 'Pack the bags\n\nCall the taxi\n');
  });
});
