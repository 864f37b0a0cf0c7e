// How the project window looks and adapts in the real program: the tokens in both themes and
// under a personal accent, the fonts a Russian interface fetches, the phone layout, and the
// window state that survives a restart.
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fixture, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { screenshot } from '../lib/png.mjs';

const DARK = {
  '--canvas': '#000', '--sidebar': '#111114', '--surface': '#19191d', '--board': '#000', '--card': '#1b1b20', '--popover': '#1b1b20',
  '--hover': '#27272d', '--active': '#303037', '--selected': '#3c3c40', '--input': '#25252b', '--text': '#f5f5f7', '--secondary': '#d1d1d8',
  '--muted': '#a7a7b0', '--accent': '#78b9ff', '--accent-hover': '#a4d3ff', '--accent-soft': '#11253b', '--on-accent': '#07162a',
  '--action': '#0068d6', '--action-hover': '#005fc5', '--on-action': '#fff', '--switch': '#515155', '--on-switch': '#fff',
  '--danger': '#ff9994', '--danger-soft': '#432326', '--warning': '#ffcb76', '--warning-soft': '#3a2e1b', '--info': '#a4caff',
  '--violet': '#cabbff', '--code': '#ffb79b', '--ink-4': '#85d694', '--code-bg': '#1c1c1e', '--selection': '#214e83', '--overlay': '#00000094',
  '--scrollbar': '#85858d', '--hairline': '#414145', '--divider': '#ffffff1a', '--rim': '#ffffff21', '--focus': '#78b9ff',
  '--ribbon-left': '#4155ec', '--ribbon-middle': '#288dff', '--ribbon-right': '#59bbff', '--glass': 'blur(20px)',
};
const LIGHT = {
  ...DARK,
  '--canvas': '#fff', '--sidebar': '#f5f5f7', '--surface': '#ededf0', '--board': '#f5f5f7', '--card': '#fff', '--popover': '#fff',
  '--hover': '#eaeaec', '--active': '#e1e1e5', '--selected': '#dddde3', '--input': '#f2f2f5', '--text': '#1d1d1f', '--secondary': '#38383d',
  '--muted': '#595960', '--accent': '#005bbc', '--accent-hover': '#004996', '--accent-soft': '#e2efff', '--on-accent': '#fff',
  '--action-hover': '#005abb', '--switch': '#fff', '--on-switch': '#1d1d1f', '--danger': '#ac2434', '--danger-soft': '#ffeaeb',
  '--warning': '#784606', '--warning-soft': '#fff2d8', '--info': '#1d5298', '--violet': '#6343a6', '--code': '#904124', '--ink-4': '#21642e',
  '--code-bg': '#f5f5f7', '--selection': '#c2dfff', '--overlay': '#00000842', '--scrollbar': '#797980', '--hairline': '#d4d4d9',
  '--divider': '#00000c1a', '--rim': '#00000c17', '--focus': '#005bbc', '--material': '#ffffffe0',
  '--ribbon-left': '#5769ed', '--ribbon-middle': '#0070e0', '--ribbon-right': '#49b3ff',
};

describe('the project window’s looks', () => {
  let home;
  let app;
  let folder;
  // Set to a folder to keep the window screenshots for a look.
  const shots = process.env.QUILLFEN_E2E_SHOTS;

  const tokens = (names) =>
    app.browser.execute((list) => {
      const style = getComputedStyle(document.documentElement);
      return Object.fromEntries(list.map((name) => [name, style.getPropertyValue(name).trim()]));
    }, names);
  const theme = (name) => app.browser.execute((value) => document.documentElement.setAttribute('data-theme', value), name);
  // The middle of the sidebar's empty lower part, in screenshot pixels.
  const sidebarPixel = async () => {
    const spot = await app.browser.execute(() => {
      const box = document.querySelector('.nav-footer').getBoundingClientRect();
      return { x: Math.round(box.left + box.width / 2), y: Math.round(box.top - 8), ratio: window.devicePixelRatio };
    });
    // Two frames, so the screenshot shows the theme just set.
    await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
    await new Promise((r) => setTimeout(r, 150));
    const shot = await screenshot(app.browser);
    return shot.pixel(Math.round(spot.x * spot.ratio), Math.round(spot.y * spot.ratio));
  };
  const keep = async (name) => {
    if (!shots) return;
    const file = join(shots, `${name}.png`);
    writeFileSync(file, Buffer.from(await app.browser.takeScreenshot(), 'base64'));
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'ru';
    folder = fixture(home, 'room');
    app = await startApp(home);
    await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    await (await app.browser.$('.workspace .tree')).waitForExist({ timeout: 20000 });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('every token has its value in the dark and the light theme', async () => {
    await theme('dark');
    assert.deepEqual(await tokens(Object.keys(DARK)), DARK);
    await theme('light');
    assert.deepEqual(await tokens(Object.keys(LIGHT)), LIGHT);
    // Any other value is the dark theme.
    await theme('sepia');
    assert.equal((await tokens(['--canvas']))['--canvas'], '#000');
  });

  test('the sidebar is drawn in each theme, and a personal accent recolours focus and links', async () => {
    await theme('dark');
    let [r, g, b] = await sidebarPixel();
    assert.ok(Math.abs(r - 0x11) < 4 && Math.abs(g - 0x11) < 4 && Math.abs(b - 0x14) < 4, `dark sidebar ${[r, g, b]}`);
    await keep('dark');
    await theme('light');
    [r, g, b] = await sidebarPixel();
    assert.ok(Math.abs(r - 0xf5) < 4 && Math.abs(g - 0xf5) < 4 && Math.abs(b - 0xf7) < 4, `light sidebar ${[r, g, b]}`);
    await keep('light');
    await app.browser.execute(() => document.documentElement.style.setProperty('--accent', '#ff00aa'));
    const accent = await app.browser.execute(() => {
      const link = document.createElement('a');
      link.href = '#x';
      link.textContent = 'link';
      document.querySelector('.workspace-view').append(link);
      const colour = getComputedStyle(link).color;
      link.remove();
      return [getComputedStyle(document.documentElement).getPropertyValue('--focus').trim(), colour];
    });
    assert.deepEqual(accent, ['#ff00aa', 'rgb(255, 0, 170)']);
    await keep('accent');
    await app.browser.execute(() => document.documentElement.style.removeProperty('--accent'));
    assert.equal((await tokens(['--focus']))['--focus'], '#005bbc');
  });

  // The engine's overlay scrollbars take no room and fade after every change of a scroller,
  // redrawing the whole window for seconds; the page's own keep a 10 px lane.
  test('scrollbars are the page’s own thin thumb on a transparent track', async () => {
    await theme('light');
    const spot = await app.browser.execute(() => {
      const box = document.createElement('div');
      box.id = 'scroll-probe';
      box.style.cssText = 'position:fixed;left:300px;top:200px;width:200px;height:200px;overflow:auto;background:var(--canvas);z-index:9999';
      box.innerHTML = '<div style="height:2000px"></div>';
      document.body.append(box);
      const rect = box.getBoundingClientRect();
      return { lane: box.offsetWidth - box.clientWidth, x: Math.round(rect.right - 5), thumb: Math.round(rect.top + 8), track: Math.round(rect.bottom - 20), ratio: window.devicePixelRatio };
    });
    try {
      assert.equal(spot.lane, 10);
      await app.browser.executeAsync((done) => requestAnimationFrame(() => requestAnimationFrame(() => done())));
      const shot = await screenshot(app.browser);
      const at = (y) => shot.pixel(Math.round(spot.x * spot.ratio), Math.round(y * spot.ratio)).slice(0, 3);
      const near = ([r, g, b], [R, G, B]) => Math.abs(r - R) < 6 && Math.abs(g - G) < 6 && Math.abs(b - B) < 6;
      assert.ok(near(at(spot.thumb), [0x79, 0x79, 0x80]), `thumb ${at(spot.thumb)}`);
      assert.ok(near(at(spot.track), [0xff, 0xff, 0xff]), `track ${at(spot.track)}`);
    } finally {
      await app.browser.execute(() => document.getElementById('scroll-probe')?.remove());
    }
  });

  test('a Russian interface fetches only the Latin and Cyrillic faces', async () => {
    assert.equal(await app.browser.execute(() => document.documentElement.lang), 'ru');
    await app.browser.execute(() => document.fonts.ready.then(() => true));
    const loaded = await app.browser.execute(() =>
      [...document.fonts].filter((face) => face.status === 'loaded' || face.status === 'loading').map((face) => `${face.family.replace(/"/g, '')} ${face.unicodeRange.split(',')[0].trim()}`),
    );
    assert.ok(loaded.length > 0, 'some face loaded');
    // The code face comes too once the editor's warm-up has drawn a code block: its Latin part only.
    for (const face of loaded) assert.match(face, /^(Inter|JetBrains Mono) Variable (U\+0-FF|U\+0000-00FF|U\+301|U\+0301)$/i, `only Latin and Cyrillic: ${loaded}`);
    assert.ok(loaded.some((face) => /U\+0?301$/i.test(face)), `the Cyrillic face: ${loaded}`);
  });

  test('at 700 px the window is the phone layout, with the sidebar as a drawer', async () => {
    const before = await app.browser.getWindowSize();
    // Not while writing: the page's editor has the focus since it opened, and a phone layout
    // shows the text bar then in place of the navigation.
    await app.browser.execute(() => document.activeElement?.closest('.ProseMirror, .cm-content') && document.activeElement.blur());
    try {
      await app.browser.setWindowSize(700, 800);
      await waitFor(() => app.browser.execute(() => document.querySelector('.workspace').classList.contains('phone')), 5000, 'the phone layout');
      // An open page's editor may hold the focus: the text bar then stands where the navigation bar goes.
      const dock = () => app.browser.execute(() => (document.querySelector('.mobile-nav') ? 'nav' : document.querySelector('.mobile-tools') ? 'tools' : null));
      await waitFor(dock, 3000, 'the bottom bar');
      assert.equal(await app.browser.execute(() => document.querySelector('.sidebar') === null), true);
      if ((await dock()) === 'nav') await (await app.browser.$('.mobile-nav button')).click();
      else await app.browser.keys(['Control', 'Shift', '\\']);
      await waitFor(() => app.browser.execute(() => !!document.querySelector('.workspace.with-drawer .sidebar') && !!document.querySelector('.drawer-scrim')), 3000, 'the drawer');
      assert.equal(await app.browser.execute(() => getComputedStyle(document.querySelector('.sidebar')).position), 'fixed');
      assert.equal(await app.browser.execute(() => document.querySelector('.work-area').inert), true);
      // Escape closes it, opened by either way; the page behind keeps no key.
      await app.browser.keys('Escape');
      await waitFor(() => app.browser.execute(() => document.querySelector('.sidebar') === null), 3000, 'the drawer to close');
      const heights = await app.browser.execute(() => [...document.querySelectorAll('.mobile-nav button, .mobile-tools button')].map((b) => b.getBoundingClientRect().height));
      assert.ok(heights.length > 0);
      for (const height of heights) assert.ok(height >= 44, `hit target ${height}`);
    } finally {
      await app.browser.setWindowSize(before.width, before.height);
      await waitFor(() => app.browser.execute(() => !!document.querySelector('.workspace:not(.phone) .sidebar')), 5000, 'the desktop layout');
    }
  });

  test('tabs, expanded folders and the sidebar width survive a restart', async () => {
    await app.browser.execute(() => {
      const row = [...document.querySelectorAll('.tree [role="treeitem"]')].find((el) => el.textContent === 'notes');
      row.click();
    });
    await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].some((el) => el.textContent === 'Idea')), 3000, 'notes to open');
    await app.browser.execute(() => [...document.querySelectorAll('.tree [role="treeitem"]')].find((el) => el.textContent === 'Idea').click());
    await waitFor(async () => (await app.browser.getTitle()) === 'Idea · Quillfen', 5000, 'Idea');
    await app.browser.execute(() => document.querySelector('.sidebar-resize').focus());
    await waitFor(() => app.browser.execute(() => document.activeElement?.classList.contains('sidebar-resize')), 3000, 'the width handle focused');
    await app.browser.keys('ArrowRight');
    await app.browser.keys('ArrowRight');
    const width = () => app.browser.execute(() => Number(document.querySelector('.sidebar-resize').getAttribute('aria-valuenow')));
    await waitFor(async () => (await width()) === 248 + 24, 5000, 'the wider sidebar').catch(async (e) => {
      throw new Error(`${e.message}: ${await width()}`);
    });
    await app.hook('flush');
    await new Promise((r) => setTimeout(r, 400));
    const state = () =>
      app.browser.execute(() => ({
        tabs: [...document.querySelectorAll('.tab-strip .tab')].map((el) => el.textContent),
        selected: document.querySelector('.tab-strip .tab.selected')?.textContent,
        rows: [...document.querySelectorAll('.tree [role="treeitem"]')].map((el) => el.textContent),
        width: Number(document.querySelector('.sidebar-resize')?.getAttribute('aria-valuenow')),
      }));
    const held = await state();
    await app.stop();
    app = await startApp(home);
    await (await app.browser.$('.workspace .tree')).waitForExist({ timeout: 20000 });
    await waitFor(async () => JSON.stringify(await state()) === JSON.stringify(held), 10000, 'the same window').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(held)} vs ${JSON.stringify(await state())}`);
    });
  });
});
