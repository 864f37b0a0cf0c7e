// A linked collection in a page, in the real program: inserted from the / menu, the collection's
// records drawn in the page, a record edited there; bytes on disk each time.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const BOOKS_ID = '5e6f7a8b-7a43-4a8e-9f0e-4a1a2f7f9c11';
const BOOKS = `---\nquillfen-collection: ${JSON.stringify({
  format: 1,
  id: BOOKS_ID,
  section: {
    name: 'Books',
    fields: [
      { id: 'pages', label: 'Pages', type: 'number' },
      { id: 'state', label: 'State', type: 'select', options: [{ id: 'read', label: 'Read' }, { id: 'queued', label: 'Queued' }] },
    ],
    views: [{ id: 'table', name: 'Table', type: 'table' }, { id: 'list', name: 'List', type: 'list' }],
  },
})}\n---\n\n# Books\n`;
// A comment and a key of no field: an edit made through the page keeps both, and the body.
const DUNE = `---\nquillfen-section: "collection.${BOOKS_ID}/records"\ntitle: "Dune"\narchived: false\npages: 412\n# shelf two\nshelf: 2\n---\n# Dune\n\nSand.\n`;
const START = '# Start\n\nIntro.\n';

describe('a linked collection in a page', () => {
  let home;
  let app;
  let folder;
  const { clickText, crop, texts } = viewHelpers(() => app.browser);
  const $ = (s) => app.browser.$(s);
  const read = (path) => readFileSync(join(folder, path), 'utf8');
  const embedded = '.block-preview .records-embedded';

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'library');
    mkdirSync(join(folder, 'Collections', 'Books'), { recursive: true });
    writeFileSync(join(folder, 'Start.md'), START);
    writeFileSync(join(folder, 'Collections', 'Books.md'), BOOKS);
    writeFileSync(join(folder, 'Collections', 'Books', 'Dune.md'), DUNE);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2 && !(await app.hook('state')).awaitingDisk, LONG, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('"/linked collection" writes the link line and the page shows the collection', async () => {
    await clickText('.tree [role="treeitem"]', 'Start');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Start'), LONG, 'Start open');
    await waitFor(async () => (await texts('.visual-editor .block-content')).includes('Intro.'), LONG, 'the paragraph row');
    const index = (await texts('.visual-editor .block-content')).indexOf('Intro.');
    await (await app.browser.$$('.visual-editor .block-content'))[index].click();
    let typing = app.browser.action('key').down('\uE010').up('\uE010').down('\uE007').up('\uE007');
    for (const k of '/linked collection') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(
      () => app.browser.execute(() => document.querySelector('.kind-menu .menu-item.highlighted')?.getAttribute('data-kind') === 'collectionEmbed'),
      LONG,
      'the linked collection item',
    );
    await app.browser.action('key').down('\uE007').up('\uE007').perform();
    await (await $('dialog[open].collection-link-dialog')).waitForExist({ timeout: LONG });
    assert.deepEqual(await texts('dialog[open] .field-hint'), ['Choose the collection and view for this block. Records can be edited in any linked view.']);
    await clickText('dialog[open] .link-targets .row-label', 'Books');
    const view = await $('dialog[open] select');
    await view.waitForExist({ timeout: LONG });
    assert.deepEqual(await texts('dialog[open] select option'), ['Table', 'List', 'Board']);
    await view.selectByAttribute('value', 'list');
    await clickText('dialog[open] .dialog-actions button', 'Insert');
    const LINK = `[Books](Collections/Books.md#quillfen-view=list;source=${BOOKS_ID})`;
    await waitFor(() => read('Start.md').split('\n').includes(LINK), LONG, 'the link on disk').catch(() => {
      throw new Error(JSON.stringify(read('Start.md')));
    });
    // The line takes the new row typed after the paragraph; nothing else of the page changes.
    assert.equal(read('Start.md').replace(/\n+$/, ''), `${START}${LINK}`);
    await waitFor(async () => (await texts(`${embedded} .records-label`)).includes('Books'), LONG, 'the collection in the page');
    // Opened on the view the link names.
    await waitFor(async () => (await texts(`${embedded} .records-list .record-title`)).includes('Dune'), LONG, 'the record in the list view');
    await crop(embedded, 'linked-collection');
  });

  test('a record edited through the page: only its front matter value changes on disk', async () => {
    // Away from the link's row, so the view stands for it.
    await (await app.browser.$$('.visual-editor .block-content'))[0].click();
    await clickText(`${embedded} .record-title`, 'Dune');
    const inputs = () => app.browser.$$('dialog[open] .field input, dialog[open] .field select');
    await waitFor(async () => (await inputs()).length >= 3, LONG, 'the record dialog');
    await (await inputs())[1].setValue('500');
    await clickText('dialog[open] .dialog-actions button', 'Save');
    await waitFor(() => read('Collections/Books/Dune.md').includes('pages: 500'), LONG, 'the edit on disk');
    assert.equal(read('Collections/Books/Dune.md'), DUNE.replace('pages: 412', 'pages: 500'));
    assert.equal(read('Collections/Books.md'), BOOKS);
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('dialog[open]') === null)), LONG, 'the dialog closed');
    await waitFor(async () => (await texts(`${embedded} .record-meta`)).some((t) => t.includes('500')), LONG, 'the new value in the page');
  });
});
