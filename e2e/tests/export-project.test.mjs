// Export project in the real program: the settings' export view through the save dialog, with
// and without attachments. The ZIP passes `unzip -t`, lists the marker, pages, side files and
// (with attachments) the stored image; every entry holds the folder's bytes; unpacked, it opens
// in the program with the same pages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressChord } from '../lib/keys.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

describe('Export project', () => {
  let home;
  let app;
  let folder;
  const shots = process.env.QUILLFEN_E2E_SHOTS;
  const $ = (selector) => app.browser.$(selector);
  const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
  const dialogs = (answers) => writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify(answers));
  const button = (label) => $(`//dialog[@open]//button[normalize-space(.)=${JSON.stringify(label)}]`);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'notes');
    mkdirSync(join(folder, 'img'));
    copyFileSync(new URL('../fixtures/media/cover.png', import.meta.url), join(folder, 'img', 'cover.png'));
    writeFileSync(join(folder, 'Welcome.md'), readFileSync(join(folder, 'Welcome.md'), 'utf8') + '\n![cover](img/cover.png)\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await (await $('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  });

  after(async () => {
    await app?.stop();
  });

  const openExport = async () => {
    await app.browser.execute(() => document.activeElement?.blur());
    await pressChord(app.browser, ['Control'], ',');
    await waitFor(async () => (await dialogText())?.includes('Export project'), 5000, 'the settings');
    await (await $('//dialog[@open]//button[contains(., "Export project")]')).click();
    await waitFor(async () => (await dialogText())?.includes('Before publishing to Git, check .quillfen for links, board names and layouts.'), 5000, 'the export view');
  };

  const exportTo = async (zip, attachments) => {
    await openExport();
    if (attachments) {
      const box = await $('//dialog[@open]//label[contains(., "Attachments")]//input');
      await box.click();
      await waitFor(() => box.isSelected(), 3000, 'Attachments ticked');
    }
    if (shots && attachments) {
      mkdirSync(shots, { recursive: true });
      await app.browser.executeAsync((done) => Promise.all(document.getAnimations().map((a) => a.finished)).then(() => requestAnimationFrame(() => requestAnimationFrame(() => done()))));
      const image = await screenshot(app.browser);
      const box = await app.browser.execute(() => {
        const r = document.querySelector('dialog[open]').getBoundingClientRect();
        return { x: r.x, y: r.y, width: r.width, height: r.height, scale: window.devicePixelRatio };
      });
      const s = box.scale;
      writeFileSync(join(shots, 'export-project.png'), cropPng(image, { x: Math.round(box.x * s), y: Math.round(box.y * s), width: Math.round(box.width * s), height: Math.round(box.height * s) }));
    }
    dialogs([zip]);
    await (await button('Export project')).click();
    await waitFor(async () => (await dialogText())?.includes('Downloaded'), 15000, 'the export saved');
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 5000, 'the settings closed');
    assert.match(execFileSync('unzip', ['-t', zip], { encoding: 'utf8' }), /No errors detected/);
    // The archive was written piece by piece under a hidden name; nothing of that is left.
    assert.deepEqual(readdirSync(dirname(zip)).filter((name) => name.endsWith('.part')), []);
    return execFileSync('unzip', ['-Z1', zip], { encoding: 'utf8' }).trim().split('\n');
  };

  const sameBytes = (zip, names) => {
    const out = join(home.root, `unpacked-${names.length}-${Date.now()}`);
    mkdirSync(out);
    execFileSync('unzip', ['-q', zip, '-d', out]);
    for (const name of names) {
      // A page with nothing to keep beside it has no side file on disk; the export names it.
      if (!existsSync(join(folder, name)) && name.startsWith('.quillfen/pages/')) assert.match(readFileSync(join(out, name), 'utf8'), /"path": "(?:Welcome|journal\/day-one)\.md"/);
      else if (!existsSync(join(folder, name)) && name === '.quillfen/project.json') assert.match(readFileSync(join(out, name), 'utf8'), /^\{\n {2}"version": 1,\n {2}"id": "[0-9a-f-]{36}"\n\}\n$/);
      else assert.deepEqual(readFileSync(join(out, name)), readFileSync(join(folder, name)), name);
    }
    return out;
  };

  test('without attachments: pages, side files and the marker, the folder’s bytes', async () => {
    const zip = join(home.root, 'plain.zip');
    const names = await exportTo(zip, false);
    assert.equal(names[0], '.quillfen/project.json');
    assert.ok(names.includes('Welcome.md') && names.includes('journal/day-one.md'), names.join(' '));
    assert.equal(names.filter((n) => n.startsWith('.quillfen/pages/')).length, 2);
    assert.ok(!names.includes('img/cover.png'));
    // Stored times are fixed, so the same project gives the same bytes.
    const again = join(home.root, 'plain-again.zip');
    await exportTo(again, false);
    assert.deepEqual(readFileSync(again), readFileSync(zip));
    sameBytes(zip, names);
  });

  test('pages whose side files are on disk are read as bytes: the archive holds the folder’s bytes', async () => {
    // The side files a first export makes are put in the folder, as a project in use has them,
    // and the folder is opened again with them.
    const first = join(home.root, 'sides.zip');
    const sides = (await exportTo(first, false)).filter((name) => name.startsWith('.quillfen/pages/'));
    assert.equal(sides.length, 2);
    mkdirSync(join(folder, '.quillfen/pages'), { recursive: true });
    for (const name of sides) writeFileSync(join(folder, name), execFileSync('unzip', ['-p', first, name]));
    await app.hook('close');
    dialogs([folder]);
    await app.hook('openFolder');
    await waitFor(async () => {
      const state = await app.hook('state');
      return state && !state.awaitingDisk && !state.busy;
    }, 15000, 'the folder opened again');
    await app.hook('hostCalls', true);
    const zip = join(home.root, 'held.zip');
    const names = await exportTo(zip, false);
    const calls = await app.hook('hostCalls', false);
    assert.ok(calls.some((call) => call.command === 'local:readHeld' && call.calls > 0 && call.failed === 0), JSON.stringify(calls.map((call) => call.command)));
    // The archive went to the host as request bodies, not as messages.
    const streamed = calls.filter((call) => ['local:appendExport', 'local:finishExport'].includes(call.command)).map((call) => call.command);
    assert.deepEqual(streamed, ['local:finishExport']);
    for (const name of sides) assert.ok(names.includes(name), name);
    sameBytes(zip, names);
  });

  test('with attachments: the image stored; unpacked, the export opens with the same pages', async () => {
    const zip = join(home.root, 'full.zip');
    const names = await exportTo(zip, true);
    assert.deepEqual(names.slice(0, 2), ['.quillfen/project.json', 'img/cover.png']);
    const listing = execFileSync('unzip', ['-Zv', zip], { encoding: 'utf8' });
    const image = listing.split('Central directory entry').find((part) => part.includes('img/cover.png'));
    assert.match(image, /compression method:\s+none \(stored\)/);
    const out = sameBytes(zip, names);

    // A fresh program with its own data opens the unpacked export like any folder.
    const other = tempHome();
    other.env.LANGUAGE = 'en';
    const second = await startApp(other);
    try {
      await openFolderInEnglish(second, other, out);
      await (await second.browser.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
      await waitFor(async () => !(await second.hook('state')).awaitingDisk, 15000, 'the first scan of the export');
      const rows = await second.browser.execute(() => [...document.querySelectorAll('.sidebar [role="treeitem"]')].map((row) => row.textContent.trim()));
      assert.ok(rows.some((row) => row.includes('Welcome')), rows.join(' | '));
      assert.ok(rows.some((row) => row.includes('journal')), rows.join(' | '));
      assert.equal(JSON.parse(readFileSync(join(out, '.quillfen/project.json'), 'utf8')).id, JSON.parse(execFileSync('unzip', ['-p', zip, '.quillfen/project.json'], { encoding: 'utf8' })).id);
    } finally {
      await second.stop();
    }
  });
});
