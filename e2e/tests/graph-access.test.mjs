// The link graph under the system's accessibility settings, in the real program: with GTK's
// HighContrast theme (`prefers-contrast: more` here) it draws with Canvas 2D in two colours;
// with animations off in GTK's settings it opens still and "Animate graph" is off and disabled.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { graphFixture, graphState, histogram, openGraph, planeInk } from '../lib/graph.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;

/** Starts the program on the graph fixture (plus `more` pages) with extra environment and GTK settings. */
async function start(env, settings, more) {
  const home = tempHome();
  home.env.LANGUAGE = 'en';
  Object.assign(home.env, env);
  if (settings) {
    mkdirSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0'), { recursive: true });
    writeFileSync(join(home.env.XDG_CONFIG_HOME, 'gtk-3.0', 'settings.ini'), `[Settings]\n${settings}\n`);
  }
  const folder = join(home.root, 'project');
  graphFixture(folder);
  more?.(folder);
  const app = await startApp(home);
  await openFolderInEnglish(app, home, folder);
  await (await app.browser.$('.workspace .sidebar')).waitForExist({ timeout: LONG });
  await waitFor(async () => (await app.hook('indexStatus'))?.settled, LONG, 'the index');
  return { home, app };
}

const rgb = (css) => css.match(/\d+/g).slice(0, 3).map(Number);

describe('link graph in high contrast', () => {
  let run;
  before(async () => {
    run = await start({ GTK_THEME: 'HighContrast' });
  });
  after(async () => {
    await run?.app.stop();
    run?.home.cleanup();
  });

  test('draws with Canvas 2D in colours 0 and 7 only, on the paper', async () => {
    const b = run.app.browser;
    assert.equal(await b.execute(() => matchMedia('(prefers-contrast: more)').matches), true);
    await b.execute(() => [...document.querySelectorAll('.sidebar .nav-label')].find((e) => e.textContent === 'Project graph').click());
    await openGraph(b);
    // Labels off the plane, so that only the drawing is counted.
    await b.execute(() => document.querySelector('.graph-labels')?.style.setProperty('visibility', 'hidden'));
    const state = await graphState(b);
    assert.equal(state.renderer, 'canvas2d');
    assert.equal(state.drawn, 'true');
    assert.equal(state.engine, null);
    const colours = await b.execute(() => {
      const probe = document.createElement('i');
      document.body.append(probe);
      const read = (name) => {
        probe.style.color = `var(${name})`;
        return getComputedStyle(probe).color;
      };
      const out = { node: read('--graph-node'), text: read('--text'), paper: getComputedStyle(document.querySelector('.graph-view')).backgroundColor };
      probe.remove();
      return out;
    });
    const near = (pixel, colour) => pixel.every((v, k) => Math.abs(v - colour[k]) <= 6);
    const tally = async () => {
      const counts = await histogram(b);
      const out = { node: 0, text: 0, paper: 0, blended: 0, other: 0, total: 0, sample: null };
      const ground = rgb(colours.paper);
      // A pixel between the paper and one of the two colours: an antialiased edge.
      const between = (pixel, colour) => {
        const d = colour.map((v, k) => v - ground[k]);
        const length = d.reduce((sum, v) => sum + v * v, 0);
        const t = Math.max(0, Math.min(1, d.reduce((sum, v, k) => sum + v * (pixel[k] - ground[k]), 0) / length));
        return pixel.every((v, k) => Math.abs(v - (ground[k] + t * d[k])) <= 14);
      };
      for (const [key, count] of counts) {
        const pixel = key.split(',').map(Number);
        out.total += count;
        if (near(pixel, ground)) out.paper += count;
        else if (near(pixel, rgb(colours.text))) out.text += count;
        else if (near(pixel, rgb(colours.node))) out.node += count;
        else if (between(pixel, rgb(colours.text)) || between(pixel, rgb(colours.node))) out.blended += count;
        else (out.other += count), (out.sample = key);
      }
      return out;
    };
    // The window's pixels may lag the canvas by a frame or two on a loaded machine.
    let seen;
    await waitFor(async () => (seen = await tally()).text > 50, LONG, 'colour 7 on the plane').catch((error) => {
      throw new Error(`${error.message}: ${JSON.stringify(seen)}`);
    });
    const { paper, total, other, sample } = seen;
    assert.ok(paper / total > 0.8, `paper ${paper} of ${total}`);
    // No third colour: every other pixel is the edge of a disc or line blending into the paper.
    assert.ok(other <= total * 0.001, `pixels of another colour: ${other} (${sample}) in ${JSON.stringify(seen)}`);
  });
});

/** 240 pages in a ring, each linking the next and the one six on: with the fixture a dense graph. */
function ring(folder) {
  mkdirSync(join(folder, 'ring'), { recursive: true });
  const name = (k) => `Ring${String(k % 240).padStart(3, '0')}`;
  for (let k = 0; k < 240; k++) writeFileSync(join(folder, 'ring', `${name(k)}.md`), `# ${name(k)}\n\n[${name(k + 1)}](${name(k + 1)}.md) [${name(k + 6)}](${name(k + 6)}.md)\n`);
}

describe('a dense link graph in high contrast', () => {
  let run;
  before(async () => {
    run = await start({ GTK_THEME: 'HighContrast' }, undefined, ring);
  });
  after(async () => {
    await run?.app.stop();
    run?.home.cleanup();
  });

  test('its first picture, painted over several tasks, is shown whole: as much ink as the view painted again', async () => {
    const b = run.app.browser;
    await b.execute(() => [...document.querySelectorAll('.sidebar .nav-label')].find((e) => e.textContent === 'Project graph').click());
    await openGraph(b);
    assert.equal((await graphState(b)).renderer, 'canvas2d');
    assert.ok((await graphState(b)).summary.startsWith('293 pages'), (await graphState(b)).summary);
    // The window's pixels may lag the canvas by a frame or two: the same reading twice.
    const steady = async () => {
      let last = -1;
      let ink = await planeInk(b);
      await waitFor(async () => {
        [last, ink] = [ink, await planeInk(b)];
        return ink > 0 && ink === last;
      }, LONG, 'the plane drawn');
      return ink;
    };
    const first = await steady();
    // Away and back: the same view, now painted in one task.
    await b.execute(() => document.querySelector('.graph-plane').focus());
    await b.keys('ArrowRight');
    await b.keys('ArrowLeft');
    const again = await steady();
    console.log(`ink first ${first} again ${again}`);
    assert.ok(Math.abs(first - again) <= 0.02 * again, `the first picture covers ${first} sampled pixels, the same view painted again ${again}`);
  });
});

describe('link graph with reduced motion', () => {
  let run;
  before(async () => {
    run = await start({}, 'gtk-enable-animations=false');
  });
  after(async () => {
    await run?.app.stop();
    run?.home.cleanup();
  });

  test('opens still, and "Animate graph" is off and disabled with its reason', async () => {
    const b = run.app.browser;
    const { clickText, texts } = viewHelpers(() => b);
    assert.equal(await b.execute(() => matchMedia('(prefers-reduced-motion: reduce)').matches), true);
    await clickText('.sidebar .nav-label', 'Project graph');
    await openGraph(b);
    assert.equal((await graphState(b)).motion, 'still');
    assert.equal((await graphState(b)).renderer, 'webgl2');
    // No spin button without motion.
    assert.equal(await b.execute(() => !!document.querySelector('.graph-foot [data-spin]')), false);
    await (await b.$('.graph-head button[aria-label="Graph settings"]')).click();
    await waitFor(async () => (await texts('.graph-settings label')).includes('Animate graph'), LONG, 'the settings');
    const animate = await b.execute(() => {
      const label = [...document.querySelectorAll('.graph-settings label')].find((l) => l.textContent === 'Animate graph');
      const box = label.querySelector('input');
      return { checked: box.checked, disabled: box.disabled };
    });
    assert.deepEqual(animate, { checked: false, disabled: true });
    assert.ok((await texts('.graph-settings .graph-note')).includes('Reduced motion is enabled on this device.'));
    // A zoom goes at once, without a flight.
    await b.keys('Escape');
    const before = await b.execute(() => document.querySelector('.view-scale').textContent);
    await (await b.$('button[aria-label="Zoom in"]')).click();
    await waitFor(async () => (await b.execute(() => document.querySelector('.view-scale').textContent)) !== before, LONG, 'the zoom');
    assert.equal((await graphState(b)).motion, 'still');
  });
});
