// The community catalog against the stand-in service: search and paging, a release whose
// manifest names another id refused, a release opened into the preview and installed, a newer
// release found by "Check catalog versions"; signed in,
// publishing sends the JSON shown, "My releases" lists it and "Withdraw" takes it off.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { startCloud } from '../lib/service.mjs';
import { addListing, installPlugins } from '../lib/service/plugins.mjs';
import { viewHelpers } from '../lib/views.mjs';

const manifest = (k) => ({
  id: `team.tool-${String(k).padStart(2, '0')}`,
  version: '1.0.0',
  name: `Tool ${String(k).padStart(2, '0')}`,
  description: 'A shared search',
  format: 1,
  commands: [{ id: 'find', name: 'Find', kind: 'search', query: `tool ${k}` }],
});

describe('plugin catalog', () => {
  let home;
  let cloud;
  let app;
  let ann;
  const { clickText, crop, text, texts } = viewHelpers(() => app.browser);
  const names = () => texts('dialog[open] .catalog-items .catalog-open strong');

  const openCatalog = async () => {
    await clickText('.navigation-scroll .nav-row .nav-label', 'Plugins');
    await clickText('dialog[open] .dialog-actions button', 'Community catalog');
    await waitFor(async () => (await names()).length > 0 || (await text('dialog[open] .field-hint')) !== null, 10000, 'the catalog');
  };

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installPlugins] });
    ann = cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1-long', name: 'Ann' });
    for (let k = 1; k <= 30; k++) addListing(cloud.service, { manifest: manifest(k), author: 'Bea' });
    // A release whose manifest names another plugin than its listing.
    addListing(cloud.service, { manifest: { ...manifest(99), id: 'team.zz-other' }, author: 'Eve' }).served = manifest(99);
    const folder = join(home.root, 'notes');
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, 'Start.md'), '# Start\n');
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(async () => (await app.browser.$$('.tree [role="treeitem"]')).length >= 1, 20000, 'the tree');
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  test('search, paging, a refused release, a release installed', async () => {
    await openCatalog();
    await waitFor(async () => (await names()).length === 24, 10000, 'the first page');
    assert.equal((await names())[0], 'Tool 01');
    assert.equal(await text('dialog[open] .catalog-items .records-subtitle'), 'team.tool-01 · 1.0.0 · Author: Bea');
    assert.ok((await texts('dialog[open] .dialog-actions .field-hint')).includes('Sign in to Quillfen to publish plugins.'));
    await crop('dialog[open]', 'plugin-catalog');
    await clickText('dialog[open] .catalog-paging button', 'Next');
    await waitFor(async () => (await names()).length === 7, 10000, 'the second page');
    await clickText('dialog[open] .catalog-paging button', 'Back');
    await waitFor(async () => (await names()).length === 24, 10000, 'the first page again');

    const input = await app.browser.$('dialog[open] .catalog-search input');
    await input.setValue('other');
    await clickText('dialog[open] .catalog-search button', 'Search');
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(['Tool 99']), 10000, 'the search');
    const search = cloud.service.log.filter((c) => c.path === '/plugins/search').at(-1);
    assert.deepEqual(search.body, { query: 'other', offset: 0 });
    await clickText('dialog[open] .catalog-open strong', 'Tool 99');
    await waitFor(async () => (await text('dialog[open] .form-error')) === 'Use JSON in format 1 or 2. Check fields, views, and template paths.', 10000, 'the refusal');

    await input.clearValue();
    await input.setValue('tool-07');
    await clickText('dialog[open] .catalog-search button', 'Search');
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(['Tool 07']), 10000, 'tool 07');
    await clickText('dialog[open] .catalog-open strong', 'Tool 07');
    await waitFor(async () => (await text('dialog[open] .plugin-untrusted'))?.includes('Author: Bea'), 10000, 'the preview');
    await clickText('dialog[open] .dialog-actions button', 'Install');
    await waitFor(async () => (await texts('dialog[open] .plugin-item[data-plugin="team.tool-07"] .records-subtitle')).includes('Disabled'), 10000, 'installed');
    await clickText('dialog[open] .dialog-actions button', 'Close');
  });

  test('"Check catalog versions": a newer release of an installed plugin previewed and installed disabled', async () => {
    addListing(cloud.service, { manifest: { ...manifest(7), version: '1.1.0', commands: [{ id: 'find', name: 'Find newer', kind: 'search', query: 'tool 7 newer' }] }, author: 'Bea' });
    await clickText('.navigation-scroll .nav-row .nav-label', 'Plugins');
    await clickText('dialog[open] .dialog-actions button', 'Check catalog versions');
    const row = 'dialog[open] .plugin-item[data-plugin="team.tool-07"]';
    await waitFor(async () => (await texts(`${row} select option`)).length === 2, 10000, 'the versions');
    assert.deepEqual(await texts(`${row} select option`), ['1.1.0', '1.0.0']);
    assert.equal(await text(`${row} .records-subtitle`), 'team.tool-07 · 1.0.0');
    assert.equal((await texts('dialog[open].catalog-versions .field-hint'))[0], 'Choose a release manifest');
    await clickText(`${row} button`, 'Preview');
    const hint = '“Tool 07”: 1.0.0 → 1.1.0. Check commands and templates. The replacement starts disabled.';
    await waitFor(async () => (await texts('dialog[open] .field-hint')).includes(hint), 10000, 'the replacement preview');
    assert.equal(JSON.parse(await text('dialog[open] .plugin-manifest')).version, '1.1.0');
    assert.ok((await text('dialog[open] .plugin-untrusted')).includes('Author: Bea'));
    await clickText('dialog[open] .dialog-actions button', 'Install');
    const installed = 'dialog[open] .plugin-item[data-plugin="team.tool-07"]';
    await waitFor(async () => (await texts(installed)).some((t) => t.includes('Find newer')), 10000, 'the new release installed');
    assert.ok((await texts(`${installed} .records-subtitle`)).includes('Disabled'));
    const asked = cloud.service.log.filter((c) => c.method === 'GET' && c.path.startsWith('/plugins/team.tool-07')).map((c) => c.path);
    assert.deepEqual(asked.slice(-2), ['/plugins/team.tool-07', '/plugins/team.tool-07/versions/1.1.0']);
    await clickText('dialog[open] .dialog-actions button', 'Close');
  });

  test('signed in: publish sends the JSON shown; My releases; withdraw', async () => {
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1-long' });
    const file = join(home.root, 'mine.json');
    const mine = { id: 'ann.recipes', version: '0.1.0', name: 'Recipes', description: 'Cooking', format: 1, commands: [{ id: 'find', name: 'Find', kind: 'search', query: 'tag:recipe' }] };
    writeFileSync(file, JSON.stringify(mine));
    await clickText('.navigation-scroll .nav-row .nav-label', 'Plugins');
    await (await app.browser.$('dialog[open] [data-testid="plugin-json"]')).setValue(file);
    await clickText('dialog[open] .dialog-actions button', 'Install');
    await clickText('dialog[open] .dialog-actions button', 'Community catalog');
    await clickText('dialog[open] .dialog-actions button', 'Publish plugin');
    await app.browser.$('dialog[open] .plugin-publish select, dialog[open].plugin-publish select').then((s) => s.selectByAttribute('value', 'ann.recipes'));
    const shown = await text('dialog[open] .plugin-manifest');
    await (await app.browser.$('dialog[open] .check input')).click();
    await clickText('dialog[open] .dialog-actions button', 'Publish plugin');
    await waitFor(() => cloud.service.plugins.has('ann.recipes'), 10000, 'published');
    const sent = cloud.service.log.filter((c) => c.method === 'POST' && c.path === '/plugins').at(-1);
    assert.deepEqual(sent.body, { manifest: JSON.parse(shown) });
    assert.equal(cloud.service.plugins.get('ann.recipes').owner, ann.id);
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(['Recipes']), 10000, 'My releases');
    assert.match(await text('dialog[open] .catalog-items .records-subtitle'), / · Published$/);
    await clickText('dialog[open] .catalog-items button', 'Withdraw');
    assert.equal(await text('dialog[open] p'), 'The plugin and all its releases will disappear from the catalog. Installed copies and pages will keep working.');
    await clickText('dialog[open] .dialog-actions button', 'Withdraw');
    await waitFor(async () => (await text('dialog[open] .catalog-items .records-subtitle'))?.endsWith(' · Withdrawn'), 10000, 'withdrawn');
    assert.equal(cloud.service.plugins.get('ann.recipes').listed, false);
  });
});
