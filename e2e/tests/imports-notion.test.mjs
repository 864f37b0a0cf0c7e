// A Notion export imported in the real program: a Part ZIP inside the export ZIP, made by the
// zip tool from a Notion-shaped tree, plus a loose page and a loose CSV, chosen together in the
// dialog; the review shows the tree and warnings; Import writes pages and media into a new
// folder, opens the first page, and its links open the imported pages. A zip-slip archive is
// refused with its entry and leaves the folder unchanged.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';

const ID = '0123456789abcdef0123456789abcdef';
const ID2 = 'fedcba9876543210fedcba9876543210';
const UUID = '6a1f0c20-4d3e-4b7a-9c10-2e5f8a7b0b01';
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' + '1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082', 'hex');

describe('a Notion import', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const shoot = (name) => shootElement(app.browser, 'dialog[open]', name, { settle: true });
  const openDialog = async () => {
    await runCommand(app.browser, 'Import from Notion');
    await waitFor(async () => (await dialogText())?.includes('In Notion, choose Export → Markdown & CSV'), 8000, 'the Notion dialog');
  };
  const choose = async (...paths) => (await $('dialog[open] [data-testid="notion-files"]')).setValue(paths.join('\n'));
  const clickText = async (text) => {
    const element = await (await $('dialog[open]')).$(`button=${text}`);
    await element.waitForClickable({ timeout: 5000 });
    await element.click();
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'notes');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a zip-slip archive is refused with its entry; the folder stays unchanged', async () => {
    const dir = join(home.root, 'slip', 'in');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(home.root, 'slip', 'x.md'), '# x\n');
    execFileSync('zip', ['-q', join(home.root, 'slip.zip'), '../x.md'], { cwd: dir });
    const before = readdirSync(folder).sort();
    await openDialog();
    await choose(join(home.root, 'slip.zip'));
    await waitFor(async () => (await dialogText()).includes('Selected: 1'), 5000, 'the selection');
    await clickText('Preview');
    await waitFor(async () => (await dialogText()).includes('Unsafe path, reserved file or file system link. ../x.md'), 8000, 'the path error');
    assert.deepEqual(readdirSync(folder).sort(), before);
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');
  });

  test('an export with a Part ZIP and loose files: review, import, the first page and its links', async () => {
    const tree = join(home.root, 'export');
    const pages = join(tree, `Project ${ID}`);
    mkdirSync(pages, { recursive: true });
    writeFileSync(join(tree, `Project ${ID}.md`), `# Project\n\nSee [Meeting notes](Project%20${ID}/Meeting%20notes%20${ID2}.md) and [[Loose]].\n\n![diagram](Project%20${ID}/diagram.png)\n`);
    writeFileSync(join(pages, `Meeting notes ${ID2}.md`), `# Meeting notes\n\nBack to [Project](../Project%20${ID}.md).\n`);
    writeFileSync(join(pages, 'diagram.png'), PNG);
    writeFileSync(join(tree, `Tasks ${ID2}_all.csv`), '\ufeffName,Notes\r\n"Buy ""paper""","line one\r\nline two"\r\n');
    writeFileSync(join(tree, 'styles.css'), 'p {}');
    execFileSync('zip', ['-q', '-r', join(home.root, `Export-${UUID}-Part-1.zip`), '.'], { cwd: tree });
    execFileSync('zip', ['-q', '-j', join(home.root, 'export.zip'), join(home.root, `Export-${UUID}-Part-1.zip`)]);
    writeFileSync(join(home.root, 'Loose.md'), '# Loose\n\nA page on its own.\n');
    writeFileSync(join(home.root, 'Budget.csv'), 'Item,Cost\nDesk,120\n');

    await openDialog();
    await choose(join(home.root, 'export.zip'), join(home.root, 'Loose.md'), join(home.root, 'Budget.csv'));
    await waitFor(async () => (await dialogText()).includes('Selected: 3'), 5000, 'three files chosen');
    assert.match(await dialogText(), /export\.zip, Loose\.md, Budget\.csv/);
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('Pages: 5'), 10000, 'the review');
    // Each step takes the focus as a dialog that has just appeared would: its first field.
    const focused = () => app.browser.execute(() => document.activeElement?.getAttribute('data-testid') ?? document.activeElement?.value ?? null);
    assert.equal(await focused(), 'Notion', 'the folder name focused in the review');
    await clickText('Back');
    await waitFor(async () => (await dialogText())?.includes('Selected: 3'), 5000, 'back to the choice');
    assert.equal(await focused(), 'notion-files', 'the file field focused after Back');
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes('Pages: 5'), 10000, 'the review again');
    const review = await dialogText();
    assert.match(review, /Attachments: 1/);
    assert.match(review, /CSV → Markdown tables: 2\./);
    assert.match(review, /Unsupported files will be skipped: 1\. styles\.css/);
    assert.match(review, /fixture-notes \/ Notion/);
    assert.match(review, /Local folder only, without sync\./);
    // Folders open on a click; their items are drawn then.
    await app.browser.execute(() => document.querySelector('[data-testid="notion-tree"] summary.import-folder').focus());
    await app.browser.keys('Enter');
    await waitFor(async () => (await app.browser.execute(() => document.querySelector('[data-testid="notion-tree"]').innerText)).includes('diagram.png'), 3000, 'the folder open');
    const tree_ = await app.browser.execute(() => document.querySelector('[data-testid="notion-tree"]').innerText);
    for (const name of ['Project.md', 'Project/', 'Meeting notes.md', 'diagram.png', 'Tasks_all.md', 'Loose.md', 'Budget.md']) assert.ok(tree_.includes(name), `${name} in the tree`);
    assert.ok(!tree_.includes(ID));
    await shoot('notion-review');
    const importButton = await (await $('dialog[open]')).$('button=Import');
    assert.equal(await importButton.isEnabled(), false);
    await (await $('dialog[open] [data-testid="notion-confirm"]')).click();
    assert.equal(await importButton.isEnabled(), false, 'the skipped file must be agreed to');
    await (await (await $('dialog[open]')).$('label*=I agree to skip 1 file(s)')).click();
    assert.equal(existsSync(join(folder, 'Notion')), false, 'nothing before Import');
    await importButton.click();

    await waitFor(async () => (await dialogText()) === null, 10000, 'the dialog to close');
    await waitFor(() => existsSync(join(folder, 'Notion', 'Project', 'diagram.png')), 8000, 'the files on disk');
    assert.equal(readFileSync(join(folder, 'Notion', 'Project.md'), 'utf8'), '# Project\n\nSee [Meeting notes](Project/Meeting%20notes.md) and [[Loose]].\n\n![diagram](Project/diagram.png)\n');
    assert.equal(readFileSync(join(folder, 'Notion', 'Project', 'Meeting notes.md'), 'utf8'), '# Meeting notes\n\nBack to [Project](../Project.md).\n');
    assert.ok(readFileSync(join(folder, 'Notion', 'Project', 'diagram.png')).equals(PNG));
    assert.equal(readFileSync(join(folder, 'Notion', 'Tasks_all.md'), 'utf8'), '\ufeff| Name | Notes |\r\n| --- | --- |\r\n| Buy "paper" | line one ↵ line two |\r\n');
    assert.equal(readFileSync(join(folder, 'Notion', 'Budget.md'), 'utf8'), '| Item | Cost |\n| --- | --- |\n| Desk | 120 |\n');
    assert.ok(existsSync(join(folder, 'Notion', 'Loose.md')));
    assert.equal(existsSync(join(folder, 'Notion', 'styles.css')), false);

    // The first page of the export is open; the project page's link opens the imported page.
    await waitFor(async () => /^(Project|Meeting notes|Tasks_all|Loose|Budget) · /.test(await app.browser.getTitle()), 8000, 'the first page open');
    await app.hook('openTab', 'Notion/Project.md');
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Project'), 8000, 'the project page open');
    const link = async (text) => {
      const find = () => app.browser.execute((t) => [...document.querySelectorAll('.workspace-view [data-link]')].findIndex((el) => el.textContent === t), text);
      await waitFor(async () => (await find()) >= 0, 10000, `the link ${text}`);
      return (await app.browser.$$('.workspace-view [data-link]'))[await find()];
    };
    await (await link('Meeting notes')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Meeting notes'), 8000, 'the linked page open');
    await (await link('Project')).click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith('Project'), 8000, 'back on the first page');
  });
});
