// The window at phone width (360 px) in the real program, by mouse and keys: the drawer, the page
// path atop the tab list, the text bar under a page being edited, and the view switch.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';

describe('the phone layout', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (path) => readFileSync(join(folder, path), 'utf8');
  const title = (name) => waitFor(async () => (await app.browser.execute(() => document.title)) === `${name} · Quillfen`, 5000, `${name} to open`);
  const bar = () => app.browser.execute(() => (document.querySelector('.mobile-tools') ? 'tools' : document.querySelector('.mobile-nav') ? 'nav' : null));
  const byLabel = async (scope, label) => {
    const index = await app.browser.execute((s, l) => [...document.querySelectorAll(`${s} button`)].findIndex((b) => (b.getAttribute('aria-label') ?? b.textContent) === l), scope, label);
    assert.ok(index >= 0, `${label} in ${scope}`);
    return (await app.browser.$$(`${scope} button`))[index];
  };
  const inEditor = () => app.browser.execute(() => !!document.activeElement?.closest('.workspace-view :is(.block-editor, .cm-content)'));

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'room');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
    await app.browser.setWindowSize(360, 760);
    await waitFor(() => app.browser.execute(() => document.querySelector('.workspace').classList.contains('phone')), 5000, 'the phone layout');
    // The page opened on the desk-sized window took the focus: the phone starts by putting the keyboard away.
    if ((await bar()) === 'tools') await (await byLabel('.mobile-tools', 'Hide keyboard')).click();
    await waitFor(async () => (await bar()) === 'nav', 3000, 'the navigation bar');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a page chosen in the drawer opens and the drawer makes way', async () => {
    await (await byLabel('.mobile-nav', 'Projects')).click();
    await (await $('.with-drawer .sidebar .tree')).waitForExist({ timeout: 3000 });
    const row = async (name) => {
      const index = await app.browser.execute((n) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === n), name);
      return (await app.browser.$$('.tree [role="treeitem"]'))[index];
    };
    await (await row('notes')).click();
    await waitFor(async () => (await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'Idea'))), 3000, 'the folder open');
    await (await row('Idea')).click();
    await title('Idea');
    await waitFor(() => app.browser.execute(() => document.querySelector('.sidebar') === null), 3000, 'the drawer to close');
    // On a phone-sized window the page opens without putting the caret (and the keyboard) up.
    assert.equal(await app.browser.execute(() => !!document.activeElement?.closest('.ProseMirror, .cm-content')), false);
  });

  test('the tab list opens on the page path; its folder browser opens a page of the folder', async () => {
    await (await $('.workspace-toolbar .breadcrumbs')).click();
    await (await $('dialog[open] .tab-list')).waitForExist({ timeout: 3000 });
    const first = await app.browser.execute(() => document.querySelector('dialog[open] .tab-list').firstElementChild?.className);
    assert.equal(first, 'breadcrumbs page-path');
    await (await byLabel('dialog[open] .page-path', 'Browse path · notes')).click();
    await (await $('dialog[open] .folder-contents')).waitForExist({ timeout: 3000 });
    const listed = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .folder-contents .row')].map((el) => el.textContent));
    assert.deepEqual(listed, ['a#b', 'Idea', 'todo']);
    const index = await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .folder-contents .row')].findIndex((el) => el.textContent.includes('a#b')));
    await (await app.browser.$$('dialog[open] .folder-contents .row'))[index].click();
    await title('a#b').catch(async (e) => {
      throw new Error(`${e.message}: ${await app.browser.getTitle()} ${JSON.stringify(await app.hook('tabs'))} ${await app.browser.execute(() => [document.querySelector('dialog[open]')?.innerHTML.slice(0, 1500), document.elementFromPoint(180, 400)?.outerHTML.slice(0, 200), JSON.stringify(document.querySelector('.folder-contents')?.getBoundingClientRect())].join(' | '))}`);
    });
    await waitFor(() => app.browser.execute(() => !document.querySelector('dialog[open]')), 3000, 'the tab list to close');
  });

  test('the text bar: shown while editing, formats by mouse without taking focus, undoes by keys, fits 360 px', async () => {
    const before = disk('notes/a#b.md');
    await (await $('.workspace-view .block-editor')).click();
    await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar');
    const fits = await app.browser.execute(() => {
      const tools = document.querySelector('.mobile-tools');
      return [tools.scrollWidth <= tools.clientWidth, Math.min(...[...tools.querySelectorAll('button')].map((b) => b.getBoundingClientRect().height))];
    });
    assert.equal(fits[0], true, 'no overflow');
    assert.ok(fits[1] >= 44, `hit targets ${fits[1]}`);

    await app.browser.keys(['Control', 'End']);
    await app.browser.keys(' bold');
    for (let i = 0; i < 4; i++) await app.browser.keys(['Shift', 'ArrowLeft']);
    await (await byLabel('.mobile-tools', 'Bold')).click();
    await waitFor(() => disk('notes/a#b.md').includes('**bold**'), 5000, 'the bold text on disk');
    assert.equal(await inEditor(), true, 'the editor keeps focus');

    // Keys alone: into the bar, its More panel, Undo there.
    await app.browser.execute(() => document.querySelector('.mobile-tools .format-more').focus());
    await app.browser.keys('Enter');
    await (await $('.mobile-tools .format-more-panel')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Tab');
    assert.equal(await app.browser.execute(() => document.activeElement?.getAttribute('aria-label')), 'Undo');
    await app.browser.keys('Enter');
    await waitFor(() => !disk('notes/a#b.md').includes('**'), 5000, 'the format undone on disk');
    assert.equal(await bar(), 'tools', 'focus in the bar keeps it');
    await app.browser.keys('Enter');
    await waitFor(() => disk('notes/a#b.md') === before, 5000, 'the typing undone on disk');
  });

  test('Insert block opens the insert menu; Hide keyboard gives the navigation bar back', async () => {
    await (await $('.workspace-view .block-editor')).click();
    await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar');
    await (await byLabel('.mobile-tools', 'Insert block')).click();
    await (await $('.kind-menu')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.kind-menu')), 3000, 'the menu to close');
    if (!(await inEditor())) await (await $('.workspace-view .block-editor')).click();
    await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar again');
    // Block actions: from the bar's More panel, and from the window menu.
    await (await byLabel('.mobile-tools', 'More formatting')).click();
    await (await byLabel('.mobile-tools .format-more-panel', 'Block actions')).click();
    await (await $('.block-menu')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.block-menu')), 3000, 'the block menu to close');
    await (await $('.window-menu-trigger')).click();
    const entry = await app.browser.execute(() => [...document.querySelectorAll('.popover.menu [role^="menuitem"]')].findIndex((el) => el.textContent === 'Block actions'));
    assert.ok(entry >= 0, 'Block actions in the window menu');
    await (await app.browser.$$('.popover.menu [role^="menuitem"]'))[entry].click();
    await (await $('.block-menu')).waitForExist({ timeout: 3000 });
    await app.browser.keys('Escape');
    await waitFor(() => app.browser.execute(() => !document.querySelector('.block-menu')), 3000, 'the block menu to close again');
    if (!(await inEditor())) await (await $('.workspace-view .block-editor')).click();
    await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar once more');
    await (await byLabel('.mobile-tools', 'Hide keyboard')).click();
    await waitFor(async () => (await bar()) === 'nav', 3000, 'the navigation bar');
    assert.equal(await inEditor(), false);
  });

  test('at 700 px: Escape closes the drawer opened by keys from the editor; the keyboard put away stays away', async () => {
    const drawer = () => app.browser.execute(() => !!document.querySelector('.with-drawer .sidebar'));
    try {
      await app.browser.setWindowSize(700, 800);
      await (await $('.workspace-view .block-editor')).click();
      await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar');
      // Escape straight after the shortcut, in one sequence: the page behind must not keep the key.
      const press = (value) => [{ type: 'keyDown', value }, { type: 'keyUp', value }];
      await app.browser.performActions([{ type: 'key', id: 'keys', actions: [
        { type: 'keyDown', value: '\uE009' }, { type: 'keyDown', value: '\uE008' }, ...press('\\'), { type: 'keyUp', value: '\uE008' }, { type: 'keyUp', value: '\uE009' },
        ...press('\uE00C'),
      ] }]);
      await app.browser.releaseActions();
      await waitFor(async () => !(await drawer()) && !(await app.browser.execute(() => document.querySelector('.work-area').inert)), 3000, 'the drawer to close');
      await waitFor(inEditor, 3000, 'the focus back in the editor');
      await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar again');
      // Put away, the keyboard stays away: through the drawer and back, and a rebuilt editor.
      await (await byLabel('.mobile-tools', 'Hide keyboard')).click();
      await waitFor(async () => (await bar()) === 'nav', 3000, 'the navigation bar');
      await (await byLabel('.mobile-nav', 'Projects')).click();
      await waitFor(drawer, 3000, 'the drawer');
      await waitFor(() => app.browser.execute(() => !!document.activeElement?.closest('.sidebar')), 3000, 'the focus in the drawer');
      await app.browser.keys('Escape');
      await waitFor(async () => !(await drawer()), 3000, 'the drawer to close again');
      assert.equal(await inEditor(), false, 'the drawer gives back no caret it did not take');
      await app.browser.keys(['Control', 'Shift', 'm']);
      await (await $('.workspace-view .source-editor .cm-content')).waitForExist({ timeout: 10000 });
      await app.browser.keys(['Control', 'Shift', 'm']);
      await (await $('.workspace-view .block-editor')).waitForExist({ timeout: 10000 });
      await new Promise((resolve) => setTimeout(resolve, 500));
      assert.equal(await inEditor(), false, 'no caret after Hide keyboard');
      assert.equal(await bar(), 'nav');
    } finally {
      await app.browser.setWindowSize(360, 760);
    }
  });

  test('a viewport shortened while editing counts as the keyboard; the frame follows it', async () => {
    const marks = () => app.browser.execute(() => {
      const root = document.querySelector('.workspace');
      return { keyboard: root.hasAttribute('data-keyboard'), height: root.getBoundingClientRect().height, viewport: Math.round(window.visualViewport.height), nav: !!document.querySelector('.mobile-nav') && getComputedStyle(document.querySelector('.mobile-nav')).display !== 'none' };
    });
    try {
      await (await $('.workspace-view .block-editor')).click();
      await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar');
      await app.browser.setWindowSize(360, 560);
      await waitFor(async () => (await marks()).keyboard, 5000, 'the keyboard mark');
      const short = await marks();
      assert.equal(Math.round(short.height), short.viewport, 'the frame is the viewport high');
      // Put away, the keyboard would give the height back; until then the bottom bar stays hidden.
      await (await byLabel('.mobile-tools', 'Hide keyboard')).click();
      await waitFor(async () => (await bar()) === 'nav', 3000, 'the navigation bar');
      assert.equal((await marks()).nav, false);
    } finally {
      await app.browser.setWindowSize(360, 760);
    }
    await waitFor(async () => !(await marks()).keyboard, 5000, 'the mark to go');
    assert.equal((await marks()).nav, true);
  });

  test('in source mode, chosen from the view switch, the bar offers Text actions', async () => {
    await (await byLabel('.workspace-toolbar', 'Switch view')).click();
    const index = await app.browser.execute(() => [...document.querySelectorAll('.popover.menu [role^="menuitem"]')].findIndex((el) => el.textContent === 'Source'));
    assert.ok(index >= 0);
    await (await app.browser.$$('.popover.menu [role^="menuitem"]'))[index].click();
    await (await $('.workspace-view .source-editor .cm-content')).waitForExist({ timeout: 10000 });
    await (await $('.workspace-view .source-editor .cm-content')).click();
    await waitFor(async () => (await bar()) === 'tools', 3000, 'the text bar');
    const labels = await app.browser.execute(() => [...document.querySelectorAll('.mobile-tools > button')].map((b) => b.getAttribute('aria-label')));
    assert.deepEqual(labels, ['Text actions', 'Hide keyboard']);
    await (await byLabel('.mobile-tools', 'Text actions')).click();
    await waitFor(() => app.browser.execute(() => !!document.querySelector('.source-text-menu')), 3000, 'the text actions');
    await app.browser.keys('Escape');
  });
});
