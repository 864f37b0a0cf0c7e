// The link graph's controls in the real program, on the graph suites' folder project (a hub of
// 20 pages, a chain of 30, unlinked pages, tags and an image link): the project graph from the
// command search; orbit, pan, coast, wheel, keys and the footer's turns and spin, read back from
// the camera the tab keeps; arrow keys from label to label; each setting of "Graph settings";
// "No matches" and an empty project; the menus of a node, of the plane and list mode's "Locate
// in graph"; the focused node kept over reopening.
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { runCommand } from '../lib/dialogs.mjs';
import { graphFixture, graphState, openGraph } from '../lib/graph.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const STEP = 0.18;
const SHIFT = '\uE008';
const ARROW = { left: '\uE012', up: '\uE013', right: '\uE014', down: '\uE015' };
const TAU = Math.PI * 2;

/** The difference of two yaws along the shorter arc. */
const turned = (from, to) => ((((to - from) % TAU) + TAU + Math.PI) % TAU) - Math.PI;

describe('link graph controls', () => {
  let home;
  let app;
  let folder;
  const b = () => app.browser;
  const { texts, text, clickText } = viewHelpers(b);

  const until = (condition, what) =>
    waitFor(condition, LONG, what).catch(async (error) => {
      throw new Error(`${error.message}: ${JSON.stringify({ ...(await graphState(b())), entry: await entry().catch(() => null) })}`);
    });
  /** What the project graph's tab keeps in the navigation record. */
  const entry = () => app.hook('graphEntry', 'project');
  const rotation = async () => (await entry())?.rotation ?? { yaw: 0, pitch: 0 };
  const still = () => until(async () => (await graphState(b())).motion === 'still', 'the camera at rest');
  const scale = async () => parseFloat(await text('.view-scale'));
  /** Home on the plane: a flight of 520 ms that starts at the next frame. */
  const goHome = async () => {
    await focusPlane();
    await b().keys('Home');
    await new Promise((resolve) => setTimeout(resolve, 600));
    await still();
  };
  const focusPlane = () => b().execute(() => document.querySelector('.graph-plane').focus());
  const activeTab = () => text('.tab.selected .tab-title');
  const typeInto = async (selector, value) => {
    await b().execute((s) => {
      const field = document.querySelector(s);
      field.focus();
      field.select();
    }, selector);
    await b().keys(value === '' ? ['Backspace'] : [...value]);
    await until(async () => (await b().execute((s) => document.querySelector(s).value, selector)) === value, `the field to read ${value}`);
  };
  const planeCentre = () =>
    b().execute(() => {
      const r = document.querySelector('.graph-plane').getBoundingClientRect();
      return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
    });
  /** A mouse drag by (dx, dy) from the plane's centre; `rest` ms still before the release. */
  const drag = async (dx, dy, { rest = 150, duration = 250 } = {}) => {
    const at = await planeCentre();
    await b()
      .action('pointer', { parameters: { pointerType: 'mouse' } })
      .move(at)
      .down()
      .move({ x: at.x + Math.sign(dx) * 5, y: at.y + Math.sign(dy) * 5, duration: 30 })
      .move({ x: at.x + dx, y: at.y + dy, duration })
      .pause(rest)
      .up()
      .perform();
  };
  /**
   * A drag of 60 px to the right (with the middle button when `middle`) sent by the page itself, its moves paced by its timers (10 px
   * each 16 ms), released `rest` ms after the last: the driver's moves come at uneven gaps on a
   * loaded machine. Sent to the canvas, which outlasts the labels while the view moves.
   */
  const pacedDrag = ({ shiftKey = false, rest = 0, middle = false } = {}) =>
    b().executeAsync(
      (shift, pause, middleButton, done) => {
        const target = document.querySelector('.graph-canvas');
        const box = target.getBoundingClientRect();
        const x = Math.round(box.left + box.width / 2);
        const y = Math.round(box.top + box.height / 2);
        const send = (type, px) => target.dispatchEvent(new PointerEvent(type, { bubbles: true, cancelable: true, pointerId: 1, pointerType: 'mouse', isPrimary: true, shiftKey: shift, button: type === 'pointermove' ? -1 : middleButton ? 1 : 0, buttons: type === 'pointerup' ? 0 : middleButton ? 4 : 1, clientX: px, clientY: y }));
        send('pointerdown', x);
        let k = 0;
        const step = () => {
          k += 1;
          send('pointermove', x + 10 * k);
          if (k < 6) setTimeout(step, 16);
          else
            setTimeout(() => {
              send('pointerup', x + 60);
              done();
            }, pause);
        };
        setTimeout(step, 16);
      },
      shiftKey,
      rest,
      middle,
    );
  /** Where each label stands, by its text. */
  const labelBoxes = () =>
    b().execute(() => Object.fromEntries([...document.querySelectorAll('.graph-node')].map((n) => [n.textContent, { x: n.getBoundingClientRect().left, y: n.getBoundingClientRect().top }])));
  const toSettings = async () => {
    if (!(await b().$('.graph-settings').isExisting())) await (await b().$('.graph-head button[aria-label="Graph settings"]')).click();
    await (await b().$('.graph-settings')).waitForExist({ timeout: LONG });
  };
  const setting = (label) => `//div[contains(@class,"graph-settings")]//label[span[normalize-space()="${label}"]]`;
  const style = async () => (await entry())?.style ?? {};

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    folder = `${home.root}/project`;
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

  test('the command search opens the project graph', async () => {
    await runCommand(b(), 'Project graph');
    await openGraph(b());
    assert.equal(await activeTab(), 'Project graph');
    assert.equal(await text('.graph-summary'), '53 pages · 49 links · 2 groups');
    await still();
  });

  test('a drag orbits; with "Pan" in the footer it pans and the labels follow the pointer, Shift orbits; the middle button pans; a quick release coasts on', async () => {
    await goHome();
    const start = await rotation();
    const camera = (await entry())?.camera;
    // 0.008 rad of yaw a pixel across, −0.007 of pitch a pixel down; the camera's pose stays.
    await drag(100, 0);
    await still();
    let now = await rotation();
    assert.ok(Math.abs(turned(start.yaw, now.yaw) - 0.8) < 0.05, `yaw ${start.yaw} → ${now.yaw}`);
    assert.ok(Math.abs(now.pitch - start.pitch) < 0.01, `pitch ${start.pitch} → ${now.pitch}`);
    if (camera) assert.deepEqual((await entry()).camera, camera);
    const across = now;
    await drag(0, 60);
    await still();
    now = await rotation();
    assert.ok(Math.abs(now.pitch - across.pitch + 0.42) < 0.04, `pitch ${across.pitch} → ${now.pitch}`);

    // The footer's gesture switch: the same drag pans, the labels move with the pointer.
    await (await b().$('.graph-foot button[aria-label="Orbit in 3D"]')).click();
    await until(async () => (await b().$('.graph-foot button[aria-label="Pan"]').isExisting()), 'the pan gesture');
    const turnedTo = await rotation();
    const before = await labelBoxes();
    await drag(80, 40);
    await still();
    const moved = await labelBoxes();
    const followed = Object.keys(before).filter((name) => moved[name] && Math.abs(moved[name].x - before[name].x - 80) <= 3 && Math.abs(moved[name].y - before[name].y - 40) <= 3);
    assert.ok(followed.length >= Math.max(1, Object.keys(before).length / 2), `labels that followed: ${followed.length} of ${Object.keys(before).length}`);
    assert.deepEqual(await rotation(), turnedTo);
    // Shift swaps the gestures back: 60 px turn 0.48 rad.
    await pacedDrag({ shiftKey: true, rest: 150 });
    await still();
    assert.ok(Math.abs(turned(turnedTo.yaw, (await rotation()).yaw) - 0.48) < 1e-6, JSON.stringify(await rotation()));
    await (await b().$('.graph-foot button[aria-label="Pan"]')).click();
    await until(async () => (await b().$('.graph-foot button[aria-label="Orbit in 3D"]')).isExisting(), 'the orbit gesture');

    // The middle button pans where the primary one orbits.
    const beforeMiddle = await entry();
    await pacedDrag({ middle: true, rest: 150 });
    await still();
    assert.deepEqual(await rotation(), beforeMiddle.rotation);
    assert.ok(Math.abs((await entry()).camera.x - beforeMiddle.camera.x) > 1, JSON.stringify([beforeMiddle.camera, (await entry()).camera]));

    // Released while still moving, the turn goes on: the drag alone turns 0.48 rad, and its last
    // step of 10 px in 16 ms coasts on for about 0.3 more.
    const flung = await rotation();
    await pacedDrag();
    await until(async () => turned(flung.yaw, (await rotation()).yaw) > 0.48 + 0.1, 'the coast');
    await still();
  });

  test('the wheel zooms, sideways it pans; 0 goes home; Shift + arrows and the footer turn by 0.18', async () => {
    await focusPlane();
    await b().keys('0');
    await still();
    assert.deepEqual(await rotation(), { yaw: 0, pitch: 0 });
    const fitted = await scale();
    const at = await planeCentre();
    await b().action('wheel').scroll({ x: at.x, y: at.y, deltaX: 0, deltaY: -120, origin: 'viewport' }).perform();
    await until(async () => (await scale()) > fitted * 1.2, `zoomed in from ${fitted}`);
    await still();
    const zoomed = await scale();
    const pose = (await entry()).camera;
    await b().action('wheel').scroll({ x: at.x, y: at.y, deltaX: 90, deltaY: 0, origin: 'viewport' }).perform();
    await until(async () => (await entry()).camera.x !== pose.x, 'panned sideways');
    assert.equal(await scale(), zoomed);
    await focusPlane();
    await b().keys('0');
    await until(async () => (await scale()) === fitted, 'home again');
    await still();

    // Each turn flies for 205 ms and is kept when it lands.
    const turnsTo = (yaw, pitch, what) => until(async () => {
      const now = await rotation();
      return Math.abs(turned(now.yaw, yaw)) < 1e-6 && Math.abs(now.pitch - pitch) < 1e-6;
    }, what);
    const keys = (arrow) => b().action('key').down(SHIFT).down(arrow).up(arrow).up(SHIFT).perform();
    await keys(ARROW.right);
    await turnsTo(STEP, 0, 'Shift + Right: yaw 0.18');
    await keys(ARROW.up);
    await turnsTo(STEP, STEP, 'Shift + Up: pitch 0.18');
    await keys(ARROW.down);
    await turnsTo(STEP, 0, 'Shift + Down: pitch 0');
    await keys(ARROW.left);
    await turnsTo(0, 0, 'Shift + Left: yaw 0');
    await (await b().$('.graph-foot button[aria-label="Rotate right"]')).click();
    await turnsTo(STEP, 0, 'Rotate right');
    await (await b().$('.graph-foot button[aria-label="Rotate left"]')).click();
    await (await b().$('.graph-foot button[aria-label="Rotate left"]')).click();
    await turnsTo(-STEP, 0, 'Rotate left twice');
    await still();
  });

  test('"Spin graph" turns the graph until "Pause rotation"', async () => {
    const from = await rotation();
    await (await b().$('.graph-foot button[aria-label="Spin graph"]')).click();
    await until(async () => (await graphState(b())).motion === 'spin', 'spinning');
    assert.equal(await b().execute(() => document.querySelector('.graph-foot [data-spin]').getAttribute('aria-pressed')), 'true');
    await new Promise((resolve) => setTimeout(resolve, 800));
    await (await b().$('.graph-foot button[aria-label="Pause rotation"]')).click();
    await still();
    const spun = turned(from.yaw, (await rotation()).yaw);
    assert.ok(spun > 0.05, `turned ${spun} rad`);
    assert.equal((await rotation()).pitch, from.pitch);
  });

  test('arrow keys move from label to label; Enter opens the page', async () => {
    await typeInto('.graph-filter input', 'idea');
    await until(async () => (await text('.graph-summary'))?.startsWith('2 pages'), 'Hub and Leaf01');
    await goHome();
    await until(async () => (await graphState(b())).labels.length === 2, 'both labelled');
    const sides = await b().execute(() => [...document.querySelectorAll('.graph-node')].map((n) => [n.textContent, n.getBoundingClientRect().left + n.getBoundingClientRect().width / 2]).sort((p, q) => p[1] - q[1]).map(([name]) => name));
    const focused = () => b().execute(() => (document.activeElement?.classList.contains('graph-node') ? document.activeElement.textContent : null));
    await b().execute((name) => [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === name).focus(), sides[0]);
    await b().keys('ArrowRight');
    assert.equal(await focused(), sides[1]);
    // Nothing further right: the focus stays.
    await b().keys('ArrowRight');
    assert.equal(await focused(), sides[1]);
    await b().keys('ArrowLeft');
    assert.equal(await focused(), sides[0]);
    await b().keys('Enter');
    await until(async () => (await activeTab()) === sides[0], `the page ${sides[0]}`);
    await clickText('.sidebar .nav-label', 'Project graph');
    await openGraph(b());
    await typeInto('.graph-filter input', 'xqjvw');
    await until(async () => (await text('.graph-empty')) === 'No matches', 'no matches');
    assert.ok((await texts('.graph-head button')).includes('Reset filters'));
    await clickText('.graph-head button', 'Reset filters');
    await until(async () => (await text('.graph-summary'))?.startsWith('53 pages'), 'all pages');
  });

  test('every setting of "Graph settings" takes effect and is kept; "Reset to defaults" brings the defaults back', async () => {
    // The mouse off the plane: a node under it would count as focused.
    await b().action('pointer', { parameters: { pointerType: 'mouse' } }).move({ x: 4, y: 4, origin: 'viewport' }).perform();
    await toSettings();
    const choose = async (label, value) => {
      await b().execute((xpath, v) => {
        const select = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.querySelector('select');
        select.value = v;
        select.dispatchEvent(new Event('change', { bubbles: true }));
      }, setting(label), value);
    };
    const flip = async (label) => (await b().$(setting(label))).click();
    /** Moves a slider with its keys, as a user does: Home, End or arrow presses. */
    const slide = async (label, ...keys) => {
      await b().execute((xpath) => document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.querySelector('input').focus(), setting(label));
      await b().keys(keys);
    };
    const summary = () => text('.graph-summary');

    // Filters.
    await choose('Page groups', 'isolated');
    await until(async () => (await summary())?.startsWith('2 pages · 0 links'), 'the unlinked pages');
    await choose('Page groups', 'connected');
    await until(async () => (await summary())?.startsWith('51 pages · 49 links'), 'the linked pages');
    const groups = await b().execute((xpath) => [...document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.querySelectorAll('option')].map((o) => [o.value, o.textContent]), setting('Page groups'));
    const chain = groups.find(([, name]) => name.endsWith(' (30)'));
    assert.ok(chain, JSON.stringify(groups));
    await choose('Page groups', chain[0]);
    await until(async () => (await summary()) === '30 pages · 29 links', 'the chain’s group');
    await choose('Page groups', 'all');
    await until(async () => (await summary()) === '53 pages · 49 links · 2 groups', 'all groups');
    await flip('Attachments');
    await until(async () => (await summary())?.includes('Attachments: 1'), 'the image as a node');
    await flip('Attachments');
    await until(async () => !(await summary())?.includes('Attachments'), 'the image gone');

    // Groups: colouring and rules.
    await choose('Node colors', 'folders');
    await until(async () => (await style()).color === 'folders', 'colours by folder');
    await clickText('.graph-settings button', 'Add group');
    await typeInto('.graph-settings input[aria-label="Group 1 query"]', 'tag:idea');
    await until(async () => (await style()).rules?.[0]?.query === 'tag:idea', 'the rule kept');
    await (await b().$('.graph-settings button[aria-label="Group 1: Sky blue. Change color"]')).click();
    await (await b().$('.graph-settings button[aria-label="Group 1: Purple. Change color"]')).waitForExist({ timeout: LONG });
    await clickText('.graph-settings button', 'Add group');
    await until(async () => (await texts('.graph-settings .graph-note')).includes('The first matching group sets the color.'), 'the order note');
    await (await b().$('.graph-settings button[aria-label="Remove group 2"]')).click();
    await until(async () => (await style()).rules?.length === 1, 'one rule left');

    // Display.
    await flip('Arrows');
    await slide('Node size', 'End');
    await slide('Line thickness', 'Home');
    await until(async () => {
      const s = await style();
      return s.arrows === true && s.radius === 210 && s.line === 30;
    }, 'arrows on, the largest nodes, the thinnest lines');
    await slide('Label density', 'Home');
    await until(async () => (await texts('.graph-settings small')).includes('0% shows only the selected label'), 'the density hint');
    await until(async () => (await graphState(b())).labels.length === 0, 'no labels without a selection');
    await slide('Label density', 'End');
    await until(async () => (await graphState(b())).labels.length > 0, 'labels again');

    // Controls.
    await flip('Drag to pan');
    await until(async () => (await b().$('.graph-foot button[aria-label="Pan"]')).isExisting(), 'the footer says Pan');
    assert.ok((await texts('.graph-settings .graph-note')).includes('Drag to pan. Shift-drag to rotate. Shift-click to center a page. +/− zoom. Home fits the graph. Enter opens a page.'));
    await flip('Drag to pan');
    await flip('Animate graph');
    await until(async () => !(await b().$('.graph-foot [data-spin]').isExisting()), 'no spin without animation');
    await flip('Animate graph');
    await until(async () => (await b().$('.graph-foot [data-spin]')).isExisting(), 'spin again');
    await slide('Rotation speed', 'End');
    await until(async () => (await style()).speed === 200, 'the fastest spin');

    // Forces: the layout is made again, and the nodes stand elsewhere.
    await b().keys('Escape');
    await goHome();
    const laid = await labelBoxes();
    await toSettings();
    await slide('Repulsion', 'End');
    await slide('Link distance', 'Home');
    await slide('Center force', 'End');
    await slide('Link force', 'Home');
    await until(async () => {
      const s = await style();
      return s.repulsion === 200 && s.distance === 50 && s.gravity === 200 && s.attraction === 25;
    }, 'the forces kept');
    await until(async () => {
      const now = await labelBoxes();
      return Object.keys(laid).some((name) => now[name] && (Math.abs(now[name].x - laid[name].x) > 2 || Math.abs(now[name].y - laid[name].y) > 2));
    }, 'the nodes laid out again');

    await clickText('.graph-settings button', 'Reset to defaults');
    await until(async () => {
      const s = await style();
      return s.repulsion === 100 && s.labels === 100 && s.radius === 100 && s.arrows === false && s.color === 'links' && s.rules?.length === 0 && s.speed === 100;
    }, 'the defaults');
    await clickText('.graph-settings button', 'Done');
    await until(async () => !(await b().$('.graph-settings').isExisting()), 'the settings closed');
  });

  // Right-clicks come last: after a menu opened by one, the web view keeps the secondary button
  // held for the driver's later presses.
  test('a node’s menu opens its page graph, whose direction and depth filter it; the plane’s menu switches to the page list', async () => {
    const menu = async (point) => {
      await b().action('pointer', { parameters: { pointerType: 'mouse' } }).move(point).down({ button: 2 }).up({ button: 2 }).perform();
      await (await b().$('[role="menu"]')).waitForExist({ timeout: LONG });
      return b().execute(() => [...document.querySelectorAll('[role="menu"] button')].map((el) => el.textContent));
    };
    await goHome();
    await until(async () => (await graphState(b())).labels.includes('Hub'), 'the Hub label');
    // The mouse comes to rest over the label first: a node under it is highlighted, and its label
    // placed again, before the right button is pressed where the label now stands.
    const hubAt = () =>
      b().execute(() => {
        const r = [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === 'Hub').querySelector('.graph-label').getBoundingClientRect();
        return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };
      });
    await b().action('pointer', { parameters: { pointerType: 'mouse' } }).move(await hubAt()).perform();
    await until(async () => (await b().execute(() => document.querySelector('.graph-plane').dataset.hover ?? null)) !== null, 'Hub under the mouse');
    const hub = await hubAt();
    const under = await b().execute((p) => document.elementFromPoint(p.x, p.y)?.closest('[data-node]')?.textContent ?? null, hub);
    assert.equal(under, 'Hub', JSON.stringify(hub));
    assert.deepEqual(await menu(hub), ['Open', 'Locate in graph', 'Page graph']);
    await clickText('[role="menu"] button', 'Page graph', LONG);
    await until(async () => (await activeTab()) === 'Local graph · Hub', 'the local graph of Hub');
    await openGraph(b());
    await until(async () => (await text('.graph-summary')) === '21 pages · 20 links', 'Hub and its leaves');

    // A local graph's filters: its links' direction and depth.
    const hubId = await b().execute(() => document.querySelector('.graph-view').dataset.graph);
    await toSettings();
    await b().execute((xpath) => {
      const select = document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.querySelector('select');
      select.value = 'in';
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, setting('Link direction'));
    // Nothing links to Hub.
    await until(async () => (await text('.graph-summary')) === '1 page · 0 links', 'Hub alone');
    await b().execute((xpath) => document.evaluate(xpath, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.querySelector('input').focus(), setting('Depth'));
    await b().keys(['ArrowRight']);
    await until(async () => (await app.hook('graphEntry', hubId))?.depth === 2, 'depth 2');
    assert.equal((await app.hook('graphEntry', hubId)).direction, 'in');
    await clickText('.graph-settings button', 'Done');
    await clickText('.graph-head button', 'Reset filters', LONG);
    await until(async () => (await text('.graph-summary')) === '21 pages · 20 links', 'the filters reset');
    assert.deepEqual([(await app.hook('graphEntry', hubId)).depth, (await app.hook('graphEntry', hubId)).direction], [1, 'both']);
    await clickText('.graph-actions button', 'Project graph', LONG);
    await until(async () => (await activeTab()) === 'Project graph', 'the project graph again');
    await openGraph(b());

    // An empty corner of the plane.
    const corner = await b().execute(() => {
      const r = document.querySelector('.graph-plane').getBoundingClientRect();
      for (let y = r.bottom - 8; y > r.top + 8; y -= 9)
        for (let x = r.left + 8; x < r.right - 8; x += 9) {
          const hit = document.elementFromPoint(x, y);
          if (hit?.closest('.graph-plane') && !hit.closest('.graph-node, button')) return { x: Math.round(x), y: Math.round(y) };
        }
      return null;
    });
    const items = await menu(corner);
    assert.deepEqual(items.slice(0, 3), ['Graph settings', 'Page list', 'Reset filters']);
    assert.ok(items.length === 3 || (items.length === 4 && items[3] === 'Create canvas from graph'), JSON.stringify(items));
    assert.equal(await b().execute(() => [...document.querySelectorAll('[role="menu"] button')].find((el) => el.textContent === 'Reset filters').disabled), true);
    await clickText('[role="menu"] button', 'Page list', LONG);
    await until(async () => (await texts('.graph-row-name')).includes('Hub'), 'the page list');
    // A row's "Locate in graph" goes back to the graph with its node focused.
    const hubRow = '//li[contains(@class,"graph-row")][button[contains(@class,"graph-row-name") and normalize-space()="Hub"]]';
    assert.equal(await (await b().$(`${hubRow}/span[contains(@class,"graph-row-links")]`)).getText(), 'Incoming: 0 · Outgoing: 20');
    await (await b().$(`${hubRow}/button[normalize-space()="Locate in graph"]`)).click();
    await openGraph(b());
    await until(async () => (await b().execute(() => document.querySelector('.graph-node.current')?.textContent)) === 'Hub', 'Hub focused');
    await still();
    await focusPlane();
    await b().keys('Escape');
  });

  test('the focused node, filter and camera are there again after reopening the project', async () => {
    await focusPlane();
    await b().keys('Escape');
    // Lower case: after a right-click's menu the driver's Shift no longer reaches the page.
    await typeInto('.graph-filter input', 'leaf');
    await until(async () => (await text('.graph-summary'))?.startsWith('21 pages'), 'the leaves');
    await goHome();
    await until(async () => (await graphState(b())).labels.includes('Leaf03'), 'the Leaf03 label');
    await b().execute(() => [...document.querySelectorAll('.graph-node')].find((n) => n.textContent === 'Leaf03').dispatchEvent(new MouseEvent('click', { bubbles: true, shiftKey: true })));
    await until(async () => (await b().execute(() => document.querySelector('.graph-node.current')?.textContent)) === 'Leaf03', 'Leaf03 focused');
    await still();
    const kept = await entry();
    const shown = await scale();
    await app.hook('flush');
    await app.hook('close');
    await openProject();
    await openGraph(b());
    assert.equal(await activeTab(), 'Project graph');
    assert.equal(await b().execute(() => document.querySelector('.graph-filter input').value), 'leaf');
    await until(async () => (await b().execute(() => document.querySelector('.graph-node.current')?.textContent)) === 'Leaf03', 'Leaf03 focused again');
    await until(async () => (await scale()) === shown, `the scale ${shown}`);
    const again = await entry();
    assert.deepEqual([again.selected, again.camera, again.rotation], [kept.selected, kept.camera, kept.rotation]);
  });

  test('a project without pages says "Add a page to start your graph."', async () => {
    await app.hook('close');
    const empty = `${home.root}/empty`;
    mkdirSync(empty);
    await openFolderInEnglish(app, home, empty);
    await (await b().$('.workspace .sidebar')).waitForExist({ timeout: LONG });
    await until(async () => (await app.hook('indexStatus'))?.settled, 'the index');
    await clickText('.sidebar .nav-label', 'Project graph');
    await until(async () => (await text('.graph-empty')) === 'Add a page to start your graph.', 'the empty graph');
    assert.equal(await b().execute(() => document.querySelectorAll('.graph-node').length), 0);
  });
});
