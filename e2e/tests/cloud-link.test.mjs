// A folder project linked to the cloud in the real program against the stand-in: "Sync with
// cloud" asked for while signed out resumes after signing in, the review's long lists are
// searched, the created project holds the files byte for byte; the cloud's edit, move and
// removal reach the files on disk; a cloud project downloads into an empty folder; the project
// switcher deletes and leaves cloud projects by their typed names.
import { existsSync, mkdirSync, readFileSync, renameSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { randomUUID } from 'node:crypto';
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { openFolderInEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { fill, headingSays, press } from '../lib/forms.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { installLinks } from '../lib/service/links.mjs';
import { startCloud, webYjs } from '../lib/service.mjs';

const PASSWORD = 'a long pass phrase';
const DIALOG = '//dialog[@open and contains(@class, "sync-dialog")]';
const A_TEXT = '\uFEFF# A\r\n\r\nfirst\r\n';

describe('folders linked to the cloud', () => {
  let home, cloud, app, service, olive, folder, Y, project;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home, { areas: [installAccounts, installLinks] });
    service = cloud.service;
    Y = await webYjs();
    olive = service.addUser({ email: 'olive@example.com', password: PASSWORD, name: 'Olive', username: 'olive' });
    folder = join(home.root, 'Notes');
    const files = { 'docs/a.md': A_TEXT, 'docs/b.md': '# B\n\nsecond\n', 'private.md': '# Mine\n' };
    for (let n = 1; n <= 44; n++) files[`many/Note ${n}.md`] = `# Note ${n}\n`;
    for (const [path, text] of Object.entries(files)) {
      mkdirSync(join(folder, path, '..'), { recursive: true });
      writeFileSync(join(folder, path), text);
    }
    app = await startApp(home);
    await openFolderInEnglish(app, home, folder);
    await waitFor(() => app.browser.execute(() => !!document.querySelector('button.share')), 30000, 'the project window');
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const b = () => app.browser;
  const disk = (root, path) => readFileSync(join(root, path), 'utf8');
  const choice = (label) => b().$(`${DIALOG}//label[contains(@class, "choice")][.//span[normalize-space()=${JSON.stringify(label)}]]//input`);
  const dialogShows = (text) =>
    waitFor(() => b().execute((t) => [...document.querySelectorAll('dialog[open].sync-dialog *')].some((e) => e.children.length === 0 && e.textContent.trim() === t), text), 30000, `“${text}” in the dialog`);

  test('“Sync with cloud” asked for signed out resumes after signing in and sends the reviewed folders', async () => {
    await press(b(), 'Share');
    await dialogShows('Sign in to sync this project with the cloud.');
    await fill(b(), 'Username or email', 'olive@example.com');
    await fill(b(), 'Password', PASSWORD);
    await press(b(), 'Sign in', '//form[contains(@class, "sign-in-form")]');
    // Signing in opens the folder again under the account; the window offers the request again.
    await headingSays(b(), 'Which folders should sync?');
    await press(b(), 'Review selection', DIALOG);
    await waitFor(async () => (await b().$(`${DIALOG}//input[@name="cloud-name"]`)).isExisting(), 30000, 'the review');
    assert.equal(await (await b().$(`${DIALOG}//input[@name="cloud-name"]`)).getValue(), 'Notes');
    await waitFor(() => b().execute(() => document.querySelector('dialog[open].sync-dialog [data-included]')?.textContent.startsWith('Included in sync: 47 pages, ')), 30000, 'the page count');

    // The files list holds more than 40: it is searched and stepped through.
    const search = await b().$(`${DIALOG}//input[@aria-label="Search: Files"]`);
    await dialogShows('1–40 / 47');
    await press(b(), 'Next results', DIALOG);
    await dialogShows('41–47 / 47');
    await search.setValue('docs/');
    await dialogShows('1–2 / 2');
    await shootElement(b(), 'dialog[open].sync-dialog', 'sync-with-cloud', { settle: true });

    // Unreviewed, nothing is sent.
    await press(b(), 'Turn on sync', DIALOG);
    await waitFor(() => b().execute(() => document.querySelector('dialog[open].sync-dialog [role=alert]')?.textContent.includes('matching access')), 30000, 'the refusal');
    assert.equal([...service.projects.values()].length, 0);

    await (await choice('I reviewed the contents and their audience')).click();
    await press(b(), 'Turn on sync', DIALOG);
    project = await waitFor(() => [...service.projects.values()].find((p) => p.name === 'Notes'), 30000, 'the cloud project');
    await waitFor(() => service.pageText(project.id, 'many/Note 44.md') !== null && service.pageText(project.id, 'docs/a.md') !== null, 30000, 'the pages in the cloud');
    assert.equal(service.pageText(project.id, 'docs/a.md'), disk(folder, 'docs/a.md'));
    assert.equal(service.pageText(project.id, 'docs/a.md'), A_TEXT);
    assert.equal(service.pageText(project.id, 'docs/b.md'), '# B\n\nsecond\n');
    await waitFor(async () => (await app.hook('syncState')).state === 'synced', 30000, 'synced');
    assert.equal([...service.projects.values()].length, 1);
    // The folder tells the service how it stands, for the project's other devices.
    await waitFor(() => [...project.folderLinks.values()].some((link) => link.status === 'synced' && link.user === olive.id), 30000, 'the folder’s status at the service');
  });

  /** Writes an edit into a page as another client would. */
  function remoteEdit(pageId, edit, path) {
    const held = project.pages.get(pageId).doc;
    const copy = new Y.Doc();
    Y.applyUpdate(copy, Y.encodeStateAsUpdate(held));
    const before = Y.encodeStateVector(copy);
    edit?.(copy.getText('markdown'));
    service.applyPageUpdate(project.id, pageId, Y.encodeStateAsUpdate(copy, before), path ? { path } : {});
  }

  const pageAt = (path) => [...project.pages.values()].find((p) => !p.deleted && p.path === path);

  test('the cloud’s edit, move and removal reach the files', async () => {
    const a = pageAt('docs/a.md');
    remoteEdit(a.id, (text) => text.insert(text.toString().indexOf('first'), 'remote '));
    await app.hook('syncNow');
    await waitFor(() => disk(folder, 'docs/a.md') === '\uFEFF# A\r\n\r\nremote first\r\n', 30000, 'the edit on disk');

    remoteEdit(a.id, null, 'docs/moved.md');
    await app.hook('syncNow');
    await waitFor(() => existsSync(join(folder, 'docs/moved.md')) && !existsSync(join(folder, 'docs/a.md')), 30000, 'the move on disk');
    assert.equal(disk(folder, 'docs/moved.md'), '\uFEFF# A\r\n\r\nremote first\r\n');

    const bPage = pageAt('docs/b.md');
    bPage.deleted = true;
    bPage.version = ++project.version;
    for (const listen of service.changeListeners) listen(project, project.version);
    await app.hook('syncNow');
    await waitFor(() => b().execute(() => document.body.textContent.includes('The page was removed from the cloud. The file remains on disk.')), 30000, 'the removal message');
    assert.equal(disk(folder, 'docs/b.md'), '# B\n\nsecond\n');
  });

  test('a shared page returning where its kept copy was changed: “Keep both pages?” moves the copy aside', async () => {
    // An unchanged copy would simply become the cloud page again; this one was edited here.
    writeFileSync(join(folder, 'docs/b.md'), '# B\n\nsecond, kept here\n');
    const bPage = [...project.pages.values()].find((p) => p.path === 'docs/b.md');
    bPage.deleted = false;
    bPage.version = ++project.version;
    for (const listen of service.changeListeners) listen(project, project.version);
    await app.hook('syncNow').catch(() => {});
    // The alert bar redraws while the pull settles: the click is tried again until the dialog shows.
    await waitFor(async () => {
      if (await b().execute(() => [...document.querySelectorAll('dialog[open] h1, dialog[open] h2, dialog[open] h3')].some((e) => e.textContent.trim() === 'Keep both pages?'))) return true;
      // A click that came while the pull still ran opens the project status, which offers the same.
      // Only the status's button: the dialog itself, drawn since the look above, submits with its own.
      const fromStatus = await b().$('//dialog[@open and contains(@class, "project-status")]//button[normalize-space()="Keep both"]');
      const resolve = (await fromStatus.isExisting()) ? fromStatus : await b().$('//button[normalize-space()="Resolve"]');
      if (await resolve.isExisting()) await resolve.click().catch(() => {});
      return false;
    }, 30000, 'the “Keep both pages?” dialog');
    // The heading can show a frame before the dialog's fields are drawn.
    const path = await waitFor(async () => {
      const input = await b().$('//dialog[@open]//label[.//span[normalize-space()="Private copy path"]]//input');
      return (await input.isExisting()) ? input : null;
    }, 30000, 'the private copy path');
    assert.equal(await path.getValue(), 'docs/b 2.md');
    await shootElement(b(), 'dialog[open]', 'keep-both-pages', { settle: true });
    await press(b(), 'Keep both', '//dialog[@open]');
    await waitFor(() => existsSync(join(folder, 'docs/b 2.md')), 30000, 'the private copy moved');
    await app.hook('syncNow');
    await waitFor(() => existsSync(join(folder, 'docs/b.md')) && disk(folder, 'docs/b.md') === '# B\n\nsecond\n', 30000, 'the shared page back at its path');
    assert.equal(disk(folder, 'docs/b 2.md'), '# B\n\nsecond, kept here\n');
    await waitFor(async () => (await app.hook('syncState')).state === 'synced', 30000, 'synced again');
  });

  test('a shared page’s file replaced by another: “On disk” goes to the cloud only once sharing it is ticked', async () => {
    const path = 'many/Note 7.md';
    const id = pageAt(path).id;
    const replaced = '# Note 7\r\n\r\nreplaced on disk\r\n';
    const other = join(home.root, 'replacement.md');
    writeFileSync(other, replaced);
    renameSync(other, join(folder, path));
    await waitFor(async () => (await app.hook('state')).conflicts.includes(id), 30000, 'the page in conflict');
    const dialog = '//dialog[@open and @aria-label="Two versions found"]';
    await waitFor(async () => {
      if (await (await b().$(`${dialog}//*[contains(@class, "conflict-path")]`)).isExisting()) return true;
      const resolve = await b().$('//*[contains(@class, "workspace-alert")]//button[normalize-space()="Resolve"]');
      if (await resolve.isExisting()) await resolve.click().catch(() => {});
      return false;
    }, 30000, 'the “Two versions found” dialog');
    await (await b().$(`${dialog}//label[normalize-space()="On disk"]`)).click();
    // WebDriver reads no text in the top layer: the page is asked.
    const submit = () =>
      b().execute(() => {
        const button = document.querySelector('dialog[open][aria-label="Two versions found"] button[type="submit"]');
        return [button.textContent.trim(), button.disabled];
      });
    assert.deepEqual(await submit(), ['Confirm sync', true]);
    await (await b().$(`${dialog}//label[normalize-space()="Share this text and future edits with project members"]`)).click();
    assert.deepEqual(await submit(), ['Confirm sync', false]);
    await shootElement(b(), 'dialog[open]', 'private-replacement', { settle: true });
    await (await b().$(`${dialog}//button[@type="submit"]`)).click();
    await waitFor(() => service.pageText(project.id, path) === replaced, 30000, 'the file’s text in the cloud');
    await waitFor(async () => {
      const state = await app.hook('syncState');
      return state.state === 'synced' && !(await app.hook('state')).conflicts.includes(id);
    }, 30000, 'settled and synced');
    assert.equal(disk(folder, path), replaced);
  });

  test('disconnecting on this device keeps the files and stops the sync', async () => {
    const links = () => service.projects.get(project.id).folderLinks.size;
    assert.equal(links(), 1);
    // The service cannot be told at once, nor on the refresh that follows: the unlink waits on this
    // device and goes on a later refresh.
    const refused = service.fault('DELETE', '/projects/:project/folder-links/:link', { status: 503, error: 'unavailable', times: 2 });
    await app.hook('showPopup', { type: 'status' });
    await press(b(), 'Disconnect on this device');
    await waitFor(async () => (await app.hook('syncState'))?.project == null, 30000, 'the link ended');
    await waitFor(() => refused.hits === 2, 30000, 'the unlink tried twice');
    assert.equal(links(), 1);
    await waitFor(async () => {
      await app.hook('refresh');
      return links() === 0;
    }, 30000, 'the unlink sent again');
    assert.equal(disk(folder, 'docs/moved.md'), '\uFEFF# A\r\n\r\nremote first\r\n');
    // The cloud project itself stays for its other members.
    assert.ok(service.projects.get(project.id));
    // The window goes on as a local project's, which offers linking again.
    await waitFor(() => b().execute(() => !!document.querySelector('button.share') && !document.body.textContent.includes('couldn’t be shown')), 30000, 'the project window as a local project');
  });

  test('a cloud project downloads into an empty folder through “Link to a folder”', async () => {
    const recipes = service.createProject({ name: 'Recipes', owner: olive.id });
    const source = pageAt('docs/moved.md');
    service.applyPageUpdate(recipes.id, randomUUID(), Y.encodeStateAsUpdate(source.doc), { path: 'Soup.md' });
    const empty = join(home.root, 'Kitchen');
    mkdirSync(empty);
    await app.hook('showPopup', { type: 'projects' });
    const more = await waitFor(async () => {
      const found = await b().$('button[aria-label="More · Recipes"]');
      if (await found.isExisting()) return found;
      // The list comes from the service: read it again until the new project is in it.
      await app.hook('refresh');
      return null;
    }, 30000, 'Recipes in the list');
    await more.click();
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([empty]));
    await press(b(), 'Link to a folder');
    await waitFor(() => existsSync(join(empty, 'Soup.md')), 30000, 'the downloaded page');
    assert.equal(disk(empty, 'Soup.md'), '\uFEFF# A\r\n\r\nremote first\r\n');
  });
  test('in the project switcher a cloud project is deleted by its exact name and another one left', async () => {
    const old = service.createProject({ name: 'Old notes', owner: olive.id });
    const pia = service.addUser({ email: 'pia@example.com', password: PASSWORD, name: 'Pia', username: 'pia' });
    const team = service.createProject({ name: 'Team plans', owner: pia.id });
    team.members.set(olive.id, { role: 3 });
    await app.hook('showPopup', { type: 'projects' });
    const menuOf = async (name) => {
      const more = await waitFor(async () => {
        const found = await b().$(`button[aria-label="More · ${name}"]`);
        if (await found.isExisting()) return found;
        await app.hook('refresh');
        return null;
      }, 30000, `${name} in the switcher`);
      await more.click();
    };
    // The typed-name prompt opens over the switcher, inside its dialog.
    const PROMPT = '//dialog[@open]//dialog[@open]';
    await menuOf('Old notes');
    await press(b(), 'Delete project');
    await fill(b(), 'Project name', 'Old', PROMPT);
    await press(b(), 'Delete project', PROMPT);
    await waitFor(() => b().execute(() => [...document.querySelectorAll('dialog[open] dialog[open] [role=alert]')].some((e) => e.textContent.includes('Enter a valid name.'))), 30000, 'the refusal in the prompt');
    assert.ok(service.projects.get(old.id));
    await fill(b(), 'Project name', 'Old notes', PROMPT);
    await press(b(), 'Delete project', PROMPT);
    await waitFor(() => !service.projects.get(old.id), 30000, 'the project deleted');
    // The prompt is done; the switcher stays with the project gone from its list.
    await waitFor(() => b().execute(() => !document.querySelector('dialog[open] dialog[open]') && !!document.querySelector('dialog[open] .project-list') && !document.querySelector('button[aria-label="More · Old notes"]')), 30000, 'the switcher without the deleted project');

    await menuOf('Team plans');
    await press(b(), 'Leave project');
    await fill(b(), 'Project name', 'Team plans', PROMPT);
    await press(b(), 'Leave project', PROMPT);
    await waitFor(() => !team.members.has(olive.id), 30000, 'the membership ended');
    assert.ok(service.projects.get(team.id), 'the project stays for its owner');
    await waitFor(() => b().execute(() => !document.querySelector('dialog[open] dialog[open]') && !document.querySelector('button[aria-label="More · Team plans"]')), 30000, 'the switcher without the project left');

    // The switcher's "Create project" prompt submits too: a bad name is refused inside it.
    await press(b(), 'Create project');
    await fill(b(), 'Project name', 'a/b', PROMPT);
    await press(b(), 'Create', PROMPT);
    await waitFor(() => b().execute(() => document.querySelector('dialog[open] dialog[open] .form-error')?.textContent === 'Hidden names and paths outside the folder are blocked. Check the path.'), 30000, 'the refusal of a bad name');
    await press(b(), 'Cancel', PROMPT);
    await b().keys('Escape');
    await waitFor(() => b().execute(() => !document.querySelector('dialog[open]')), 30000, 'the switcher closed');
  });

  test('a cloud project is deleted from the start screen only by its exact name', async () => {
    const old = service.createProject({ name: 'Old plans', owner: olive.id });
    await app.hook('showPopup', { type: 'projects' });
    await press(b(), 'Close project');
    await waitFor(() => b().execute(() => !document.querySelector('button.share')), 30000, 'the start screen');
    await app.hook('refresh');
    const more = await waitFor(async () => {
      const found = await b().$('button[aria-label="More · Old plans"]');
      return (await found.isExisting()) ? found : null;
    }, 30000, 'the project in the list');
    await more.click();
    await press(b(), 'Delete project');
    await fill(b(), 'Project name', 'Old');
    await press(b(), 'Delete project', '//dialog[@open]');
    await waitFor(() => b().execute(() => [...document.querySelectorAll('[role=alert]')].some((e) => e.textContent.includes('Enter a valid name.'))), 30000, 'the refusal');
    assert.ok(service.projects.get(old.id));
    await fill(b(), 'Project name', 'Old plans');
    await press(b(), 'Delete project', '//dialog[@open]');
    await waitFor(() => !service.projects.get(old.id), 30000, 'the project deleted');
  });
});
