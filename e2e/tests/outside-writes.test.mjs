// Typing in the real window while another program writes the open page: the page's save meets
// the file changed on disk (through the real watcher), merges the outside lines with the typed
// keys and writes both; nothing turns read-only. Every kind of outside write a user meets (an
// append, `sed -i`, a safe save renamed over the file, a delete and re-create, a rewrite in
// place), in the block editor and in the source editor, and a program killed while such a save
// waits: the next start merges it. The bytes on disk are checked each time.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { appendFileSync, mkdirSync, readFileSync, renameSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';

const LONG = 30000;
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const page = (title) => `# ${title}\n\ntyped here\n\nmiddle line\n\nlast line\n`;

/**
 * Writes as another program does, from the file as it is now; one that found the file changed
 * between its read and its write writes again, as a careful tool would.
 */
function rewrite(path, change, put) {
  for (;;) {
    const before = statSync(path, { bigint: true });
    const next = change(readFileSync(path, 'utf8'));
    if (put(path, next, () => {
      const now = statSync(path, { bigint: true });
      return now.ino === before.ino && now.mtimeNs === before.mtimeNs && now.size === before.size;
    })) return;
  }
}

const lastLine = (n) => (text) => text.replace(/^last line.*$/m, `last line ${n}`);

// Each kind of outside write, given the number of the write: what it does, and the line it
// leaves in the file. A kind that writes from its own read of the file (all but the append)
// reverts a save of the window that lands between that read and its write, which no check
// before the write can rule out: that program's loss, which the window rightly merges as its
// change. Such a write waits until the window has no save or scan under way or due (nothing
// starts one then but a key), and the keys go on right after it.
const KINDS = {
  append: {
    write: (path, n) => {
      appendFileSync(path, `outside ${n}\n`);
      return `outside ${n}`;
    },
  },
  'sed -i': {
    rewrites: true,
    write: (path, n) => {
      execFileSync('sed', ['-i', `s/^last line.*/last line ${n}/`, path]);
      return `last line ${n}`;
    },
  },
  'rename over': {
    rewrites: true,
    write: (path, n) => {
      rewrite(path, lastLine(n), (target, text, unchanged) => {
        writeFileSync(target + '.swp', text);
        if (!unchanged()) return false;
        renameSync(target + '.swp', target);
        return true;
      });
      return `last line ${n}`;
    },
  },
  'delete and recreate': {
    rewrites: true,
    write: (path, n) => {
      rewrite(path, lastLine(n), (target, text, unchanged) => {
        if (!unchanged()) return false;
        rmSync(target);
        writeFileSync(target, text);
        return true;
      });
      return `last line ${n}`;
    },
  },
  'rewrite in place': {
    rewrites: true,
    write: (path, n) => {
      rewrite(path, lastLine(n), (target, text, unchanged) => {
        if (!unchanged()) return false;
        writeFileSync(target, text);
        return true;
      });
      return `last line ${n}`;
    },
  },
};

describe('typing while another program writes the page', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const disk = (name) => readFileSync(join(folder, name), 'utf8');

  /** Starts the program; the first start opens the folder, a later one reopens it by itself. */
  async function start(first) {
    app = await startApp(home);
    if (first) await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 4, LONG, 'the tree');
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, LONG, 'the first scan');
  }

  /** Opens the page in the block editor or the source editor, the caret at the end of "typed here". */
  async function openPage(title, mode) {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
    if (mode === 'source') {
      await (await (await $('.page-mode')).$('button=Source')).click();
      await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    } else {
      await (await $('.workspace-view .ProseMirror')).waitForExist({ timeout: 10000 });
    }
    const line = mode === 'source' ? '.source-editor .cm-line' : '.workspace-view .ProseMirror .block-content';
    const row = await waitFor(async () => {
      for (const candidate of await app.browser.$$(line)) if ((await candidate.getText()).startsWith('typed here')) return candidate;
      return null;
    }, 10000, 'the typing line');
    await app.browser.action('pointer').move({ origin: row }).down().up().perform();
    await pressKeys(app.browser, 'End');
    await waitFor(() => app.browser.execute(() => document.hasFocus() && !!document.activeElement?.closest('.ProseMirror, .cm-content')), 5000, 'the editor focused');
  }

  /** The page saved with the lines, the project writable, the page without a conflict. */
  async function settled(name, lines) {
    await waitFor(
      async () => {
        const state = await app.hook('state');
        const text = disk(name);
        return !state.busy && lines.every((line) => text.split('\n').includes(line));
      },
      LONG,
      `${name} holding ${JSON.stringify(lines)}`,
    ).catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(disk(name))} ${JSON.stringify(await app.hook('state'))}`);
    });
    const state = await app.hook('state');
    assert.equal(state.readOnly, false, JSON.stringify(state));
    assert.equal(state.error, null);
    assert.equal(state.recovery, null);
    const id = state.pages.find((p) => p.path === name).id;
    assert.ok(!state.conflicts.includes(id), `${name} in conflict`);
    const alert = await app.browser.execute(() => document.querySelector('.workspace-alert')?.textContent ?? null);
    assert.ok(alert === null || !/changed on disk|Save interrupted/.test(alert), alert);
  }

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'Outside');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Race blocks.md'), page('Race blocks'));
    writeFileSync(join(folder, 'Race source.md'), page('Race source'));
    for (const kind of Object.keys(KINDS)) {
      writeFileSync(join(folder, `Blocks ${kind}.md`), page(`Blocks ${kind}`));
      writeFileSync(join(folder, `Source ${kind}.md`), page(`Source ${kind}`));
    }
    writeFileSync(join(folder, 'Restart.md'), page('Restart'));
    await start(true);
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  for (const [mode, title] of [
    ['blocks', 'Race blocks'],
    ['source', 'Race source'],
  ]) {
    test(`${mode}: one key 0 to 300 ms after an outside append is saved with the appended line`, async () => {
      await openPage(title, mode);
      const name = `${title}.md`;
      const typed = [];
      const outside = [];
      for (const [k, offset] of [0, 50, 100, 150, 200, 300].entries()) {
        const key = 'abcdef'[k];
        appendFileSync(join(folder, name), `appended ${offset}\n`);
        outside.push(`appended ${offset}`);
        await sleep(offset);
        await pressKeys(app.browser, key);
        typed.push(key);
        await settled(name, [`typed here${typed.join('')}`, ...outside]);
      }
    });
  }

  for (const mode of ['blocks', 'source']) {
    for (const [kind, { write, rewrites }] of Object.entries(KINDS)) {
      test(`${mode}: typing on while the page is written by ${kind}`, async () => {
        const title = `${mode === 'blocks' ? 'Blocks' : 'Source'} ${kind}`;
        const name = `${title}.md`;
        await openPage(title, mode);
        const word = 'continuously';
        const lines = [];
        // A key every 40 ms, and an outside write after every third key.
        for (const [k, key] of [...word].entries()) {
          await pressKeys(app.browser, key);
          await sleep(40);
          if (k % 3 !== 2 || k === word.length - 1) continue;
          if (rewrites) {
            await waitFor(async () => {
              const state = await app.hook('state');
              return !state.busy && state.scanIdle;
            }, LONG, 'the window quiet');
          }
          lines.push(write(join(folder, name), lines.length + 1));
        }
        const expected = kind === 'append' ? lines : [lines[lines.length - 1]];
        await settled(name, [`typed here${word}`, 'middle line', ...expected]);
      });
    }
  }

  test('a program killed while a refused save waits: the next start merges it, writable', async () => {
    await openPage('Restart', 'blocks');
    // The refused save is journaled, then held: the program is killed at that step.
    await app.browser.execute(() => {
      window.__quillfenHold = { steps: ['save.refused'] };
    });
    // One key after each outside line, so that the save that meets the line holds every key
    // typed. A scan may take the line in before the key's save (the save then goes through):
    // the next round tries again.
    const keys = [];
    const lines = [];
    const text = () => page('Restart').replace('typed here', `typed here${keys.join('')}`) + lines.map((line) => `${line}\n`).join('');
    for (let round = 0; ; round++) {
      assert.ok(round < 5, `no refused save in five rounds: ${JSON.stringify(disk('Restart.md'))}`);
      lines.push(`appended before the kill ${round + 1}`);
      appendFileSync(join(folder, 'Restart.md'), `${lines.at(-1)}\n`);
      await sleep(100);
      keys.push('xyuvw'[round]);
      await pressKeys(app.browser, keys.at(-1));
      const outcome = await waitFor(async () => {
        if (await app.browser.execute(() => window.__quillfenHold?.reached === 'save.refused')) return 'refused';
        return !(await app.hook('state')).busy && disk('Restart.md') === text() ? 'saved' : null;
      }, LONG, 'the refused save, or the key saved with the line');
      if (outcome === 'refused') break;
    }
    const typed = keys.join('');
    assert.equal(disk('Restart.md'), text().replace(`typed here${typed}`, `typed here${typed.slice(0, -1)}`));
    process.kill(await app.pid(), 'SIGKILL');
    await app.stop();

    await start(false);
    await openPage('Restart', 'blocks');
    await settled('Restart.md', [`typed here${typed}`, ...lines]);
    assert.equal(disk('Restart.md'), text());
    // And the page takes keys again.
    await pressKeys(app.browser, 'z');
    await settled('Restart.md', [`typed here${typed}z`, ...lines]);
  });
});
