// The link graph in the real program, on a folder project with a hub of 20 pages, a chain of
// 30, unlinked pages, tags and an image link: the project graph laid out in its module worker
// and drawn by WebGL2 through the 3D module, filters and their reset, a label opening its page, a tag label setting `tag:`, the
// local graph, list mode, settings, the camera and filters kept over reopening, a lost and
// restored context, and cropped screenshots.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { cachedValues } from '../lib/cache.mjs';
import { runCommand, shootElement } from '../lib/dialogs.mjs';
import { viewHelpers } from '../lib/views.mjs';
import { graphFixture, graphState, openGraph, planeInk } from '../lib/graph.mjs';

const LONG = 30000;

describe('link graph', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const { texts, text, clickText, crop } = viewHelpers(b);

  /** Waits as `waitFor` does, and says what the graph showed when it gives up. */
  const until = (condition, what) =>
    waitFor(condition, LONG, what).catch(async (error) => {
      const shown = await b().execute(() => ({ view: !!document.querySelector('.graph-view'), tab: document.querySelector('.tab.selected .tab-title')?.textContent, query: document.querySelector('.graph-filter input')?.value, scale: document.querySelector('.view-scale')?.textContent, body: document.body.innerText.slice(0, 300) }));
      throw new Error(`${error.message}: ${JSON.stringify({ ...(await graphState(b())), ...shown })}`);
    });
  /** Replaces a field's text as a user does: select all, then type (setValue may leave the old text). */
  const typeInto = async (selector, value) => {
    await b().execute((s) => {
      const field = document.querySelector(s);
      field.focus();
      field.select();
    }, selector);
    await b().keys(value === '' ? ['Backspace'] : [...value]);
    await until(async () => (await b().execute((s) => document.querySelector(s).value, selector)) === value, `the field to read ${value}`);
  };
  const activeTab = () => text('.tab.selected .tab-title');
  const resetGraph = async () => {
    await clickText('.sidebar .nav-label', 'Project graph');
    await openGraph(b());
    // The button may be drawn anew under the click: clicked again until the filter is gone.
    await until(async () => {
      if ((await texts('.graph-head button')).includes('Reset filters')) await clickText('.graph-head button', 'Reset filters');
      return (await text('.graph-summary'))?.startsWith('53 pages');
    }, 'all pages');
  };


  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = join(home.root, 'project');
    graphFixture(folder);
    app = await startApp(home);
    await openProject();
  });

  const openProject = async () => {
    await openFolderInEnglish(app, home, folder);
    await (await b().$('.workspace .sidebar')).waitForExist({ timeout: LONG });
    await until(async () => (await app.hook('indexStatus'))?.settled && (await app.hook('indexStatus')).entries >= 53, 'the index');
  };

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the sidebar opens the project graph, drawn by WebGL2 through the 3D module', async () => {
    await clickText('.sidebar .nav-label', 'Project graph');
    await openGraph(b());
    await until(async () => (await graphState(b())).engine === 'three', 'the 3D module');
    // Labels fade in with the opening turn.
    await until(async () => (await graphState(b())).motion === 'still', 'the opening to end');
    const state = await graphState(b());
    assert.equal(state.renderer, 'webgl2');
    assert.equal(state.engine, 'three');
    assert.equal(state.drawn, 'true');
    assert.equal(state.canvases, 1);
    // The layout ran in the module worker, not in the window.
    assert.equal(state.layout, 'worker');
    // 53 pages; the hub's 20 links and the chain's 29; two clusters.
    assert.equal(await text('.graph-summary'), '53 pages · 49 links · 2 groups');
    assert.ok(state.labels.length > 0 && state.labels.length <= 48, `labels: ${state.labels}`);
    assert.equal(await activeTab(), 'Project graph');
    await crop('.graph-view', 'graph-project');
  });

  test('a filter narrows the graph, a query that does not parse says so, and Reset filters clears both', async () => {
    await typeInto('.graph-filter input', 'Chain');
    await until(async () => (await text('.graph-summary'))?.startsWith('30 pages'), 'the chain alone');
    await typeInto('.graph-filter input', '"');
    await until(async () => (await text('.graph-summary')) === 'Check filters: up to 24 conditions in 6 groups.', 'the invalid query');
    await clickText('.graph-head button', 'Reset filters');
    await until(async () => (await text('.graph-summary'))?.startsWith('53 pages'), 'all pages again');
    assert.equal(await b().execute(() => document.querySelector('.graph-filter input').value), '');
  });

  test('the view zooms with the keys and the controls, and Home fits again', async () => {
    const scale = async () => parseFloat(await text('.view-scale'));
    const still = () => until(async () => (await graphState(b())).motion === 'still', 'the camera to settle');
    await still();
    const before = await scale();
    await b().execute(() => document.querySelector('.graph-plane').focus());
    await b().keys('+');
    await until(async () => (await scale()) > before, 'zoomed in');
    await still();
    const zoomed = await scale();
    await (await b().$('button[aria-label="Zoom out"]')).click();
    await (await b().$('button[aria-label="Zoom out"]')).click();
    // Two steps of 0.8 from the zoomed scale, whether the second came during the first's flight or not.
    await until(async () => Math.abs((await scale()) - Math.round(zoomed * 0.64)) <= 1, `two steps out from ${zoomed}`);
    assert.ok((await scale()) < before, `zoomed out: ${await scale()} < ${before}`);
    await b().execute(() => document.querySelector('.graph-plane').focus());
    await b().keys('Home');
    await until(async () => (await scale()) === before, 'fit again');
  });

  test('a tag label sets the filter to tag:<name>, and a page label opens its page', async () => {
    await (await b().$('.graph-head button[aria-label="Graph settings"]')).click();
    await clickText('.graph-settings label', 'Tags');
    await until(async () => (await text('.graph-summary'))?.includes('Tags: 1'), 'the tag node');
    await shootElement(b(), '.graph-settings', 'graph-settings');
    await clickText('.graph-settings button', 'Done');
    // Few nodes leave room for every label.
    await typeInto('.graph-filter input', 'idea');
    await until(async () => (await text('.graph-summary'))?.startsWith('2 pages'), 'the pages with the word');
    // Fitted, the three nodes leave room for every label.
    await b().execute(() => document.querySelector('.graph-plane').focus());
    await b().keys('Home');
    await until(async () => (await graphState(b())).labels.includes('#idea'), 'the tag label');
    await b().execute(() => [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === '#idea').click());
    await until(async () => (await b().execute(() => document.querySelector('.graph-filter input').value)) === 'tag:idea', 'the tag query');
    await until(async () => (await text('.graph-summary'))?.startsWith('2 pages'), 'the tagged pages');
    await until(async () => (await graphState(b())).labels.includes('Hub'), 'the Hub label');
    await b().execute(() => [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === 'Hub').click());
    await until(async () => (await activeTab()) === 'Hub', 'the Hub page');
  });

  test('the local graph of a page shows its neighbourhood, titled with the page name', async () => {
    await runCommand(b(), 'Link graph');
    await openGraph(b());
    assert.equal(await activeTab(), 'Local graph · Hub');
    // Hub and its 20 leaves, the tag node with tags on.
    // Hub and its 20 leaves; this graph has its own settings, tags off.
    await until(async () => (await text('.graph-summary')) === '21 pages · 20 links', 'the neighbourhood');
    assert.ok((await graphState(b())).labels.includes('Hub'));
    assert.equal(await b().execute(() => document.querySelector('.graph-node.main')?.textContent), 'Hub');
    // Shift-click focuses a node: it becomes current, the unrelated ones quiet.
    await until(async () => (await graphState(b())).labels.includes('Leaf03'), 'the Leaf03 label');
    await b().execute(() => [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === 'Leaf03').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true })));
    await until(async () => (await b().execute(() => document.querySelector('.graph-node.current')?.textContent)) === 'Leaf03', 'the focused node');
    await until(async () => (await graphState(b())).motion === 'still', 'the flight to the node');
    assert.equal(await activeTab(), 'Local graph · Hub');
    await crop('.graph-view', 'graph-local');
  });

  test('a mouse over a node highlights it and its links until it moves away', async () => {
    // Still in the local graph of Hub; the selection goes first.
    await b().execute(() => document.querySelector('.graph-plane').focus());
    await b().keys('Escape');
    await until(async () => (await b().execute(() => document.querySelector('.graph-node.current'))) === null, 'no focused node');
    const mouse = (x, y) => b().action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: Math.round(x), y: Math.round(y), origin: 'viewport' }).perform();
    // `data-hover` names the node by id; its label shows which node it is.
    const hover = () => b().execute(() => ({ node: document.querySelector('.graph-plane').dataset.hover ?? null, current: document.querySelector('.graph-node.current')?.textContent ?? null, quiet: document.querySelectorAll('.graph-node.quiet').length }));
    const spots = await b().execute(() => {
      const plane = document.querySelector('.graph-plane').getBoundingClientRect();
      const label = [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === 'Hub');
      const box = label.getBoundingClientRect();
      // The box is centred on its node, 17 px above its top edge or below its bottom one.
      const dot = { x: box.left + box.width / 2, y: label.classList.contains('below') ? box.top + 17 : box.bottom - 17 };
      return { dot, empty: { x: plane.left + 4, y: plane.bottom - 4 } };
    });
    // The mouse comes in from an empty corner: nothing is highlighted there.
    await mouse(spots.empty.x, spots.empty.y);
    assert.deepEqual(await hover(), { node: null, current: null, quiet: 0 });
    // 5 px beside the dot's centre: Hub is highlighted as a focused node is, the others quiet.
    await until(async () => {
      await mouse(spots.dot.x + 5, spots.dot.y);
      const now = await hover();
      return now.node !== null && now.current === 'Hub';
    }, 'the hovered Hub');
    // Every other node of this graph links to Hub: none is quiet.
    assert.equal((await hover()).quiet, 0);
    await crop('.graph-view', 'graph-hover');
    await mouse(spots.empty.x, spots.empty.y);
    await until(async () => (await hover()).node === null && (await hover()).current === null, 'the highlight gone');
    assert.equal(await activeTab(), 'Local graph · Hub');
  });

  test('list mode lists the nodes 48 at a time and Show graph goes back', async () => {
    await resetGraph();
    await (await b().$('.graph-actions button[aria-label="Page list"]')).click();
    await until(async () => (await texts('.graph-row-name')).length === 48, 'a page of 48 rows');
    assert.equal(await text('.graph-paging span'), '1–48');
    await (await b().$('.graph-paging button[aria-label="Next"]')).click();
    // 53 pages and the tag node.
    await until(async () => (await text('.graph-paging span')) === '49–54', 'the second page');
    await (await b().$('.graph-actions button[aria-label="Show graph"]')).click();
    await openGraph(b());
  });

  test('a frame drawn in parts through the offscreen target has the pixels of the frame drawn whole', async () => {
    await until(async () => (await graphState(b())).renderer === 'webgl2' && (await graphState(b())).motion === 'still', 'the WebGL2 canvas');
    // Links half revealed, as in the opening: each link's reveal follows its index in its layer.
    for (const [chunk, reveal] of [
      [7, 0.6],
      [1, 1],
    ]) {
      const run = await app.hook('graphParts', chunk, reveal);
      assert.ok(run.parts > 4, `${run.parts} parts of ${chunk}`);
      assert.ok(run.inked > 1000, `${run.inked} pixels drawn`);
      assert.equal(run.differing, 0, `${run.differing} of ${run.pixels} pixels differ, in ${run.parts} parts of ${chunk}`);
    }
  });

  test('a lost WebGL context draws with Canvas 2D, and the restored one with WebGL2 again', async () => {
    await until(async () => (await graphState(b())).renderer === 'webgl2' && (await graphState(b())).motion === 'still', 'the WebGL2 canvas');
    // The window's pixels may lag the canvas by a frame or two: the same reading twice.
    const steady = async () => {
      let last = -1;
      let ink = await planeInk(b());
      await waitFor(async () => {
        [last, ink] = [ink, await planeInk(b())];
        return ink > 0 && ink === last;
      }, LONG, 'the plane drawn');
      return ink;
    };
    const webgl = await steady();
    await b().execute(() => {
      const canvas = document.querySelector('.graph-canvas[data-renderer="webgl2"]');
      window.__graphLose = canvas.getContext('webgl2').getExtension('WEBGL_lose_context');
      window.__graphLose.loseContext();
    });
    await until(async () => (await graphState(b())).renderer === 'canvas2d', 'the 2D fallback');
    assert.equal((await graphState(b())).drawn, 'true');
    // Both paths draw every disc and link of the same frame.
    const flat = await steady();
    console.log(`ink webgl ${webgl} canvas2d ${flat}`);
    assert.ok(webgl > 0.5 * flat && webgl < 2 * flat, `WebGL2 covers ${webgl} sampled pixels, Canvas 2D ${flat}`);
    await b().execute(() => window.__graphLose.restoreContext());
    // A redraw after the restore: a small pan.
    await waitFor(async () => {
      await b().execute(() => document.querySelector('.graph-plane').focus());
      await b().keys('ArrowRight');
      return (await graphState(b())).renderer === 'webgl2';
    }, LONG, 'WebGL2 again');
  });

  test('filters, style and camera survive reopening the project, and the record is on disk', async () => {
    await resetGraph();
    await typeInto('.graph-filter input', 'Leaf');
    // The leaves, and Hub, whose text names them.
    await until(async () => (await text('.graph-summary'))?.startsWith('21 pages'), 'the leaves');
    await b().execute(() => document.querySelector('.graph-plane').focus());
    const fitted = await text('.view-scale');
    await b().keys(['+', '+']);
    await until(async () => (await text('.view-scale')) !== fitted && (await graphState(b())).motion === 'still', 'zoomed');
    await new Promise((r) => setTimeout(r, 300));
    await until(async () => (await graphState(b())).motion === 'still', 'the flight to end');
    const scale = await text('.view-scale');
    await app.hook('flush');
    await app.hook('close');
    const stored = Object.values(cachedValues(home, 'nav')).map((nav) => nav?.graphs?.project).find(Boolean);
    assert.ok(stored, 'the graph entry in the navigation record');
    assert.equal(stored.query, 'Leaf');
    assert.equal(stored.style.tags, true);
    assert.equal(typeof stored.camera.scale, 'number');
    assert.equal(stored.space, 3);
    await openProject();
    await openGraph(b());
    assert.equal(await b().execute(() => document.querySelector('.graph-filter input').value), 'Leaf');
    await until(async () => (await text('.view-scale')) === scale, `the scale ${scale}`);
  });
});
