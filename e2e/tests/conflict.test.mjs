// "Two versions found" in the real window: another program rewrites the very line the user is
// typing in, so the page's save cannot merge it and the page becomes a file conflict. The alert
// bar's "Resolve" and the page's "Compare" open the dialog; each way out leaves its bytes on
// disk and the page takes keys again.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LONG = 30000;
// Pages written on Windows (a byte order mark and CR LF) keep both whichever text is kept.
const WINDOWS = new Set(['Keep mine', 'Merged', 'Restored']);
const page = (title, line = 'typed here') => {
  const text = `# ${title}\n\n${line}\n\nmiddle line\n\nlast line\n`;
  return WINDOWS.has(title) ? '\ufeff' + text.replaceAll('\n', '\r\n') : text;
};

/** The page-unavailable view once it knows which buttons it offers; null before. */
const unavailable = (app) =>
  app.browser.execute(() => {
    const view = document.querySelector('.workspace-view .empty');
    if (!view || view.getAttribute('aria-busy') === 'true') return null;
    return { heading: view.querySelector('h2')?.textContent, buttons: [...view.querySelectorAll('button')].map((el) => el.textContent) };
  });

describe('the conflict dialog', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (name) => readFileSync(join(folder, name), 'utf8');
  const dialog = () => $('dialog[aria-label="Two versions found"]');
  // WebDriver reads no text of an element in the top layer, where a modal dialog is.
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[aria-label="Two versions found"]')?.innerText ?? '');

  async function openPage(title) {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
    await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    const row = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()).startsWith('typed here')) return candidate;
      return null;
    }, 10000, 'the typing line');
    await app.browser.action('pointer').move({ origin: row }).down().up().perform();
    await pressKeys(app.browser, 'End');
    await waitFor(() => app.browser.execute(() => document.hasFocus() && !!document.activeElement?.closest('.ProseMirror')), 5000, 'the editor focused');
  }

  const pageId = async (name) => (await app.hook('state')).pages.find((p) => p.path === name).id;

  /**
   * Both sides add text at the same place of a line: another program's words and the user's key
   * right after it, before the watcher's scan, so neither the save nor the scan can merge them.
   */
  async function overlap(title) {
    const name = `${title}.md`;
    await openPage(title);
    writeFileSync(join(folder, name), page(title, 'typed here on disk'));
    await pressKeys(app.browser, 'x');
    const id = await pageId(name);
    await waitFor(async () => (await app.hook('state')).conflicts.includes(id), LONG, `${name} in conflict`);
    return { name, id, draft: page(title, 'typed herex'), theirs: page(title, 'typed here on disk') };
  }

  /** Settled: no conflict, nothing saving, the bytes as wanted, and a key typed is saved too. */
  async function settled(name, id, want, line) {
    await waitFor(async () => {
      const state = await app.hook('state');
      return !state.busy && !state.conflicts.includes(id) && disk(name) === want;
    }, LONG, `${name} settled`).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(disk(name))}`);
    });
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace-view .callout.warning')?.textContent ?? null), null);
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace-alert')?.textContent ?? null), null);
    const row = await waitFor(async () => {
      for (const candidate of await app.browser.$$('.workspace-view .ProseMirror .block-content')) if ((await candidate.getText()) === line) return candidate;
      return null;
    }, 10000, `the line ${line}`);
    await app.browser.action('pointer').move({ origin: row }).down().up().perform();
    await pressKeys(app.browser, 'End', 'z');
    const typed = want.replace(new RegExp(`^${line}(?=\r?\n)`, 'm'), `${line}z`);
    await waitFor(async () => disk(name) === typed && !(await app.hook('state')).busy, LONG, `${name} taking keys`).catch((e) => {
      throw new Error(`${e.message}: ${JSON.stringify(disk(name))}`);
    });
  }

  async function choose(label) {
    const box = await dialog();
    await (await box.$(`label=${label}`)).click();
  }

  /** Opens the dialog with a button of the alert bar or the page, once its content is there. */
  async function open(button) {
    await button.click();
    await (await $('dialog[aria-label="Two versions found"] .conflict-path')).waitForExist({ timeout: 10000 });
  }

  async function resolve() {
    await (await (await dialog()).$('button[type="submit"]')).click();
    // Asked in the page: the driver's own lookup fails outright on a dialog removed while it looks.
    await waitFor(() => app.browser.execute(() => document.querySelector('dialog[aria-label="Two versions found"]') === null), 10000, 'the dialog closed');
  }

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Conflicts');
    mkdirSync(folder);
    for (const title of ['Keep mine', 'On disk', 'Merged', 'Compared', 'Restored', 'Listed', 'Deleted', 'Saved', 'Linked']) writeFileSync(join(folder, `${title}.md`), page(title));
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 7, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('an overlap raises the alert, and Resolve opens the dialog: Keep mine writes my version', async () => {
    const { name, id, draft } = await overlap('Keep mine');
    const alert = await $('.workspace-alert');
    await alert.waitForExist({ timeout: 5000 });
    assert.match(await alert.getText(), /Two versions found/);
    // While it lasts the page is not written, whatever is typed.
    assert.equal(disk(name), page('Keep mine', 'typed here on disk'));
    await open(await alert.$('button=Resolve'));
    const text = await dialogText();
    assert.match(text, /Keep mine\.md/);
    assert.match(text, /The file changed on disk\. Compare versions\./);
    await choose('Keep mine');
    await resolve();
    await settled(name, id, draft, 'typed herex');
  });

  test('On disk keeps the file as the other program wrote it', async () => {
    const { name, id, theirs } = await overlap('On disk');
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    await choose('On disk');
    await resolve();
    await settled(name, id, theirs, 'typed here on disk');
  });

  test('Save Markdown: "My version" and "On disk" each write that text to the file chosen, and the conflict stays until resolved', async () => {
    const { name, id, draft, theirs } = await overlap('Saved');
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    for (const [label, file, want] of [
      ['My version', join(home.root, 'Saved, mine.md'), draft],
      ['On disk', join(home.root, 'Saved, on disk.md'), theirs],
    ]) {
      writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([file]));
      await (await (await (await dialog()).$('.conflict-save')).$(`button=${label}`)).click();
      await waitFor(() => existsSync(file) && readFileSync(file, 'utf8') === want, LONG, `${label} saved`).catch((e) => {
        throw new Error(`${e.message}: ${existsSync(file) ? JSON.stringify(readFileSync(file, 'utf8')) : 'no file'}`);
      });
    }
    assert.ok((await app.hook('state')).conflicts.includes(id));
    assert.equal(disk(name), theirs);
    await choose('Keep mine');
    await resolve();
    await settled(name, id, draft, 'typed herex');
  });

  test('a card linked to the line both sides rewrote, merged without it: its source block is chosen among the merged lines', async () => {
    const board = await app.hook('createBoard', 'Follow-ups');
    const card = await app.hook('createCard', board, 'Call back');
    await openPage('Linked');
    await app.hook('linkCard', 'Call back', 'Linked.md', 'typed here');
    const cardFile = () => JSON.parse(readFileSync(join(folder, '.quillfen', 'tasks', `${card}.json`), 'utf8'));
    await waitFor(() => existsSync(join(folder, '.quillfen', 'tasks', `${card}.json`)) && cardFile().block !== null, LONG, 'the card linked on disk');
    const { name, id } = await overlap('Linked');
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    await choose('Merge manually');
    const area = await (await dialog()).$('textarea');
    await area.waitForExist({ timeout: 5000 });
    await area.click();
    await pressChord(app.browser, ['Control'], 'a');
    await pressKeys(app.browser, ...'# Linked', 'Enter', 'Enter', ...'middle line', 'Enter', 'Enter', ...'call back here', 'Enter', 'Enter', ...'last line', 'Enter');
    const merged = '# Linked\n\nmiddle line\n\ncall back here\n\nlast line\n';
    await waitFor(async () => (await area.getValue()) === merged, 10000, 'the merged text typed');
    await waitFor(async () => (await dialogText()).includes('Choose source block · Call back'), 10000, 'the card asked for');
    const options = await app.browser.execute(() => [...document.querySelectorAll('dialog[aria-label="Two versions found"] select option')].map((o) => o.textContent));
    assert.deepEqual(options, ['Not chosen', 'Line 1: # Linked', 'Line 3: middle line', 'Line 5: call back here', 'Line 7: last line']);
    // Without a line the file is not settled.
    await (await (await dialog()).$('button[type="submit"]')).click();
    await waitFor(async () => (await dialogText()).includes('Similar blocks found. Pick a line for the task.'), 10000, 'the refusal').catch(async (e) => {
      throw new Error(`${e.message}: ${await dialogText()}`);
    });
    assert.ok((await app.hook('state')).conflicts.includes(id));
    await (await (await dialog()).$('select')).selectByVisibleText('Line 5: call back here');
    await resolve();
    await settled(name, id, merged, 'call back here');
    const linked = cardFile();
    assert.equal(linked.page, id);
    assert.notEqual(linked.block, null);
  });

  test('Merge manually writes the text typed in its field, with the page\'s mark and line ends', async () => {
    const { name, id } = await overlap('Merged');
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    await choose('Merge manually');
    const area = await (await dialog()).$('textarea');
    await area.waitForExist({ timeout: 5000 });
    // The field starts from my version; it holds "\n" line ends and no mark, as any text field.
    assert.equal(await area.getValue(), '# Merged\n\ntyped herex\n\nmiddle line\n\nlast line\n');
    await area.click();
    await pressChord(app.browser, ['Control'], 'Home');
    await pressKeys(app.browser, 'ArrowDown', 'ArrowDown', 'End', 'Backspace', ...' and there');
    assert.equal(await area.getValue(), '# Merged\n\ntyped here and there\n\nmiddle line\n\nlast line\n');
    await resolve();
    await settled(name, id, page('Merged', 'typed here and there'), 'typed here and there');
  });

  test('a file deleted under typed text: Restore a copy at the old path writes my version back', async () => {
    const name = 'Restored.md';
    await openPage('Restored');
    await pressKeys(app.browser, 'x');
    await waitFor(async () => disk(name) === page('Restored', 'typed herex') && !(await app.hook('state')).busy, LONG, 'the key saved');
    rmSync(join(folder, name));
    const id = await pageId(name);
    await waitFor(async () => (await app.hook('state')).conflicts.includes(id), LONG, `${name} in conflict`);
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    const text = await dialogText();
    assert.match(text, /This file was moved or deleted\. Check the folder\./);
    // Nothing on disk to compare with or to save.
    assert.equal(await app.browser.execute(() => document.querySelector('dialog .line-diff')), null);
    await choose('Restore a copy at the old path');
    await resolve();
    await settled(name, id, page('Restored', 'typed herex'), 'typed herex');
  });

  test('a file deleted under typed text, the deletion kept: the page is unavailable; Project status and Restore a copy at the old path', async () => {
    const name = 'Deleted.md';
    await openPage('Deleted');
    await pressKeys(app.browser, 'x');
    await waitFor(async () => disk(name) === page('Deleted', 'typed herex') && !(await app.hook('state')).busy, LONG, 'the key saved');
    rmSync(join(folder, name));
    const id = await pageId(name);
    await waitFor(async () => (await app.hook('state')).conflicts.includes(id), LONG, `${name} in conflict`);
    await open(await (await $('.workspace-alert')).$('button=Resolve'));
    await choose('On disk');
    await resolve();
    await waitFor(async () => (await unavailable(app))?.heading === 'Page unavailable.', LONG, 'the page unavailable');
    assert.deepEqual((await unavailable(app)).buttons, ['Restore a copy at the old path', 'Project status']);

    await (await $('.workspace-view .empty')).$('button=Project status').then((el) => el.click());
    const heading = () => app.browser.execute(() => document.querySelector('dialog[open] h2')?.textContent ?? null);
    await waitFor(async () => (await heading()) === 'Project status', 10000, 'the project status');
    await pressKeys(app.browser, 'Escape');
    await waitFor(async () => (await heading()) === null, 5000, 'the project status closed');

    await (await $('.workspace-view .empty')).$('button=Restore a copy at the old path').then((el) => el.click());
    await waitFor(() => {
      try {
        return disk(name) === page('Deleted', 'typed herex');
      } catch {
        return false;
      }
    }, LONG, 'my version written back');
    await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
  });

  test('Compare on the page opens the comparison of both versions', async () => {
    const { name, id, draft } = await overlap('Compared');
    const callout = await $('.workspace-view .callout.warning');
    await callout.waitForExist({ timeout: 5000 });
    assert.match(await callout.getText(), /Two versions found/);
    await open(await callout.$('button=Compare'));
    await (await $('dialog .line-diff')).waitForExist({ timeout: 10000 });
    const rows = await app.browser.execute(() => [...document.querySelectorAll('dialog .diff-row')].map((row) => row.textContent));
    assert.ok(rows.includes('−typed herex'), JSON.stringify(rows));
    assert.ok(rows.includes('+typed here on disk'), JSON.stringify(rows));
    assert.match(await dialogText(), /Your version and the file on disk: − removed, \+ added\./);

    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    const box = await app.browser.execute(() => {
      const r = document.querySelector('dialog[open]').getBoundingClientRect();
      return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio };
    });
    const image = await screenshot(app.browser);
    const s = box.ratio;
    const png = cropPng(image, { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) });
    const shots = process.env.QUILLFEN_E2E_SHOTS ?? home.root;
    mkdirSync(shots, { recursive: true });
    writeFileSync(join(shots, 'conflict-dialog.png'), png);

    await choose('Keep mine');
    await resolve();
    await settled(name, id, draft, 'typed herex');
  });

  test('Project status lists the page in conflict, and its Compare opens the dialog', async () => {
    const { name, id, draft } = await overlap('Listed');
    await (await $('button.save-state')).click();
    const listed = await waitFor(
      () =>
        app.browser.execute(() => {
          const rows = [...document.querySelectorAll('.project-status [aria-label="Two versions found"] li')].map((row) => row.innerText.replace(/\s+/g, ' ').trim());
          return rows.length > 0 ? rows : null;
        }),
      10000,
      'the conflict in the project status',
    );
    assert.deepEqual(listed, ['Listed.md Compare']);
    await open(await $('//*[contains(@class, "project-status")]//*[@aria-label="Two versions found"]//button[normalize-space()="Compare"]'));
    await choose('Keep mine');
    await resolve();
    await settled(name, id, draft, 'typed herex');
  });
});

// Pages whose files another program deleted while the program was closed come back missing.
// Only one that has a copy here offers to restore it.
describe('a missing page after a restart', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (name) => readFileSync(join(folder, name), 'utf8');
  const edited = '# Kept\n\nwritten here before the restart\n';

  async function showing(path) {
    await app.hook('openTab', path);
    const title = path.replace(/\.md$/, '');
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 8000, `${title} shown`);
    return waitFor(() => unavailable(app), LONG, `${title} unavailable`);
  }

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Missing');
    mkdirSync(folder);
    for (const title of ['Home', 'Kept', 'Never']) writeFileSync(join(folder, `${title}.md`), `# ${title}\n`);
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 3 && !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a page opened here comes back with Restore a copy at the old path; one never opened here without it', async () => {
    await app.hook('openTab', 'Kept.md');
    await app.hook('edit', 'Kept.md', edited);
    await app.hook('flush');
    const state = await app.hook('state');
    const id = (name) => state.pages.find((p) => p.path === name).id;
    const side = (name) => join(folder, '.quillfen', 'pages', `${id(name)}.json`);
    await waitFor(async () => disk('Kept.md') === edited && !(await app.hook('state')).busy, LONG, 'the edit saved');
    assert.ok(existsSync(side('Kept.md')));
    assert.equal(existsSync(side('Never.md')), false);
    // The navigation record is saved a moment after a change.
    await new Promise((resolve) => setTimeout(resolve, 800));
    await app.stop();
    for (const gone of [join(folder, 'Kept.md'), join(folder, 'Never.md'), side('Kept.md')]) rmSync(gone);

    app = await startApp(home);
    await waitFor(async () => (await app.hook('state'))?.awaitingDisk === false, LONG, 'the project reopened');
    assert.deepEqual(await showing('Never.md'), { heading: 'Page unavailable.', buttons: ['Project status'] });
    assert.deepEqual(await showing('Kept.md'), { heading: 'Page unavailable.', buttons: ['Restore a copy at the old path', 'Project status'] });

    await (await $('.workspace-view .empty')).$('button=Restore a copy at the old path').then((el) => el.click());
    await waitFor(() => existsSync(join(folder, 'Kept.md')) && disk('Kept.md') === edited, LONG, 'the copy written back');
    await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    assert.equal(existsSync(join(folder, 'Never.md')), false);
    assert.equal(await app.browser.execute(() => document.querySelector('.workspace [role=alert]')?.textContent ?? null), null);
  });
});
