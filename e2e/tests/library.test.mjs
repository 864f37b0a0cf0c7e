// The library in the real program: sections, the search, a page branch expanded in place,
// "Show more", a side peek; the properties view's "Set property" on three pages (checked in
// their side files), a filter and a sort by the property; a cropped screenshot of the table.
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const NOTES = 44;

describe('the library', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const { texts, text, clickText, crop } = viewHelpers(b);
  const names = () => texts('.page-library .library-table tbody .library-open');
  const sideProps = () => {
    const dir = join(folder, '.quillfen', 'pages');
    const found = {};
    for (const name of readdirSync(dir)) {
      const side = JSON.parse(readFileSync(join(dir, name), 'utf8'));
      if (side.layout?.page?.props) found[side.path] = side.layout.page.props;
    }
    return found;
  };
  const type = async (selector, value) => {
    await (await b().$(selector)).click();
    await pressKeys(b(), ...value);
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'project');
    for (const dir of ['Projects', 'docs', 'Notes']) mkdirSync(join(folder, dir), { recursive: true });
    writeFileSync(join(folder, 'Projects.md'), '# Projects\n');
    writeFileSync(join(folder, 'Projects', 'Alpha.md'), '# Alpha\n');
    writeFileSync(join(folder, 'Projects', 'Beta.md'), '# Beta\n');
    writeFileSync(join(folder, 'docs', 'Skill.md'), '# Skill\n');
    writeFileSync(join(folder, 'skills.md'), '# Skills list\n');
    for (let n = 1; n <= NOTES; n++) writeFileSync(join(folder, 'Notes', `Note ${n}.md`), `# Note ${n}\n\nText ${n}.\n`);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await texts('.tree [role="treeitem"]')).length > 0, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('sections: All pages by name, 40 rows then "Show more", a branch expanded, Skills, the search', async () => {
    await clickText('.sidebar .nav-label', 'Library');
    await (await b().$('.page-library')).waitForExist({ timeout: LONG });
    assert.equal(await text('.page-library h1'), 'Library');
    assert.equal(await b().execute(() => document.querySelector('.page-library .segmented [aria-checked="true"]').textContent), 'Recents');
    await clickText('.page-library .segmented button', 'All pages');
    await waitFor(async () => (await names()).length === 40, 5000, '40 rows');
    // Names sort with their numbers; the branch's pages wait under Projects.
    const first = await names();
    assert.deepEqual(first.slice(0, 3), ['Note 1', 'Note 2', 'Note 3']);
    assert.ok(!first.includes('Alpha'));
    assert.deepEqual(await texts('.page-library .library-table thead th'), ['Page name', 'Created by', 'Source', 'Last edited time', 'Last visited time', '']);
    await clickText('.page-library .library-show-more', 'Show more');
    await waitFor(async () => (await names()).length === NOTES + 3, 5000, 'every top row');
    assert.equal(await text('.page-library .library-show-more'), null);
    const all = await names();
    assert.deepEqual(all.slice(NOTES), ['Projects', 'Skill', 'skills']);
    await (await b().$('.page-library button[aria-label="Expand · Projects"]')).click();
    await waitFor(async () => (await names()).join().includes('Projects,Alpha,Beta'), 5000, 'the branch');
    const indent = await b().execute(() => {
      const row = [...document.querySelectorAll('.page-library .library-open')].find((el) => el.textContent === 'Alpha');
      return parseFloat(getComputedStyle(row.parentElement).paddingInlineStart);
    });
    assert.ok(indent > 0, `Alpha is indented: ${indent}`);
    await b().execute(() => [...document.querySelectorAll('.page-library .library-open')].find((el) => el.textContent === 'Alpha').scrollIntoView({ block: 'center' }));
    await crop('.workspace-view', 'library-sections');

    await clickText('.page-library .segmented button', 'Skills');
    await waitFor(async () => (await names()).join() === 'Skill', 5000, 'docs/Skill.md alone');

    await clickText('.page-library .segmented button', 'All pages');
    await (await b().$('.page-library button[aria-label="Search pages"]')).click();
    await waitFor(() => b().execute(() => document.activeElement?.classList.contains('library-search')), 3000, 'the search field');
    await pressKeys(b(), ...'alpha');
    await waitFor(async () => (await names()).join() === 'Alpha', 5000, 'the match');
    await pressKeys(b(), 'Escape');
    await waitFor(async () => (await text('.page-library .library-search')) === null && (await names()).length === 40, 5000, 'the search to close');
  });

  test('"Open pages in" Side peek opens a page beside the library, and the choice is kept', async () => {
    const select = await b().$('.page-library .library-open-in select');
    await select.selectByVisibleText('Side peek');
    await clickText('.page-library .library-open', 'Note 2');
    await (await b().$('.side-panel .page-peek')).waitForExist({ timeout: LONG });
    assert.ok(await b().$('.page-library').isExisting(), 'the library stays');
    await pressKeys(b(), 'Escape');
    await waitFor(async () => !(await b().$('.side-panel').isExisting()), 5000, 'the peek to close');
    const catalog = await b().execute(() => JSON.stringify([...document.querySelectorAll('.page-library .library-open-in select')].map((s) => s.value)));
    assert.equal(catalog, '["side"]');
  });

  test('properties: "Set property" on three pages writes their side files; a filter and a sort by it', async () => {
    await clickText('.page-library .library-head button', 'Views and properties');
    await (await b().$('.library-properties .properties-table')).waitForExist({ timeout: LONG });
    await waitFor(async () => (await text('.properties-summary .results-count')) === String(NOTES + 5), LONG, 'every page with its properties');
    for (const name of ['Note 1', 'Note 2', 'Note 3']) await (await b().$(`.properties-table input[aria-label="Select · ${name}"]`)).click();
    await clickText('.properties-selection button', 'Set property');
    await (await b().$('dialog.set-property-dialog[open]')).waitForExist({ timeout: 5000 });
    await type('dialog.set-property-dialog label:nth-of-type(1) input', 'status');
    await type('dialog.set-property-dialog label:nth-of-type(2) input', 'done');
    await waitFor(async () => (await text('dialog.set-property-dialog .dialog-message')) === 'Existing values to replace · 0', LONG, 'the count');
    await crop('dialog.set-property-dialog', 'library-set-property');
    await clickText('dialog.set-property-dialog button[type="submit"]', 'Save');
    await waitFor(async () => (await text('.properties-status')) === 'Pages updated · 3', LONG, 'the status');
    await waitFor(() => Object.keys(sideProps()).length === 3, LONG, 'the side files');
    assert.deepEqual(sideProps(), { 'Notes/Note 1.md': { status: 'done' }, 'Notes/Note 2.md': { status: 'done' }, 'Notes/Note 3.md': { status: 'done' } });
    // The pages themselves are left as they were.
    assert.equal(readFileSync(join(folder, 'Notes', 'Note 2.md'), 'utf8'), '# Note 2\n\nText 2.\n');
    await waitFor(async () => (await texts('.properties-table thead th')).includes('status'), 5000, 'the new column');

    await clickText('.library-properties .properties-toolbar button', 'Filter');
    await (await b().$('dialog.filters-dialog[open]')).waitForExist({ timeout: 5000 });
    // The rows may still be read again after the save (the button waits for their keys): click
    // until the condition is there.
    await waitFor(
      async () => {
        const rows = () => b().execute(() => document.querySelectorAll('dialog.filters-dialog .filter-row').length);
        if ((await rows()) === 0) await clickText('dialog.filters-dialog button', 'Add condition');
        return waitFor(async () => (await rows()) === 1, 2000, 'the new condition');
      },
      LONG,
      'the new condition',
    );
    assert.equal(await b().execute(() => document.querySelector('dialog.filters-dialog button[type="submit"]').disabled), true, 'an empty "Contains" value cannot be applied');
    await type('dialog.filters-dialog .filter-row input', 'don');
    await clickText('dialog.filters-dialog button[type="submit"]', 'Apply');
    await waitFor(async () => (await text('.properties-summary .results-count')) === '3', 5000, 'three matches');
    await clickText('.library-properties .properties-toolbar button', 'Clear filters');
    await waitFor(async () => (await text('.properties-summary .results-count')) === String(NOTES + 5), 5000, 'every page again');

    const sort = await b().$('.library-properties select[aria-label="Sort"]');
    await sort.selectByVisibleText('status');
    const first = () => texts('.properties-table tbody .library-open');
    await waitFor(async () => (await first()).slice(0, 3).join() === 'Note 1,Note 2,Note 3', 5000, 'pages with the value first');
    await (await b().$('.library-properties button[aria-label="Sort ascending"]')).click();
    // Descending reverses only the values: pages without one stay last.
    await waitFor(async () => (await first()).slice(0, 3).join() === 'Note 1,Note 2,Note 3', 5000, 'still first');
    await b().execute(() => document.querySelector('.workspace-view').scrollTo(0, 0));
    await crop('.workspace-view', 'library-properties');
  });
});
