// Records and collections on a large project in the real testing program: 5,000 record pages in
// one collection (8 fields, every other page with CR LF line ends) and a plugin section of 2,000
// records. Each figure against a floor taken in the same run and web view:
// - the collection page opened to its first 48 rows painted, against `yaml`'s parse of the same
//   5,000 front matters (goal ≤ 1.5×);
// - a key typed into "Search records" to the next frame, p95 over a word typed three times,
//   against a plain input that filters and collator-sorts the same 5,000 titles and draws 48 rows
//   (goal ≤ 1.5×);
// - one record saved through its dialog: the pages parsed again as records (goal 1);
// - a 500-row CSV import from "Import" to the saved batch, against one `installDirectory` of
//   the same 500 texts (goal ≤ 2×).
// The plugin section's open to 48 rows is listed too.
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { result } from '../result.mjs';
import { installFilterFloor, removeFilterFloor, typeTimed } from '../floor.mjs';

const { startApp, tempHome, waitFor } = await import('../../e2e/lib/app.mjs');

const RECORDS = Number(process.env.BENCH_RECORDS ?? 5000);
const SECTION = 2000;
const ROWS = 500;
const ID = '3f2a8c1e-7a43-4a8e-9f0e-4a1a2f7f9c11';
const WARM_ID = '4a3b9d2f-7a43-4a8e-9f0e-4a1a2f7f9c11';
const QUERY = 'harbor';
const pause = (time) => new Promise((done) => setTimeout(done, time));
const pct = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(sorted.length * p))] ?? NaN;
};
const ms = (v) => `${v.toFixed(1)} ms`;

const FIELDS = [
  { id: 'pages', label: 'Pages', type: 'number' },
  { id: 'price', label: 'Price', type: 'number' },
  { id: 'state', label: 'State', type: 'select', options: [{ id: 'read', label: 'Read' }, { id: 'queued', label: 'Queued' }, { id: 'dropped', label: 'Dropped' }] },
  { id: 'added', label: 'Added', type: 'date' },
  { id: 'owned', label: 'Owned', type: 'check' },
  { id: 'link', label: 'Link', type: 'url' },
  { id: 'author', label: 'Author', type: 'text' },
  { id: 'shelf', label: 'Shelf', type: 'text' },
];
const definition = (id, name) =>
  `---\nquillfen-collection: ${JSON.stringify({ format: 1, id, section: { name, fields: FIELDS, views: [{ id: 'table', name: 'Table', type: 'table' }, { id: 'list', name: 'List', type: 'list' }] } })}\n---\n\n# ${name}\n`;
const WORDS = 'amber harbor quiet river stone winter garden lantern meadow copper'.split(' ');
const title = (k) => `${WORDS[k % 10]} ${WORDS[Math.floor(k / 10) % 10]} ${k}`;
function record(k) {
  const eol = k % 2 ? '\r\n' : '\n';
  const lines = [
    '---',
    `quillfen-section: "collection.${ID}/records"`,
    `title: ${JSON.stringify(title(k))}`,
    'archived: false',
    `pages: ${100 + (k % 900)}`,
    `price: ${(k % 50) + 0.25}`,
    `state: ${['read', 'queued', 'dropped'][k % 3]}`,
    `added: "2026-${String((k % 12) + 1).padStart(2, '0')}-${String((k % 28) + 1).padStart(2, '0')}"`,
    `owned: ${k % 2 === 0}`,
    `link: "https://example.com/books/${k}"`,
    `author: "Author ${k % 300}"`,
    `shelf: "Shelf ${k % 40}"`,
    '---',
    `# ${title(k)}`,
    '',
    `Notes on book ${k}.`,
    '',
  ];
  return lines.join(eol);
}
const transaction = (k) =>
  `---\nquillfen-section: quillfen.finances/transactions\ntitle: "Payment ${k}"\namount: ${(k % 700) + 10}\nkind: ${k % 4 ? 'expense' : 'income'}\ndate: "2026-${String((k % 12) + 1).padStart(2, '0')}-10"\n---\n# Payment ${k}\n`;
const csvRows = () => {
  const lines = ['Title,Pages,State,Author,Body'];
  for (let k = 0; k < ROWS; k++) lines.push(`Imported ${k},${200 + k},Queued,Writer ${k},"Imported notes, part ${k}"`);
  return `${lines.join('\r\n')}\r\n`;
};

/** From starting the page's open to the end of the first frame with `rows` rows in `selector`. */
function openTimed(app, path, selector, rows) {
  return app.browser.executeAsync(
    (p, s, n, done) => {
      const start = performance.now();
      void window.__quillfenTest.openTab(p);
      const look = () => {
        if (document.querySelectorAll(s).length >= n) setTimeout(() => done(performance.now() - start), 0);
        else requestAnimationFrame(look);
      };
      requestAnimationFrame(look);
    },
    path,
    selector,
    rows,
  );
}

const root = mkdtempSync(join(tmpdir(), 'quillfen-bench-records-'));
const project = join(root, 'project');
mkdirSync(join(project, 'Collections', 'Books'), { recursive: true });
mkdirSync(join(project, 'Collections', 'Warm'), { recursive: true });
mkdirSync(join(project, 'Plugins', 'quillfen.finances'), { recursive: true });
writeFileSync(join(project, 'Start.md'), '# Start\n');
writeFileSync(join(project, 'Collections', 'Books.md'), definition(ID, 'Books'));
// A small collection opened first, so the measured open does not load the view's code.
writeFileSync(join(project, 'Collections', 'Warm.md'), definition(WARM_ID, 'Warm'));
writeFileSync(join(project, 'Collections', 'Warm', 'one.md'), record(0).replace(ID, WARM_ID));
for (let k = 0; k < RECORDS; k++) writeFileSync(join(project, 'Collections', 'Books', `book ${k}.md`), record(k));
for (let k = 0; k < SECTION; k++) writeFileSync(join(project, 'Plugins', 'quillfen.finances', `payment ${k}.md`), transaction(k));
const csv = join(root, 'import.csv');
writeFileSync(csv, csvRows());
console.log(`project: ${RECORDS} records in one collection (${FIELDS.length} fields, half CR LF), ${SECTION} in a plugin section; CSV of ${ROWS} rows`);

const home = tempHome();
home.env.LANGUAGE = 'en';
let app;
let failed = false;
try {
  app = await startApp(home);
  await waitFor(() => app.browser.execute(() => typeof window.__quillfenTest === 'object'), 15000, 'the test hooks');
  writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([project]));
  await app.hook('openFolder');
  await waitFor(async () => !(await app.hook('state')).awaitingDisk, 120000, 'the first scan');
  await waitFor(async () => (await app.hook('indexStatus')).settled, 300000, 'the index');
  await app.browser.setTimeout({ script: 300000 });
  const rows = '.records-table tbody tr';

  // ---- the collection page to its first 48 rows ----
  await openTimed(app, 'Collections/Warm.md', rows, 1);
  await app.hook('openTab', 'Start.md');
  await pause(1500);
  const parsesBefore = await app.hook('recordParses');
  const open = await openTimed(app, 'Collections/Books.md', rows, 48);
  const parsed = (await app.hook('recordParses')) - parsesBefore;
  await pause(1500);
  const floor = await app.hook('frontMatterFloor', 'Collections/Books');
  console.log(`collection open to 48 rows: ${ms(open)} (${parsed} pages parsed); floor: yaml of ${floor.pages} front matters ${ms(floor.ms)}`);
  result({ measure: `collection of ${RECORDS.toLocaleString('en')} records: page open to 48 rows painted`, value: open, unit: 'ms', floor: floor.ms, goal: '≤ 1.5× floor', met: open <= 1.5 * floor.ms });

  // ---- "Search records": keydown to the next frame ----
  await app.browser.execute(() => document.querySelector('.records-search').focus());
  await app.browser.action('key').down('x').up('x').perform();
  await pause(800);
  await app.browser.action('key').down('\uE003').up('\uE003').perform();
  await pause(800);
  const typed = await typeTimed(app.browser, QUERY, 3);
  const titles = Array.from({ length: RECORDS }, (_, k) => title(k));
  await installFilterFloor(app.browser, titles, 48);
  await app.browser.action('key').down('x').up('x').perform();
  await pause(800);
  await app.browser.action('key').down('\uE003').up('\uE003').perform();
  await pause(800);
  const plain = await typeTimed(app.browser, QUERY, 3);
  await removeFilterFloor(app.browser);
  console.log(`search "${QUERY}" key by key, 3 times: records p50 ${ms(pct(typed, 0.5))}, p95 ${ms(pct(typed, 0.95))} (${typed.length} keys); plain input p50 ${ms(pct(plain, 0.5))}, p95 ${ms(pct(plain, 0.95))}`);
  result({ measure: `collection of ${RECORDS.toLocaleString('en')} records: search key to next frame, p95`, value: pct(typed, 0.95), unit: 'ms', floor: pct(plain, 0.95), goal: '≤ 1.5× floor', met: pct(typed, 0.95) <= 1.5 * pct(plain, 0.95) });
  await waitFor(() => app.browser.execute((s) => document.querySelectorAll(s).length === 48, rows), 30000, 'the rows again');

  // ---- one record saved: pages parsed again ----
  const first = await app.browser.execute(() => document.querySelector('.records-table tbody .record-open').textContent);
  const file = readdirSync(join(project, 'Collections', 'Books')).find((name) => readFileSync(join(project, 'Collections', 'Books', name), 'utf8').includes(`title: ${JSON.stringify(first)}`));
  await app.browser.execute(() => document.querySelector('.records-table tbody .record-open').click());
  await waitFor(() => app.browser.execute(() => document.querySelectorAll('dialog[open] .field input').length > 2), 30000, 'the record dialog');
  const before = await app.hook('recordParses');
  const inputs = await app.browser.$$('dialog[open] .field input');
  await inputs[1].setValue('4321');
  await app.browser.execute(() => [...document.querySelectorAll('dialog[open] .dialog-actions button')].find((b) => b.textContent === 'Save').click());
  await waitFor(() => readFileSync(join(project, 'Collections', 'Books', file), 'utf8').includes('pages: 4321'), 30000, 'the saved record');
  await waitFor(() => app.browser.execute(() => document.querySelector('dialog[open]') === null), 30000, 'the dialog closed');
  await pause(1500);
  const reparsed = (await app.hook('recordParses')) - before;
  console.log(`one record saved (${file}): ${reparsed} pages parsed again`);
  result({ measure: `collection of ${RECORDS.toLocaleString('en')} records: pages parsed again after one record saved`, value: reparsed, goal: '1', met: reparsed === 1 });

  // ---- CSV import of 500 rows ----
  await app.browser.execute(() => [...document.querySelectorAll('.records-toolbar button')].find((b) => b.textContent === 'Import CSV into collection').click());
  await (await app.browser.$('dialog[open] [data-testid="collection-csv"]')).setValue(csv);
  await waitFor(() => app.browser.execute((n) => document.querySelector('dialog[open]')?.textContent.includes(`To add: ${n}.`), ROWS), 60000, 'the import preview');
  await pause(1000);
  const imported = await app.browser.executeAsync((done) => {
    const button = [...document.querySelectorAll('dialog[open] .dialog-actions button')].find((b) => b.textContent === 'Import');
    const start = performance.now();
    button.click();
    const look = () => {
      const error = document.querySelector('dialog[open] .form-error')?.textContent;
      if (error) done({ error });
      else if (document.querySelector('dialog[open]') === null) done(performance.now() - start);
      else setTimeout(look, 5);
    };
    setTimeout(look, 5);
  });
  if (typeof imported !== 'number') throw new Error(`the import failed: ${imported.error}`);
  const written = readdirSync(join(project, 'Collections', 'Books')).filter((name) => name.startsWith('Imported ')).length;
  if (written !== ROWS) throw new Error(`the import wrote ${written} pages of ${ROWS}`);
  const texts = readdirSync(join(project, 'Collections', 'Books'))
    .filter((name) => name.startsWith('Imported '))
    .map((name) => ({ name, text: readFileSync(join(project, 'Collections', 'Books', name), 'utf8') }));
  const install = await app.hook('installFloor', 'Floor', texts);
  console.log(`CSV import of ${ROWS} rows to the saved batch: ${ms(imported)}; installDirectory of the same texts ${ms(install)}`);
  result({ measure: `CSV import of ${ROWS} rows into a collection of ${RECORDS.toLocaleString('en')}: Import to saved`, value: imported, unit: 'ms', floor: install, goal: '≤ 2× floor', met: imported <= 2 * install });

  // ---- the plugin section, installed and enabled as a user does ----
  await app.hook('openTab', 'Start.md');
  await app.browser.execute(() => [...document.querySelectorAll('.navigation-scroll .nav-row .nav-label')].find((el) => el.textContent === 'Plugins').click());
  await waitFor(() => app.browser.execute(() => !!document.querySelector('dialog[open] .plugin-item[data-plugin="quillfen.finances"] button')), 30000, 'the plugin manager');
  await app.browser.execute(() => document.querySelector('dialog[open] .plugin-item[data-plugin="quillfen.finances"] button').click());
  const press = (label, scope = 'dialog[open]') =>
    app.browser.execute(
      (text, where) => {
        const button = [...document.querySelectorAll(`${where} button`)].find((b) => b.textContent === text);
        button?.click();
        return !!button;
      },
      label,
      scope,
    );
  await waitFor(() => press('Install'), 30000, 'Install');
  await waitFor(() => press('Enable', 'dialog[open] .plugin-item[data-plugin="quillfen.finances"]'), 30000, 'Enable');
  await waitFor(() => app.browser.execute(() => [...document.querySelectorAll('.plugin-sections .nav-label')].some((el) => el.textContent === 'Transactions')), 30000, 'the sidebar entry');
  await waitFor(() => press('Close'), 30000, 'Close');
  const section = await app.browser.executeAsync((s, done) => {
    const entry = [...document.querySelectorAll('.plugin-sections .nav-label')].find((el) => el.textContent === 'Transactions');
    const start = performance.now();
    entry.click();
    const look = () => {
      if (document.querySelectorAll(s).length >= 48) setTimeout(() => done(performance.now() - start), 0);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  }, rows);
  console.log(`plugin section of ${SECTION} records: open to 48 rows ${ms(section)}`);
  result({ measure: `plugin section of ${SECTION.toLocaleString('en')} records: open to 48 rows painted`, value: section, unit: 'ms' });
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await app?.stop();
  home.cleanup();
  rmSync(root, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
