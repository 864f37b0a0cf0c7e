// The page view's companions in the real program: the outline on a long page, find in blocks and
// in source mode, "Page appearance" stored in the side file, and a cover uploaded from the
// device into the page's attachments folder, with cropped screenshots where looks matter.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { copyFileSync, existsSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cropPng, decodePng } from '../lib/png.mjs';

describe('the page view', () => {
  let home;
  let app;
  let folder;
  const $ = (selector) => app.browser.$(selector);
  const pageLayouts = () => {
    const dir = join(folder, '.quillfen', 'pages');
    try {
      return readdirSync(dir).map((f) => JSON.parse(readFileSync(join(dir, f), 'utf8')));
    } catch {
      return [];
    }
  };
  const layoutOf = (path) => {
    const file = pageLayouts().find((p) => p.path === path);
    const page = file?.layout?.page;
    return typeof page === 'string' ? JSON.parse(page) : (page ?? {});
  };
  const waitLayout = (path, check, what) =>
    waitFor(async () => check(layoutOf(path)), 8000, what).catch(() => {
      throw new Error(`${what}: ${JSON.stringify(layoutOf(path))}`);
    });
  const openPage = async (title) => {
    const index = await app.browser.execute((t) => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === t), title);
    assert.ok(index >= 0, `tree row ${title}`);
    await (await app.browser.$$('.tree [role="treeitem"]'))[index].click();
    await waitFor(async () => (await app.browser.getTitle()).startsWith(title), 5000, `${title} open`);
    await (await $('.visual-editor .block')).waitForExist({ timeout: 10000 });
  };
  const findStatus = () => app.browser.execute(() => document.querySelector('.page-find-count')?.textContent ?? null);
  const shot = async (name, rectOf) => {
    await app.browser.execute(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
    const window = decodePng(Buffer.from(await app.browser.takeScreenshot(), 'base64'));
    const rect = await app.browser.execute(rectOf);
    const out = join(process.env.QUILLFEN_SHOTS ?? home.root, name);
    writeFileSync(out, cropPng(window, rect));
    const image = decodePng(readFileSync(out));
    const colours = new Set();
    for (let y = 0; y < image.height; y += 4) for (let x = 0; x < image.width; x += 4) colours.add(image.pixel(x, y).join());
    return colours.size;
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = fixture(home, 'pageview');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 2, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('a context menu opened while the page is still appearing stands at the pointer', async () => {
    // The page's entry stretched to ten seconds, and the page opened and its menu asked for in one
    // script, so that the menu opens within the entry however loaded the machine is.
    const seen = await app.browser.executeAsync((title, done) => {
      document.documentElement.style.setProperty('--motion-panel', '10s');
      const old = document.querySelector('.document');
      [...document.querySelectorAll('.tree [role="treeitem"]')].find((el) => el.textContent === title).click();
      const began = performance.now();
      const look = () => {
        const page = document.querySelector('.document');
        const line = page && page !== old ? page.querySelector('.visual-editor .block[data-kind="paragraph"] .block-content') : null;
        if (!line) return performance.now() - began > 20000 ? done(null) : requestAnimationFrame(look);
        const appearing = page.getAnimations().some((a) => a.animationName === 'document-enter' && a.playState === 'running');
        const box = line.getBoundingClientRect();
        const x = Math.round(box.left + 20);
        const y = Math.round(box.top + box.height / 2);
        const where = () => {
          const menu = document.querySelector('.text-menu')?.getBoundingClientRect();
          return menu ? { left: Math.round(menu.left), top: Math.round(menu.top) } : null;
        };
        // Every place the menu stands at, from its first render on, for 30 frames.
        const states = [];
        const note = () => {
          const now = where();
          if (now && (states.length === 0 || states.at(-1).left !== now.left || states.at(-1).top !== now.top)) states.push(now);
        };
        const observer = new MutationObserver(note);
        observer.observe(document.body, { subtree: true, childList: true, attributes: true });
        line.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, button: 2, clientX: x, clientY: y }));
        let frames = 0;
        const tick = () => {
          note();
          if (++frames < 30) return requestAnimationFrame(tick);
          observer.disconnect();
          done({ appearing, x, y, states });
        };
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(look);
    }, 'Plain');
    await app.browser.execute(() => document.documentElement.style.removeProperty('--motion-panel'));
    assert.ok(seen?.states.length > 0, `the menu: ${JSON.stringify(seen)}`);
    assert.ok(seen.appearing, 'opened while the page appears');
    const atPointer = ({ left, top }) => Math.abs(left - seen.x) <= 2 && top > seen.y && top - seen.y <= 12;
    assert.ok(seen.states.every(atPointer), `the menu at the pointer (${seen.x}, ${seen.y}) from its first frame on: ${JSON.stringify(seen.states)}`);
    await app.browser.keys(['Escape']);
    await waitFor(() => app.browser.execute(() => !document.querySelector('.text-menu')), 3000, 'the menu closed');
  });

  test('the outline follows the scroll and jumps to a heading', async () => {
    await openPage('Long');
    await (await $('.outline-trigger')).waitForExist({ timeout: 5000 });
    // The outline lists every heading, those of rows far from the screen (not built) too.
    await waitFor(() => app.browser.execute(() => document.querySelectorAll('.outline-tick').length === 24), 30000, 'the outline of every heading');
    await (await $('.outline-trigger')).moveTo();
    await (await $('.outline-list')).waitForExist({ timeout: 3000 });
    assert.equal(await app.browser.execute(() => document.querySelector('.outline-item[aria-current="location"]')?.textContent), 'Section 0');
    await (await $('button.outline-item=Section 120')).click();
    await waitFor(
      async () => (await app.browser.execute(() => document.querySelector('.outline-tick.active') !== null && document.querySelector('.outline-list') === null)),
      3000,
      'the list to close',
    );
    await waitFor(
      async () =>
        await app.browser.execute(() => {
          const area = document.querySelector('.document-scroll');
          const row = [...document.querySelectorAll('.block[data-kind="h2"]')].find((r) => r.textContent.includes('Section 120'));
          const offset = row.getBoundingClientRect().top - area.getBoundingClientRect().top;
          return Math.abs(offset - area.clientHeight * 0.18) < 30;
        }),
      5000,
      'the heading 18% below the top',
    );
    // Away and back by viewport coordinates: moving to an element would scroll it into view.
    await app.browser.action('pointer').move({ x: 5, y: 400 }).perform();
    await (await $('.outline-trigger')).moveTo();
    const current = () => app.browser.execute(() => document.querySelector('.outline-item[aria-current="location"]')?.textContent ?? null);
    await waitFor(async () => (await current()) === 'Section 120', 3000, 'Section 120 active').catch(async () => {
      throw new Error(`active: ${await current()}`);
    });
  });

  test('find in blocks mode: counts, steps with wrap-around, closes with Escape', async () => {
    // The title far above the place the outline left: rows off screen are not drawn until scrolled to.
    const title = await $('.visual-editor .block-content');
    await title.scrollIntoView();
    await title.click();
    await app.browser.keys(['Control', 'f']);
    await app.browser.keys(['Control']);
    const field = await $('.page-find input');
    await field.waitForExist({ timeout: 3000 });
    await field.setValue('holds a   needle');
    // A long page's rows far from the screen are built for the search first.
    await waitFor(async () => (await findStatus()) === '1 / 534', 30000, '534 matches').catch(async () => {
      throw new Error(`status ${await findStatus()}`);
    });
    await app.browser.keys(['Enter']);
    assert.equal(await findStatus(), '2 / 534');
    await app.browser.keys(['Shift', 'Enter', 'Shift']);
    await app.browser.keys(['Shift', 'Enter', 'Shift']);
    assert.equal(await findStatus(), '534 / 534');
    const marks = await app.browser.execute(() => (globalThis.CSS?.highlights ? [CSS.highlights.get('quillfen-find')?.size ?? 0, CSS.highlights.get('quillfen-find-current')?.size ?? 0] : null));
    assert.deepEqual(marks, [534, 1]);
    await field.setValue('no such words');
    await waitFor(async () => (await findStatus()) === '0 / 0', 3000, 'no matches');
    await app.browser.keys(['Escape']);
    await waitFor(async () => !(await (await $('.page-find')).isExisting()), 3000, 'the bar closed');
    assert.equal(await app.browser.execute(() => CSS.highlights.has('quillfen-find')), false);
  });

  test('find in source mode searches the whole text and marks only the drawn lines', async () => {
    await (await (await $('.page-mode')).$('button=Source')).click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    await (await $('.source-editor .cm-content')).click();
    await app.browser.keys(['Control', 'f']);
    await app.browser.keys(['Control']);
    const field = await $('.page-find input');
    await field.waitForExist({ timeout: 3000 });
    await field.setValue('a needle');
    // A long page's rows far from the screen are built for the search first.
    await waitFor(async () => (await findStatus()) === '1 / 534', 30000, '534 matches').catch(async () => {
      throw new Error(`status ${await findStatus()}`);
    });
    const drawn = await app.browser.execute(() => CSS.highlights.get('quillfen-find')?.size ?? 0);
    assert.ok(drawn > 0 && drawn < 534, `${drawn} marked`);
    for (let k = 0; k < 3; k++) await app.browser.keys(['Shift', 'Enter', 'Shift']);
    assert.equal(await findStatus(), '532 / 534');
    await waitFor(
      async () =>
        await app.browser.execute(() => {
          const current = CSS.highlights.get('quillfen-find-current');
          if (!current || current.size !== 1) return false;
          const [range] = [...current];
          return range.toString().toLowerCase() === 'a needle' && range.getBoundingClientRect().height > 0;
        }),
      5000,
      'the current match drawn near the end',
    );
    await app.browser.keys(['Escape']);
    await (await (await $('.page-mode')).$('button=Blocks')).click();
    await (await $('.visual-editor .block')).waitForExist({ timeout: 10000 });
  });

  test('"Page appearance": serif, large, full width and a field, in one layout change', async () => {
    await openPage('Plain');
    await (await $('.page-end')).scrollIntoView();
    await (await $('button=Page appearance')).click();
    const dialog = await $('dialog[open] .page-settings');
    await dialog.waitForExist({ timeout: 5000 });
    await (await (await $('dialog[open]')).$('label*=Serif')).click();
    await (await (await $('dialog[open]')).$('label*=Large')).click();
    await (await (await $('dialog[open]')).$('label*=Full width')).click();
    await (await (await $('dialog[open]')).$('button*=Add field')).click();
    const inputs = await app.browser.$$('dialog[open] .page-settings fieldset input.input');
    await inputs[0].setValue(' Owner ');
    await inputs[1].setValue('me');
    await (await (await $('dialog[open]')).$('button*=Save')).click();
    await waitLayout('Plain.md', (l) => l.font === 'serif' && l.textSize === 'large' && l.full === true && l.props?.Owner === 'me', 'the layout');
    const main = await app.browser.execute(() => {
      const m = document.querySelector('main.document');
      return [m.dataset.font, m.dataset.textSize, m.classList.contains('full-width')];
    });
    assert.deepEqual(main, ['serif', 'large', true]);
  });

  test('a cover uploaded from the device lands in Attachments/ and shows in the header', async () => {
    const upload = join(home.root, 'cover.png');
    copyFileSync(new URL('../fixtures/media/cover.png', import.meta.url), upload);
    await (await $('.page-header')).scrollIntoView();
    await (await $('button=Add cover')).click();
    await (await $('dialog[open] .media-dialog')).waitForExist({ timeout: 5000 });
    await (await (await $('dialog[open]')).$('label*=From device')).click();
    const input = await $('dialog[open] input[type=file]');
    await input.setValue(upload);
    await waitFor(async () => (await (await $('dialog[open] .media-target')).isExisting()), 3000, 'the target path');
    assert.match(await app.browser.execute(() => document.querySelector('dialog[open] .media-target').textContent), /^Attachments\/cover\.png · 9\.\d KB$/);
    await (await (await $('dialog[open]')).$('button*=Insert')).click();
    await waitFor(async () => existsSync(join(folder, 'Attachments', 'cover.png')), 8000, 'the file on disk');
    assert.ok(readFileSync(join(folder, 'Attachments', 'cover.png')).equals(readFileSync(upload)));
    await waitLayout('Plain.md', (l) => l.cover === 'Attachments/cover.png', 'the cover stored');
    await waitFor(async () => await app.browser.execute(() => document.querySelector('.page-cover img')?.complete === true && document.querySelector('.page-cover img').naturalWidth === 96), 8000, 'the cover drawn');
    assert.match(await app.browser.execute(() => document.querySelector('.page-cover img').src), /^blob:/);
    const colours = await shot('page-cover.png', () => {
      const a = document.querySelector('.page-header').getBoundingClientRect();
      return { x: Math.max(0, Math.floor(a.left)), y: Math.max(0, Math.floor(a.top)), width: Math.ceil(a.width), height: Math.ceil(a.height) + 40 };
    });
    assert.ok(colours > 40, `${colours} colours`);
  });

  test('repositioning the cover by keys stores its focus; removing clears it', async () => {
    await (await $('.page-cover')).moveTo();
    await (await $('button=Reposition cover')).click();
    const slider = await $('.page-cover-slider');
    await slider.waitForExist({ timeout: 3000 });
    await app.browser.keys(['Shift', 'ArrowUp', 'Shift']);
    await app.browser.keys(['ArrowUp']);
    assert.equal(await slider.getAttribute('aria-valuenow'), '39');
    await (await (await $('.page-cover-actions')).$('button=Save')).click();
    await waitLayout('Plain.md', (l) => l.coverY === 39, 'coverY 39');
    await (await $('.page-cover')).moveTo();
    await (await $('button[aria-label="Remove cover"]')).click();
    await waitLayout('Plain.md', (l) => l.cover === undefined && l.coverY === undefined, 'the cover removed');
  });

  test('"/image" in an empty paragraph: the media dialog inserts a project image into it', async () => {
    const plain = join(folder, 'Plain.md');
    const before = readFileSync(plain, 'utf8');
    const rows = await app.browser.$$('.visual-editor .block-content');
    await rows[rows.length - 1].click();
    let typing = app.browser.action('key');
    for (const k of '/image') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(async () => await app.browser.execute(() => !!document.querySelector('.kind-menu .menu-item')), 5000, 'the palette');
    await app.browser.action('key').down('\uE007').up('\uE007').perform();
    await (await $('dialog[open] .media-dialog')).waitForExist({ timeout: 5000 });
    const pick = () => app.browser.execute(() => {
      const option = [...document.querySelectorAll('dialog[open] .media-choices button')].find((b) => b.textContent === 'Attachments/cover.png');
      option?.click();
      return !!option;
    });
    await waitFor(pick, 3000, 'the uploaded image offered').catch(async () => {
      throw new Error(JSON.stringify(await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .media-choices button')].map((b) => b.textContent))));
    });
    await (await (await $('dialog[open]')).$('button*=Insert')).click();
    await waitFor(async () => readFileSync(plain, 'utf8') === before.replace(/\n$/, '\n![cover](<Attachments/cover.png>)'), 8000, 'the image link in the empty paragraph').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plain, 'utf8')));
    });
  });

  test('"/page link" after a paragraph: the dialog writes the chosen page\'s link as the next line', async () => {
    const plain = join(folder, 'Plain.md');
    const before = readFileSync(plain, 'utf8');
    const lines = (text) => text.split('\n').filter((line) => line.trim() !== '');
    // A page in a folder is linked by its path, shown by its name.
    const LINK = '[[notes/plan.md|plan]]';
    const index = await app.browser.execute(() => [...document.querySelectorAll('.visual-editor .block-content')].findIndex((el) => el.textContent === 'A paragraph.'));
    assert.ok(index >= 0, 'the paragraph row');
    await (await app.browser.$$('.visual-editor .block-content'))[index].click();
    let typing = app.browser.action('key').down('\uE010').up('\uE010').down('\uE007').up('\uE007');
    for (const k of '/page link') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(async () => await app.browser.execute(() => document.querySelector('.kind-menu .menu-item.highlighted')?.getAttribute('data-kind') === 'linkPage'), 5000, 'the page link item');
    await app.browser.action('key').down('\uE007').up('\uE007').perform();
    const search = await $('dialog[open] input[type=search]');
    await search.waitForExist({ timeout: 5000 });
    await search.setValue('plan');
    const pick = () => app.browser.execute(() => {
      const option = [...document.querySelectorAll('dialog[open] .link-targets button')].find((b) => b.textContent === 'notes/plan.md');
      option?.click();
      return !!option;
    });
    await waitFor(pick, 3000, 'the page offered');
    await waitFor(async () => lines(readFileSync(plain, 'utf8')).includes(LINK), 8000, 'the link on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plain, 'utf8')));
    });
    const after = lines(readFileSync(plain, 'utf8'));
    const at = after.indexOf(LINK);
    assert.equal(after[at - 1], 'A paragraph.');
    assert.deepEqual(after.filter((line) => line !== LINK), lines(before));
    // The dialog closes once the save that wrote the line has finished.
    await waitFor(async () => await app.browser.execute(() => document.querySelector('dialog[open]') === null), 5000, 'the dialog closed');
  });

  test('"/nested page" after a paragraph: the new page\'s link takes the row it was typed in', async () => {
    const plain = join(folder, 'Plain.md');
    const before = readFileSync(plain, 'utf8');
    const lines = (text) => text.split('\n').filter((line) => line.trim() !== '');
    const index = await app.browser.execute(() => [...document.querySelectorAll('.visual-editor .block-content')].findIndex((el) => el.textContent === 'A paragraph.'));
    assert.ok(index >= 0, 'the paragraph row');
    await (await app.browser.$$('.visual-editor .block-content'))[index].click();
    let typing = app.browser.action('key').down('\uE010').up('\uE010').down('\uE007').up('\uE007');
    for (const k of '/nested page') typing = typing.down(k).up(k);
    await typing.perform();
    await waitFor(async () => await app.browser.execute(() => document.querySelector('.kind-menu .menu-item.highlighted')?.getAttribute('data-kind') === 'nested'), 5000, 'the nested page item');
    await app.browser.action('key').down('\uE007').up('\uE007').perform();
    const name = await $('dialog[open] input');
    await name.waitForExist({ timeout: 5000 });
    await name.setValue('Child');
    await app.browser.keys('Enter');
    const child = join(folder, 'Plain', 'Child.md');
    await waitFor(() => existsSync(child), 8000, 'the nested page on disk');
    const linked = (text) => lines(text).findIndex((line) => /^\[Child\]\(<[^>]*Child\.md>\)$/.test(line));
    await waitFor(() => linked(readFileSync(plain, 'utf8')) >= 0, 8000, 'the link on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plain, 'utf8')));
    });
    const after = lines(readFileSync(plain, 'utf8'));
    const at = linked(after.join('\n'));
    assert.equal(after[at - 1], 'A paragraph.');
    assert.deepEqual(after.filter((_, k) => k !== at), lines(before));
  });

  test('"[[Ideas" in the source offers "Create page"; one save writes the new page and the link', async () => {
    const folderRow = await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].findIndex((el) => el.textContent === 'notes'));
    await (await app.browser.$$('.tree [role="treeitem"]'))[folderRow].click();
    await waitFor(async () => await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'plan')), 5000, 'plan listed');
    await openPage('plan');
    await (await (await $('.page-mode')).$('button=Source')).click();
    await (await $('.source-editor .cm-content')).waitForExist({ timeout: 10000 });
    await (await $('.source-editor .cm-content')).click();
    await app.browser.keys(['Control', 'End', 'Control']);
    await app.browser.keys(['ArrowUp']);
    await app.browser.keys(['End']);
    // Key by key: the same key twice in one keys() call would be a press and a release.
    let typing = app.browser.action('key');
    for (const k of ' [[Ideas') typing = typing.down(k).up(k);
    await typing.perform();
    await (await $('.insert-menu')).waitForExist({ timeout: 5000 });
    const create = await (await $('.insert-menu')).$('button*=Create “Ideas”');
    await create.click();
    const options = await app.browser.$$('dialog[open] .wiki-create button');
    await waitFor(async () => (await app.browser.$$('dialog[open] .wiki-create button')).length === 2, 5000, 'two options');
    assert.deepEqual(await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .wiki-create .menu-hint')].map((e) => e.textContent)), ['notes/Ideas.md', 'notes/plan/Ideas.md']);
    await options[0].click();
    const plan = join(folder, 'notes', 'plan.md');
    const ideas = join(folder, 'notes', 'Ideas.md');
    await waitFor(async () => existsSync(ideas) && readFileSync(plan, 'utf8').includes('[[./Ideas.md|Ideas]]'), 8000, 'both files').catch(() => {
      throw new Error(`plan: ${JSON.stringify(readFileSync(plan, 'utf8'))}, ideas exists: ${existsSync(ideas)}`);
    });
    assert.equal(readFileSync(ideas, 'utf8'), '# Ideas\n');
    assert.equal(readFileSync(plan, 'utf8'), '# Plan\n\nFirst paragraph.\n\nSecond paragraph. [[./Ideas.md|Ideas]]\n');
    // The caret stands after the link: typing goes there.
    await app.browser.action('key').down('!').up('!').perform();
    await waitFor(async () => readFileSync(plan, 'utf8').includes('|Ideas]]!'), 5000, 'typed after the link');
  });

  test('source: Ctrl+B wraps the selection, Ctrl+Alt+K links it, right click shows "Text actions"', async () => {
    const plan = join(folder, 'notes', 'plan.md');
    const before = readFileSync(plan, 'utf8');
    await (await $('.cm-line*=First paragraph')).click();
    await app.browser.action('key').down('\uE011').up('\uE011').perform();
    const SHIFT = '\uE008';
    const CONTROL = '\uE009';
    const ALT = '\uE00A';
    const RIGHT = '\uE014';
    let select = app.browser.action('key').down(SHIFT);
    for (let k = 0; k < 5; k++) select = select.down(RIGHT).up(RIGHT);
    await select.up(SHIFT).perform();
    await app.browser.action('key').down(CONTROL).down('b').up('b').up(CONTROL).perform();
    await waitFor(async () => readFileSync(plan, 'utf8').includes('**First** paragraph.'), 5000, 'bold on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
    });
    // The selection is the word again: Ctrl+B once more takes the delimiters away.
    await app.browser.action('key').down(CONTROL).down('b').up('b').up(CONTROL).perform();
    await waitFor(async () => readFileSync(plan, 'utf8') === before, 5000, 'bold removed');
    await app.browser.action('key').down(CONTROL).down(ALT).down('k').up('k').up(ALT).up(CONTROL).perform();
    const address = await $('.source-link-prompt input');
    await address.waitForExist({ timeout: 3000 });
    await address.setValue('https://example.com/a b');
    await app.browser.keys(['Enter']);
    await waitFor(async () => readFileSync(plan, 'utf8').includes('[First](<https://example.com/a b>) paragraph.'), 5000, 'the link on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
    });
    await (await $('.source-editor .cm-line')).click({ button: 'right' });
    const menu = await $('.source-text-menu');
    await menu.waitForExist({ timeout: 3000 });
    assert.equal(await menu.getAttribute('aria-label'), 'Text actions');
    await (await menu.$('button*=Select all')).click();
    await waitFor(
      async () => await app.browser.execute(() => { const s = document.getSelection()?.toString() ?? ''; return s.includes('# Plan') && s.includes('Second paragraph'); }),
      3000,
      'everything selected',
    );
    // The menu's format bar works on the selection it was opened on.
    const plain = readFileSync(plan, 'utf8');
    await (await $('.cm-line*=Second paragraph')).click();
    await app.browser.action('key').down('\uE011').up('\uE011').down(SHIFT).down(CONTROL).down(RIGHT).up(RIGHT).up(CONTROL).up(SHIFT).perform();
    await (await $('.cm-line*=Second paragraph')).click({ button: 'right' });
    const bar = await $('.source-text-menu [aria-label="Bold"]');
    await bar.waitForExist({ timeout: 3000 });
    await bar.click();
    await waitFor(async () => readFileSync(plan, 'utf8').includes('**Second** paragraph.'), 5000, 'the bold word on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
    });
    assert.equal(await app.browser.execute(() => !!document.querySelector('.source-text-menu')), false);
    await app.browser.action('key').down(CONTROL).down('z').up('z').up(CONTROL).perform();
    await waitFor(async () => readFileSync(plan, 'utf8') === plain, 5000, 'the bold undone');
  });

  test('source: "Text actions" pastes the text another program put on the clipboard', async () => {
    const plan = join(folder, 'notes', 'plan.md');
    const before = readFileSync(plan, 'utf8');
    const CONTROL = '\uE009';
    // The page's own clipboard reads "" while another program owns it: the host reads it.
    const owner = spawn('xclip', ['-selection', 'clipboard', '-quiet'], { stdio: ['pipe', 'ignore', 'ignore'] });
    owner.stdin.end(' from\r\nelsewhere');
    try {
      await waitFor(() => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 }) === ' from\r\nelsewhere', 5000, 'the other program');
      const line = await $('.cm-line*=Second paragraph');
      await line.click();
      await app.browser.action('key').down('\uE010').up('\uE010').perform();
      await line.click({ button: 'right' });
      const menu = await $('.source-text-menu');
      await menu.waitForExist({ timeout: 3000 });
      await (await menu.$('button*=Paste')).click();
      // Its line break becomes the page's own.
      await waitFor(async () => readFileSync(plan, 'utf8') === before.replace(/^(Second paragraph.*)$/m, '$1 from\nelsewhere'), 5000, 'the pasted text on disk').catch(() => {
        throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
      });
    } finally {
      owner.kill();
    }
    await app.browser.action('key').down(CONTROL).down('z').up('z').up(CONTROL).perform();
    await waitFor(async () => readFileSync(plan, 'utf8') === before, 5000, 'the paste undone');
  });

  test('source: a composition through GTK\'s input method lands as one undo step', async () => {
    const plan = join(folder, 'notes', 'plan.md');
    await (await $('.cm-line*=Second paragraph')).click();
    await app.browser.action('key').down('\uE010').up('\uE010').perform();
    const before = readFileSync(plan, 'utf8');
    await app.browser.execute(() => {
      window.__compositions = 0;
      document.addEventListener('compositionend', () => window.__compositions++);
    });
    // Ctrl+Shift+U, the code point in hex, then space: the toolkit's own composition.
    let keys = app.browser.action('key').down('\uE009').down('\uE008').down('u').up('u').up('\uE008').up('\uE009');
    for (const k of '44e') keys = keys.down(k).up(k);
    await keys.down(' ').up(' ').perform();
    await waitFor(async () => readFileSync(plan, 'utf8') === before.replace('|Ideas]]!\n', '|Ideas]]!ю\n'), 5000, 'the composed letter on disk').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
    });
    assert.ok((await app.browser.execute(() => window.__compositions)) >= 1, 'a real composition');
    await app.browser.action('key').down('\uE009').down('z').up('z').up('\uE009').perform();
    await waitFor(async () => readFileSync(plan, 'utf8') === before, 5000, 'one undo takes the composition back').catch(() => {
      throw new Error(JSON.stringify(readFileSync(plan, 'utf8')));
    });
  });
});
