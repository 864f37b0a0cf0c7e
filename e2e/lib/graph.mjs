// What the graph suites share: the project of a hub, a chain, unlinked pages, tags and an image
// link, and the state of the drawn graph as the page shows it.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { waitFor } from './app.mjs';
import { screenshot } from './png.mjs';

/** A 1×1 PNG. */
const PIXEL = Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8BQDwAEhQGAhKmMIQAAAABJRU5ErkJggg==', 'base64');

/** Hub.md linking Leaf01–Leaf20, Chain01 → … → Chain30, Lone1 and Lone2; #idea on Hub and Leaf01; an image on Leaf02. */
export function graphFixture(folder) {
  mkdirSync(join(folder, 'pics'), { recursive: true });
  const leaf = (k) => `Leaf${String(k).padStart(2, '0')}`;
  const chain = (k) => `Chain${String(k).padStart(2, '0')}`;
  const links = Array.from({ length: 20 }, (_, k) => `- [${leaf(k + 1)}](${leaf(k + 1)}.md)`).join('\n');
  writeFileSync(join(folder, 'Hub.md'), `# Hub\n\nThe centre #idea\n\n${links}\n`);
  for (let k = 1; k <= 20; k++) {
    const extra = k === 1 ? '\n\nAlso #idea here.\n' : k === 2 ? '\n\n![photo](pics/photo.png)\n' : '\n';
    writeFileSync(join(folder, `${leaf(k)}.md`), `# ${leaf(k)}\n${extra}`);
  }
  for (let k = 1; k <= 30; k++) writeFileSync(join(folder, `${chain(k)}.md`), `# ${chain(k)}\n\n${k < 30 ? `Next: [${chain(k + 1)}](${chain(k + 1)}.md)` : 'The end.'}\n`);
  writeFileSync(join(folder, 'Lone1.md'), '# Lone1\n\nNo links. `#notatag` in code.\n');
  writeFileSync(join(folder, 'Lone2.md'), '# Lone2\n\n```\n#include <stdio.h>\n```\n');
  writeFileSync(join(folder, 'pics', 'photo.png'), PIXEL);
}

/** The graph view as drawn: which canvas, its marks, and the labels shown. */
export function graphState(browser) {
  return browser.execute(() => {
    const host = document.querySelector('.graph-canvas-host');
    const canvas = host?.querySelector('canvas');
    return {
      canvases: host?.childElementCount ?? 0,
      renderer: canvas?.dataset.renderer ?? null,
      engine: canvas?.dataset.engine ?? null,
      drawn: canvas?.dataset.drawn ?? null,
      motion: document.querySelector('.graph-plane')?.dataset.motion ?? null,
      layout: document.querySelector('.graph-view')?.dataset.layout ?? null,
      labels: [...document.querySelectorAll('.graph-node')].map((n) => n.textContent),
      summary: document.querySelector('.graph-summary')?.textContent ?? null,
    };
  });
}

/** Waits for the graph to be drawn once the index settled. */
export async function openGraph(browser, timeout = 30000) {
  await waitFor(async () => {
    const state = await graphState(browser);
    return state.drawn === 'true' && state.summary !== null && !state.summary.startsWith('Indexing');
  }, timeout, 'the drawn graph').catch(async (error) => {
    throw new Error(`${error.message}: ${JSON.stringify(await graphState(browser))}`);
  });
}

/** The colours of the plane's pixels, as "r,g,b" → count. */
export async function histogram(browser) {
  const box = await browser.execute(() => {
    const r = document.querySelector('.graph-plane').getBoundingClientRect();
    return { x: r.left, y: r.top, width: r.width, height: r.height, ratio: window.devicePixelRatio };
  });
  const image = await screenshot(browser);
  const counts = new Map();
  const s = box.ratio;
  for (let y = Math.round(box.y * s) + 2; y < Math.round((box.y + box.height) * s) - 2; y += 2) {
    for (let x = Math.round(box.x * s) + 2; x < Math.round((box.x + box.width) * s) - 2; x += 2) {
      const key = image.pixel(x, y).join(',');
      counts.set(key, (counts.get(key) ?? 0) + 1);
    }
  }
  return counts;
}

/**
 * How many of the plane's sampled pixels are not its paper (the commonest colour), with the
 * labels hidden: the ink of the drawn discs and links alone.
 */
export async function planeInk(browser) {
  await browser.execute(() => document.querySelector('.graph-labels')?.style.setProperty('visibility', 'hidden'));
  try {
    const counts = [...(await histogram(browser)).values()];
    return counts.reduce((sum, count) => sum + count, 0) - Math.max(...counts);
  } finally {
    await browser.execute(() => document.querySelector('.graph-labels')?.style.removeProperty('visibility'));
  }
}
