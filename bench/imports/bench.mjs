// The Notion import at its caps: 1,000 pages and 1,999 images (3,000 entries with the archive) in an export made by the zip
// tool. A first program makes the previews below once in the benchmark's home, and its figures
// are reported beside: the software GL driver compiles the shaders of what a preview draws the
// first time (its painting threads stall the frames for up to a second) and keeps them on disk,
// so the measured program starts as a user's next session does. Measured in the real testing
// program, each against a floor taken in the same run:
// - Preview to the review against `unzip -q` of the same archive (goal ≤ 4×);
// - Import to the commit done against unzip plus an fsync of every extracted file and folder
//   (goal ≤ 4×);
// - the p95 gap between frames while the export is read and planned (goal ≤ 34 ms);
// - growth of the web process's peak memory from Preview to the review, the peak reset first
//   through clear_refs (goal ≤ 400 MiB);
// - 64 MiB of entries whose data inflates past their declared sizes: refused within 1 s, peak
//   growth ≤ 32 MiB.
import { execFileSync } from 'node:child_process';
import { closeSync, fsyncSync, mkdirSync, mkdtempSync, openSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { deflateSync } from '../../web/node_modules/fflate/esm/index.mjs';
import { statusMiB, webProcess } from '../process.mjs';
import { result } from '../result.mjs';
import { cacheSettled, cacheText, shaderCache } from '../shaders.mjs';

const { openFolderInEnglish, startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const PAGES = 1000;
// 3,000 entries in all, the selected archive included: the last page has one image, not two.
const IMAGES = 1999;
const hex = (n) => n.toString(16).padStart(32, '0');
const PNG = Buffer.from('89504e470d0a1a0a0000000d4948445200000001000000010806000000' + '1f15c4890000000d49444154789c6360000002000154a24f5d0000000049454e44ae426082', 'hex');
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const ms = (v) => `${v.toFixed(0)} ms`;

/** A Notion-shaped tree: ten sections of a hundred pages, each page with two images and links. */
function makeExport(root) {
  for (let p = 0; p < PAGES; p++) {
    const section = `Section ${p % 10} ${hex(900 + (p % 10))}`;
    const name = `Page ${p} ${hex(p)}`;
    mkdirSync(join(root, section, name), { recursive: true });
    const next = `Page%20${(p + 1) % PAGES}%20${hex((p + 1) % PAGES)}.md`;
    const body = [`# Page ${p}`, '', `Notes of page ${p}. `.repeat(40), '', `[Next](../Section%20${((p + 1) % PAGES) % 10}%20${hex(900 + (((p + 1) % PAGES) % 10))}/${next})`, ''];
    for (let i = 0; i < (p === PAGES - 1 ? 1 : 2); i++) {
      writeFileSync(join(root, section, name, `image ${i}.png`), PNG);
      body.push(`![image](Page%20${p}%20${hex(p)}/image%20${i}.png)`, '');
    }
    writeFileSync(join(root, section, `${name}.md`), body.join('\n'));
  }
}

function fsyncTree(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) fsyncTree(path);
    else {
      const fd = openSync(path, 'r');
      fsyncSync(fd);
      closeSync(fd);
    }
  }
  const fd = openSync(dir, 'r');
  fsyncSync(fd);
  closeSync(fd);
}

/**
 * Entries that each declare 60 KiB but inflate to 110 MiB, as many as the expanded budget
 * leaves beside the archive's own bytes (96 − 64 MiB): about 60 MiB of lies in one archive.
 */
function lyingZip() {
  const data = deflateSync(new Uint8Array(110 * 1048576));
  const count = Math.min(Math.floor((32 * 1048576) / 61440) - 1, Math.floor((64 * 1048576 - 1048576) / (data.length + 100)));
  const parts = [];
  const central = [];
  let offset = 0;
  const u16 = (v) => Buffer.from([v & 0xff, (v >>> 8) & 0xff]);
  const u32 = (v) => Buffer.from([v & 0xff, (v >>> 8) & 0xff, (v >>> 16) & 0xff, (v >>> 24) & 0xff]);
  for (let k = 0; k < count; k++) {
    const name = Buffer.from(`page ${k}.md`);
    const head = Buffer.concat([u32(0x04034b50), u16(20), u16(0x800), u16(8), u32(0), u32(0), u32(data.length), u32(61440), u16(name.length), u16(0), name]);
    central.push(Buffer.concat([u32(0x02014b50), u16(0x031e), u16(20), u16(0x800), u16(8), u32(0), u32(0), u32(data.length), u32(61440), u16(name.length), u16(0), u16(0), u16(0), u16(0), u32(0), u32(offset), name]));
    parts.push(head, data);
    offset += head.length + data.length;
  }
  const cd = Buffer.concat(central);
  const end = Buffer.concat([u32(0x06054b50), u32(0), u16(count), u16(count), u32(cd.length), u32(offset), u16(0)]);
  return Buffer.concat([...parts, cd, end]);
}

const peak = (pid) => statusMiB(pid, 'VmHWM');
const rss = (pid) => statusMiB(pid, 'VmRSS');
function resetPeak(pid) {
  // Writing 5 resets the peak resident size to the current one.
  writeFileSync(`/proc/${pid}/clear_refs`, '5');
}

const work = mkdtempSync(join(tmpdir(), 'qf-bench-imports-'));
const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
try {
  const tree = join(work, 'export');
  makeExport(tree);
  const archive = join(work, 'export.zip');
  // -D: no folder entries, which would count against the 3,000 entries.
  execFileSync('zip', ['-q', '-r', '-D', archive, '.'], { cwd: tree });
  const lying = join(work, 'lying.zip');
  writeFileSync(lying, lyingZip());
  console.log(`export: ${PAGES} pages, ${IMAGES} images, ${(statSync(archive).size / 1048576).toFixed(1)} MiB; lying archive ${(statSync(lying).size / 1048576).toFixed(1)} MiB`);

  // Floors: unzip, then unzip plus an fsync of everything it wrote.
  const floors = [];
  for (let run = 0; run < 3; run++) {
    const out = join(work, `unzip-${run}`);
    const t0 = performance.now();
    execFileSync('unzip', ['-q', archive, '-d', out]);
    const t1 = performance.now();
    fsyncTree(out);
    const t2 = performance.now();
    floors.push({ unzip: t1 - t0, synced: t2 - t0 });
    rmSync(out, { recursive: true, force: true });
  }
  const unzipFloor = Math.min(...floors.map((f) => f.unzip));
  const syncFloor = Math.min(...floors.map((f) => f.synced));

  const project = join(home.root, 'Project');
  mkdirSync(project, { recursive: true });
  writeFileSync(join(project, 'Welcome.md'), '# Welcome\n');
  // A program of this home: the lying archive refused, then the export read to its review, each
  // from a new dialog; the review is left open.
  const previews = async (app) => {
    const dialogText = () => app.browser.execute(() => document.querySelector('dialog[open]')?.innerText ?? null);
    const openDialog = async () => {
      await app.browser.execute(() => document.activeElement?.blur());
      await app.browser.keys(['Control', 'k']);
      await (await app.browser.$('.search-input')).waitForExist({ timeout: 5000 });
      let action = app.browser.action('key');
      for (const ch of 'Import from Notion') action = action.down(ch).up(ch);
      await action.perform();
      await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.search-result[aria-selected="true"] .search-name')].some((e) => e.textContent === 'Import from Notion')), 5000, 'the command');
      await app.browser.keys('Enter');
      await waitFor(async () => (await dialogText())?.includes('In Notion, choose Export'), 8000, 'the dialog');
    };
    const clickText = async (text) => (await (await app.browser.$('dialog[open]')).$(`button=${text}`)).click();
    // The chain of frames is running before the press: each gap is from one frame to the next, the
    // one the press falls in included. (Measured from the chain's start instead, a first frame held
    // back by the painting was a gap left out, and a parse with one frame gave no figure at all.)
    const startFrames = () =>
      app.browser.executeAsync((started) => {
        const gaps = [];
        let last = null;
        window.__importFrames = { gaps, on: true };
        const tick = (now) => {
          if (last === null) started();
          else gaps.push(now - last);
          last = now;
          if (window.__importFrames.on) requestAnimationFrame(tick);
        };
        requestAnimationFrame(tick);
      });
    // Ends with the next frame, so that the gap the review came in is closed by a frame too.
    const stopFrames = () =>
      app.browser.executeAsync((done) =>
        requestAnimationFrame(() => {
          window.__importFrames.on = false;
          done(window.__importFrames.gaps);
        }),
      );

    const web = await webProcess(app);
    await openDialog();
    await (await app.browser.$('dialog[open] [data-testid="notion-files"]')).setValue(lying);
    await waitFor(async () => (await dialogText()).includes('Selected: 1'), 5000, 'the selection');
    resetPeak(web);
    const lyingBase = rss(web);
    const l0 = Date.now();
    await clickText('Preview');
    await waitFor(() => app.browser.execute(() => !!document.querySelector('dialog[open] .form-error')), 30000, 'the refusal');
    const refusal = await app.browser.execute(() => document.querySelector('dialog[open] .form-error').textContent);
    if (!refusal.startsWith('Damaged ZIP')) throw new Error(`the lying archive was refused as: ${refusal}`);
    const lyingMs = Date.now() - l0;
    const lyingGrowth = peak(web) - lyingBase;
    await app.browser.keys('Escape');
    await waitFor(async () => (await dialogText()) === null, 5000, 'the dialog to close');

    await openDialog();
    await (await app.browser.$('dialog[open] [data-testid="notion-files"]')).setValue(archive);
    await waitFor(async () => (await dialogText()).includes('Selected: 1'), 5000, 'the selection');
    await startFrames();
    resetPeak(web);
    const base = rss(web);
    const p0 = Date.now();
    await clickText('Preview');
    await waitFor(async () => (await dialogText())?.includes(`Pages: ${PAGES}`), 120000, 'the review').catch(async (e) => {
      throw new Error(`${e.message}: ${await dialogText()}`);
    });
    const previewMs = Date.now() - p0;
    const gaps = await stopFrames();
    const growth = peak(web) - base;
    return { lyingMs, lyingGrowth, previewMs, gaps, growth, dialogText, clickText };
  };
  const whenOpen = async (app) => {
    await (await app.browser.$('.workspace .sidebar')).waitForExist({ timeout: 20000 });
    await waitFor(async () => !(await app.hook('state')).awaitingDisk, 15000, 'the first scan');
  };

  // The first program of this home makes the same previews: the software GL driver compiles the
  // shaders of what they draw and keeps them on disk, so the measured program starts as a user's
  // next session does. Its figures are reported beside the measured ones.
  app = await startApp(home);
  await openFolderInEnglish(app, home, project);
  await whenOpen(app);
  const shadersBefore = shaderCache(home);
  const first = await previews(app);
  await app.browser.keys('Escape');
  await waitFor(async () => (await first.dialogText()) === null, 5000, 'the review to close');
  const shadersAfter = await cacheSettled(home);
  await app.stop();
  app = null;
  // What the ended program left running winds down first.
  await new Promise((r) => setTimeout(r, 3000));

  app = await startApp(home);
  await whenOpen(app);
  const { lyingMs, lyingGrowth, previewMs, gaps, growth, dialogText, clickText } = await previews(app);
  await (await app.browser.$('dialog[open] [data-testid="notion-confirm"]')).click();
  const clickAt = await app.browser.execute(() => performance.now());
  const i0 = Date.now();
  await clickText('Import');
  await waitFor(async () => (await dialogText()) === null, 300000, 'the import');
  const importMs = Date.now() - i0;
  // The import's own marks in the order it makes them (marks made in the same millisecond sort either way).
  const marks = await app.browser.execute((names) => names.map((name) => [name, performance.getEntriesByName(`quillfen-import-${name}`, 'mark').at(-1)?.startTime ?? NaN]), ['join', 'guard', 'docs', 'verify', 'install', 'done']);
  marks.unshift(['click', clickAt]);
  marks.push(['closed', await app.browser.execute(() => performance.now())]);
  const written = readdirSync(join(project, 'Notion'), { recursive: true }).filter((p) => /\.(md|png)$/.test(p)).length;
  if (written !== PAGES + IMAGES) throw new Error(`${written} files written, ${PAGES + IMAGES} expected`);

  result({ measure: `Notion import, ${PAGES} pages + ${IMAGES} images: Preview to review`, value: previewMs, unit: 'ms', floor: unzipFloor, goal: '≤ 4× unzip -q', met: previewMs <= 4 * unzipFloor });
  result({ measure: `Notion import, ${PAGES} pages + ${IMAGES} images: Import to commit done`, value: importMs, unit: 'ms', floor: syncFloor, goal: '≤ 4× unzip + fsync', met: importMs <= 4 * syncFloor });
  result({ measure: 'Notion import: frame gap while parsing, p95', value: pct(gaps, 0.95), unit: 'ms', goal: '≤ 34 ms', met: pct(gaps, 0.95) <= 34 });
  result({ measure: 'Notion import: web process peak growth, Preview to review', value: growth, unit: 'MiB', goal: '≤ 400 MiB', met: growth <= 400 });
  result({ measure: 'Notion import: 64 MiB of lying entries refused', value: lyingMs, unit: 'ms', goal: '≤ 1 s', met: lyingMs <= 1000 });
  result({ measure: 'Notion import: peak growth while refusing lying entries', value: lyingGrowth, unit: 'MiB', goal: '≤ 32 MiB', met: lyingGrowth <= 32 });
  // Each step is named by the mark that starts it; the last ends when the dialog closes.
  const steps = marks.slice(1).map(([, at], i) => `${marks[i][0]} ${ms(at - marks[i][1])}`);
  console.log(`Import: ${steps.join(', ')}`);
  console.log(`floors: unzip ${ms(unzipFloor)}, unzip + fsync ${ms(syncFloor)}; ${gaps.length} frames while parsing`);
  console.log(
    `the first program of this home: Preview to review ${ms(first.previewMs)}, frame gap while parsing p95 ${ms(pct(first.gaps, 0.95))} (${first.gaps.length} frames), lying entries refused in ${ms(first.lyingMs)} with ${first.lyingGrowth.toFixed(1)} MiB of growth; the GL driver's shader cache ${cacheText(shadersBefore)} before, ${cacheText(shadersAfter)} after`,
  );
  result({ measure: 'Notion import, the first previews of a fresh home (the GL driver compiling its shaders): frame gap while parsing, p95', value: pct(first.gaps, 0.95), unit: 'ms' });
  result({ measure: 'Notion import, the first previews of a fresh home: peak growth while refusing lying entries', value: first.lyingGrowth, unit: 'MiB' });
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(work, { recursive: true, force: true });
}
