// The personal cards docked beside a board in the browser build, while another window of the same
// browser has the personal space open: that window holds the space's copy on this device, so the
// dock says why it cannot load and offers "Try again", which loads the cards once it is closed.
import assert from 'node:assert/strict';
import { fileURLToPath } from 'node:url';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { openSidebarBoard } from '../lib/boards.mjs';
import { createService, serveWeb, untilSynced, webYjs } from '../lib/service.mjs';
import { installAccounts } from '../lib/service/accounts.mjs';
import { install as inboxRoutes } from '../lib/service/inbox.mjs';
import { pressKeys } from '../lib/keys.mjs';
import { viewHelpers } from '../lib/views.mjs';

const LONG = 30000;
const BROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';
const WEB = fileURLToPath(new URL('../../web/dist', import.meta.url));
const DOCK = '.inbox-dock .inbox-board';

describe('the docked personal cards in the browser build', () => {
  let home, service, web, app, ann, personal, team;
  const h = () => viewHelpers(() => app.browser);

  before(async () => {
    home = tempHome();
    service = createService({ Y: await webYjs(), areas: [installAccounts, inboxRoutes] });
    web = await serveWeb(service, WEB);
    ann = service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    personal = service.createProject({ name: 'Ann’s space', owner: ann.id, personal: true });
    team = service.createProject({ name: 'Team', owner: ann.id });
    app = await startApp(home, { binary: BROWSER, url: `${web.origin}/` });
    await app.browser.execute(() => localStorage.setItem('qf:language', 'en'));
    await app.browser.refresh();
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
  });

  after(async () => {
    await app?.stop();
    await web?.close();
    home?.cleanup();
  });

  test('another window holding the personal space: the dock says so and "Try again" loads the cards once that window is closed', async () => {
    // This tab: the personal space, with a card captured in it.
    await app.hook('openCloud', personal.id);
    await untilSynced(app, 'the personal space');
    await h().clickText('.nav-item[data-order-key="inbox"] .nav-label', 'Inbox', LONG);
    const field = await app.browser.$('.inbox-view .inbox-board .inbox-capture input');
    await field.waitForExist({ timeout: LONG });
    await field.click();
    await pressKeys(app.browser, ...'Call the printer', 'Enter');
    await waitFor(() => [...personal.tasks.values()].some((task) => task.data.title === 'Call the printer'), LONG, 'the card on the service');
    const first = await app.browser.getWindowHandle();

    // A second window of the same browser: the team project's board with the personal cards docked.
    const { handle: second } = await app.browser.createWindow('window');
    await app.browser.switchToWindow(second);
    await app.browser.url(`${web.origin}/`);
    // Each page of the browser build signs in on its own.
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    await app.hook('openCloud', team.id);
    await untilSynced(app, 'the team project');
    await app.hook('createBoard', 'Roadmap');
    await openSidebarBoard(app.browser, 'Roadmap', LONG);
    await h().clickText('.board-toolbar .board-inbox-toggle span', 'Personal cards', LONG);
    await waitFor(async () => (await h().text(`${DOCK}.inbox-failed [role="alert"]`)) === 'Finish saving or syncing in the other tab, then try again.', LONG, 'the reason in the dock');
    await h().crop('.inbox-dock', 'inbox-dock-other-tab');


    await app.browser.switchToWindow(first);
    await app.browser.closeWindow();
    await app.browser.switchToWindow(second);
    await h().clickText(`${DOCK}.inbox-failed button`, 'Try again', LONG);
    await waitFor(async () => JSON.stringify(await h().texts(`${DOCK} .inbox-row-title`)) === JSON.stringify(['Call the printer']), LONG, 'the personal cards in the dock');
    assert.equal((await app.hook('syncState')).project, team.id, 'the open project stays');
  });
});
