// A cloud card's own sections in the real program, against the stand-in service: the discussion
// with a mention, resolving and reopening, the side column they stand in, watching, and the
// card's link on the clipboard.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

import { waitFor } from '../lib/app.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { install as cardRoutes } from '../lib/service/cards.mjs';
import { startTeam, stopTeam } from '../lib/team.mjs';
import { viewHelpers } from '../lib/views.mjs';
import { cropPng, screenshot } from '../lib/png.mjs';

const LONG = 30000;
const COST = '7b2f1d30-5e4f-4c8b-8d21-3f6a9b8c1d01';
const DIALOG = 'dialog.card-dialog[open]';
const clipboard = () => {
  try {
    return execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000, stdio: ['ignore', 'pipe', 'ignore'] });
  } catch {
    return '';
  }
};

describe('cloud card sections', () => {
  let team, home, cloud, ann, bob, app, project, ids, personal;

  before(async () => {
    team = await startTeam({ areas: [cardRoutes], personal: true });
    ({ home, cloud, app, project, ann, bob, personal } = team);
    ids = await app.hook('cloudCard', 'Plans', 'Launch');
    await waitFor(async () => (await app.hook('syncState')).state === 'synced' && team.held.tasks.has(ids.card), LONG, 'the card on the service');
    // The project window mounts a moment after the project opens.
    await waitFor(() => app.hook('inspectCard', ids.card, ids.board).then(() => true, () => false), LONG, 'the card opened');
    await (await app.browser.$(`${DIALOG} .card-discussion`)).waitForExist({ timeout: LONG });
  });

  after(() => stopTeam(team));

  test('a comment with a mention reaches the service; resolving hides it until "Show resolved"', async () => {
    const b = app.browser;
    const { text, clickText, crop } = viewHelpers(() => app.browser);
    assert.equal(await text(`${DIALOG} .card-discussion .card-empty`), 'No comments yet.');
    const field = await b.$(`${DIALOG} .card-comment-form textarea`);
    await field.click();
    await pressKeys(b, ...'Ready for review @bo');
    await clickText(`${DIALOG} .card-mentions button`, 'Bob Stone', LONG);
    await waitFor(async () => (await field.getValue()) === 'Ready for review @Bob Stone ', LONG, 'the name put in');
    await pressKeys(b, ...'thanks');
    await crop(`${DIALOG} .card-discussion`, 'card-discussion-typing');
    await pressChord(b, ['Control'], 'Enter');
    const held = cloud.service.projects.get(project);
    const sent = await waitFor(() => [...held.comments.values()].find((comment) => comment.task === ids.card), LONG, 'the comment on the service');
    assert.equal(sent.body, 'Ready for review @Bob Stone thanks');
    await waitFor(async () => (await text(`${DIALOG} .card-comment-body`)) === 'Ready for review @Bob Stone thanks', LONG, 'the comment listed');
    assert.equal(await field.getValue(), '');
    assert.equal(await text(`${DIALOG} .card-comment-author`), 'Ann');
    await crop(`${DIALOG} .card-discussion`, 'card-discussion');

    await clickText(`${DIALOG} .card-comment button`, 'Resolve discussion', LONG);
    await waitFor(async () => (await text(`${DIALOG} .card-discussion .card-empty`)) === 'No comments yet.', LONG, 'the resolved comment hidden');
    await waitFor(() => sent.resolved === true, LONG, 'resolved on the service');
    await (await b.$(`${DIALOG} .card-discussion .card-check input`)).click();
    await clickText(`${DIALOG} .card-comment button`, 'Reopen', LONG);
    await waitFor(() => sent.resolved === false, LONG, 'reopened on the service');
  });

  test('the discussion and the activity stand beside the card; "Comments and activity" hides and shows them', async () => {
    const b = app.browser;
    const { crop } = viewHelpers(() => app.browser);
    const field = `${DIALOG} .card-side .card-comment-form textarea`;
    const seen = () =>
      b.execute((d) => {
        const box = (s) => {
          const el = document.querySelector(`${d} ${s}`);
          if (!el || el.getClientRects().length === 0) return null;
          const r = el.getBoundingClientRect();
          return { left: Math.round(r.left), right: Math.round(r.right), top: Math.round(r.top), bottom: Math.round(r.bottom) };
        };
        const toggle = document.querySelector(`${d} .card-dialog-foot .card-side-toggle`);
        return {
          dialog: box(''),
          main: box('.card-main'),
          side: box('.card-side'),
          foot: box('.card-dialog-foot'),
          inSide: [...document.querySelectorAll(`${d} .card-side > *`)].map((el) => el.className),
          inMain: document.querySelectorAll(`${d} .card-main :is(.card-discussion, .card-activity)`).length,
          expanded: toggle?.getAttribute('aria-expanded'),
          focused: document.activeElement === toggle,
        };
      }, DIALOG);
    const before = await seen();
    assert.deepEqual([before.inSide, before.inMain, before.expanded], [['card-section card-discussion', 'card-row-actions'], 0, 'true']);
    assert.ok(before.side.left >= before.main.right && before.side.right <= before.dialog.right, JSON.stringify(before));
    assert.ok(before.main.right - before.main.left >= 600, `the content keeps its width: ${JSON.stringify(before)}`);
    assert.ok(before.foot.bottom <= before.dialog.bottom && before.foot.top >= before.main.bottom - 1, `the footer under both: ${JSON.stringify(before)}`);
    await crop(DIALOG, 'card-side-column');

    // A comment half typed outlasts the column hidden and shown; the keys reach the button.
    await (await b.$(field)).click();
    await pressKeys(b, ...'Half a thought');
    await (await b.$(`${DIALOG} .card-side-toggle`)).click();
    const hidden = await seen();
    assert.deepEqual([hidden.side, hidden.expanded, hidden.focused], [null, 'false', true]);
    assert.ok(hidden.main.right - hidden.main.left > before.main.right - before.main.left, 'the content takes the room');
    await crop(DIALOG, 'card-side-hidden');
    await pressKeys(b, 'Enter');
    const shown = await seen();
    assert.deepEqual([shown.expanded, shown.focused, shown.side !== null], ['true', true, true]);
    assert.equal(await b.execute((s) => document.querySelector(s).value, field), 'Half a thought');

    // At 700 px the column goes under the card's content, which keeps the dialog's width.
    const size = await b.getWindowSize();
    await b.setWindowSize(700, 820);
    try {
      await waitFor(async () => (await seen()).dialog.right <= 700, LONG, 'the dialog at 700 px');
      const narrow = await seen();
      // Only the scroll bar beside it takes from the content's width.
      assert.ok(narrow.main.right - narrow.main.left >= narrow.dialog.right - narrow.dialog.left - 16, `the content is not squeezed: ${JSON.stringify(narrow)}`);
      assert.ok(narrow.side === null || narrow.side.top >= narrow.main.bottom - 1, `the column under the content: ${JSON.stringify(narrow)}`);
      await crop(DIALOG, 'card-dialog-700');
      await b.execute((s) => document.querySelector(s).scrollIntoView({ block: 'start' }), `${DIALOG} .card-side`);
      await crop(`${DIALOG} .card-side`, 'card-side-column-700');
    } finally {
      await b.setWindowSize(size.width, size.height);
    }
    await (await b.$(field)).click();
    await pressChord(b, ['Control'], 'a');
    await pressKeys(b, 'Backspace');
  });

  test('watching toggles with its notice; "Copy link" puts the card’s address on the clipboard', async () => {
    const { text, clickText } = viewHelpers(() => app.browser);
    await clickText(`${DIALOG} .card-tools button`, 'Watch card', LONG);
    await waitFor(async () => (await text(`${DIALOG} .toast`))?.includes('Updates will appear in Inbox on this device'), LONG, 'the watch notice');
    await clickText(`${DIALOG} .card-tools button`, 'Stop watching', LONG);
    await clickText(`${DIALOG} .card-tools button`, 'Watch card', LONG);

    await clickText(`${DIALOG} .card-tools button`, 'Copy link', LONG);
    const origin = new URL(cloud.origin).origin;
    const wanted = `${origin}/app#project=${project}&card=${ids.card}&board=${ids.board}`;
    await waitFor(() => clipboard() === wanted, LONG, 'the link on the clipboard').catch(() => assert.equal(clipboard(), wanted));
    await waitFor(async () => (await text(`${DIALOG} .toast`))?.includes('Link copied'), LONG, 'the copy notice');
  });

  test('two same-named files from the device are uploaded, then attached in one change; cover, detach and attach from the project', async () => {
    const b = app.browser;
    const { texts, clickText, crop } = viewHelpers(() => app.browser);
    const held = cloud.service.projects.get(project);
    // The first is a real image, so its preview can be seen drawn.
    const one = cropPng(await screenshot(b), { x: 0, y: 0, width: 240, height: 120 });
    const two = Buffer.from('the second file, longer');
    for (const [dir, bytes] of [['a', one], ['b', two]]) {
      mkdirSync(join(home.root, dir), { recursive: true });
      writeFileSync(join(home.root, dir, 'shot.png'), bytes);
    }
    await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
    const picker = '.attach-dialog input[type=file]';
    await (await b.$(picker)).waitForExist({ timeout: LONG });
    // WebDriver picks files through the input itself; the button in front of it opens the system picker.
    await b.execute((s) => (document.querySelector(s).hidden = false), picker);
    for (const dir of ['a', 'b']) await (await b.$(picker)).setValue(join(home.root, dir, 'shot.png'));
    await waitFor(async () => (await texts('.attach-review .card-file-name')).length === 2, LONG, 'both files listed');
    assert.deepEqual(await texts('.attach-review .card-file-name'), ['Attachments/shot.webp', 'Attachments/shot 2.webp']);
    await b.execute((s) => (document.querySelector(s).hidden = true), picker);
    await crop('.attach-dialog', 'card-attach-dialog');
    await app.hook('hostCalls', true);
    await clickText('.attach-dialog .dialog-actions button', 'Upload and attach', LONG);
    const task = () => held.tasks.get(ids.card);
    await waitFor(() => task()?.data.attachments?.length === 2, LONG, 'both attached on the service');
    // The bodies went to the host as request bodies: all the calls' messages together are shorter
    // than the files, which inside them would have been base64 text a third longer.
    const api = (await app.hook('hostCalls', false)).find((call) => call.command === 'api');
    assert.ok(api && api.calls >= 2 && api.failed === 0, JSON.stringify(api));
    assert.ok(api.message + api.besideChars < one.length + two.length, `${JSON.stringify(api)}, files ${one.length + two.length} bytes`);
    // Both files became assets before the card named them, in one change.
    assert.equal(task().versions.attachments, 1);
    // The service's log: both uploads, then the one change that names them.
    const log = cloud.service.log;
    const uploads = task().data.attachments.map((id) => log.findIndex((entry) => entry.method === 'PUT' && entry.path.endsWith(`/assets/${id}`)));
    const changes = log.flatMap((entry, at) => (entry.method === 'POST' && entry.path.endsWith('/commands') && entry.body?.change?.id === ids.card && entry.body.change.patch?.attachments ? [at] : []));
    assert.ok(uploads.every((at) => at >= 0) && changes.length === 1 && changes[0] > Math.max(...uploads), JSON.stringify({ uploads, changes }));
    const assets = task().data.attachments.map((id) => held.assets.get(id));
    assert.deepEqual(assets.map((asset) => [asset.path, asset.bytes.toString('base64')]), [['Attachments/shot.webp', one.toString('base64')], ['Attachments/shot 2.webp', two.toString('base64')]]);
    await waitFor(async () => (await texts(`${DIALOG} .card-attachments .card-file-name`)).length === 2, LONG, 'both listed on the card');
    const sizes = await texts(`${DIALOG} .card-attachments .card-file-size`);
    assert.match(sizes[0], /^Cover · [\d.]+ (B|KiB)$/);
    assert.equal(sizes[1], `${two.length} B`);
    await b.execute((s) => document.querySelector(s).scrollIntoView({ block: 'center' }), `${DIALOG} .card-attachments`);
    await crop(`${DIALOG} .card-attachments`, 'card-attachments');

    const [first, second] = task().data.attachments;
    // The viewer shows the bytes downloaded from the service.
    await clickText(`${DIALOG} .card-file[data-file="${first}"] .card-file-open`, 'shot.webp', LONG);
    await waitFor(() => b.execute(() => document.querySelector('.file-viewer img')?.naturalWidth ?? 0), LONG, 'the image drawn').then((width) => assert.equal(width, 240));
    await crop('.file-viewer', 'card-file-viewer');
    await (await b.$('.file-viewer .dialog-close')).click();
    await waitFor(async () => !(await b.$('.file-viewer').isExisting()), LONG, 'the viewer closed');
    await clickText(`${DIALOG} .card-attachments button`, 'Make cover', LONG);
    await waitFor(() => task().data.attachments[0] === second, LONG, 'the second file first');
    await clickText(`${DIALOG} .card-file[data-file="${first}"] button`, 'Detach from card', LONG);
    await waitFor(() => task().data.attachments.length === 1, LONG, 'one detached');
    // The detached file stays in the project, offered again from it.
    assert.equal(held.assets.get(first).deleted, false);
    await clickText(`${DIALOG} .card-attachments button`, 'Attach', LONG);
    await clickText('.attach-dialog .card-file button', 'Attach', LONG);
    await waitFor(() => JSON.stringify(task().data.attachments) === JSON.stringify([second, first]), LONG, 'attached again from the project');
  });

  test('"Add me" makes the user the primary assignee; the picker adds a member and moves the star', async () => {
    const b = app.browser;
    const { text, clickText, crop } = viewHelpers(() => app.browser);
    const held = cloud.service.projects.get(project);
    const task = () => held.tasks.get(ids.card);
    assert.equal(await text(`${DIALOG} .card-members-primary`), 'Unassigned');
    await clickText(`${DIALOG} .card-members button`, 'Add me', LONG);
    await waitFor(() => task().data.assignee === ann.id, LONG, 'assigned on the service');
    await waitFor(async () => (await text(`${DIALOG} .card-members-primary`)) === 'Ann', LONG, 'the assignee shown');
    await clickText(`${DIALOG} .card-members button`, 'Members', LONG);
    const row = `.members-dialog .card-file[data-person="${bob.id}"]`;
    await (await b.$(`${row} input[type=checkbox]`)).waitForClickable({ timeout: LONG });
    await (await b.$(`${row} input[type=checkbox]`)).click();
    await (await b.$(`${row} button[aria-pressed]`)).click();
    await waitFor(async () => (await text('.members-dialog .card-row-actions span')) === 'Selected: 2', LONG, 'two selected');
    await crop('.members-dialog', 'card-members-picker');
    await clickText('.members-dialog .dialog-actions button', 'Save', LONG);
    await waitFor(() => task().data.assignee === bob.id && JSON.stringify(task().data.members) === JSON.stringify([ann.id]), LONG, 'Bob primary, Ann member on the service');
    await waitFor(async () => (await text(`${DIALOG} .card-members-primary`)) === 'Bob Stone +1', LONG, 'the people shown');
    assert.equal(await text(`${DIALOG} .card-members .avatar`), 'BS');
    await crop(`${DIALOG} .card-main`, 'card-members');
  });

  test('the people stand between the due date and the custom fields; "Members" in "Add to card" opens their picker', async () => {
    const b = app.browser;
    const { texts, clickText, crop } = viewHelpers(() => app.browser);
    const quote = await app.hook('cloudCard', 'Costs', 'Quote', [{ id: COST, name: 'Cost', kind: 'number' }]);
    await waitFor(() => team.held.tasks.has(quote.card), LONG, 'the card on the service');
    try {
      await app.hook('inspectCard', quote.card, quote.board);
      await waitFor(() => b.execute((d) => document.querySelector(`${d} .card-title-input`)?.value === 'Quote' && !!document.querySelector(`${d} .card-members`), DIALOG), LONG, 'the card with its people');
      const fields = await b.execute(
        (d) =>
          [...document.querySelectorAll(`${d} .card-fields > *`)].map((el) => {
            const r = el.getBoundingClientRect();
            return { name: el.classList.contains('card-members') ? 'people' : el.querySelector('.field-label')?.textContent, top: Math.round(r.top), bottom: Math.round(r.bottom) };
          }),
        DIALOG,
      );
      assert.deepEqual(fields.map((field) => field.name), ['Status', 'Priority', 'Due date', 'people', 'Cost']);
      // A row of their own: under the due date's row, above the custom field's.
      const [due, people, cost] = fields.slice(2);
      assert.ok(people.top >= due.bottom && cost.top >= people.bottom, JSON.stringify(fields));
      await crop(`${DIALOG} .card-fields`, 'card-fields-people');

      await (await b.$(`${DIALOG} .card-add-menu`)).click();
      await waitFor(async () => (await texts('[role="menu"] .row-label')).includes('Members'), LONG, 'the menu');
      assert.deepEqual(await texts('[role="menu"] .row-label'), ['Dates', 'Checklist', 'Members', 'Attachments']);
      await crop('[role="menu"]', 'card-add-members');
      await clickText('[role="menu"] .row-label', 'Members', LONG);
      await (await b.$('.members-dialog')).waitForExist({ timeout: LONG });
      assert.deepEqual(await texts('.members-dialog .card-file-name'), [' Ann', ' Bob Stone']);
      await clickText('.members-dialog .dialog-actions button', 'Cancel', LONG);
      await waitFor(async () => !(await b.$('.members-dialog').isExisting()), LONG, 'the picker closed');
    } finally {
      await app.hook('inspectCard', ids.card, ids.board);
      await waitFor(() => b.execute((d) => document.querySelector(`${d} .card-title-input`)?.value === 'Launch', DIALOG), LONG, 'the first card again');
    }
  });

  test('the activity names each change; Restore brings back the title of the version before', async () => {
    const { texts, clickText, crop } = viewHelpers(() => app.browser);
    const held = cloud.service.projects.get(project);
    const task = () => held.tasks.get(ids.card);
    await app.hook('retitleCard', 'Launch', 'Launch later');
    await waitFor(() => task().data.title === 'Launch later', LONG, 'the new title on the service');
    await clickText(`${DIALOG} .card-side button`, 'Activity', LONG);
    await waitFor(async () => (await texts(`${DIALOG} .card-change .card-comment-body`))[0] === 'Card title', LONG, 'the retitle listed first').catch(async (e) => {
      throw new Error(`${e.message}: ${JSON.stringify(await texts(`${DIALOG} .card-activity`))} ${JSON.stringify(held.history.map((h) => [h.previous?.data?.title, h.at]))}`);
    });
    const listed = await texts(`${DIALOG} .card-change .card-comment-body`);
    assert.equal(listed.at(-1), 'Card created');
    assert.ok(listed.includes('Attachments') && listed.includes('Assignee, Members'), JSON.stringify(listed));
    await app.browser.execute((s) => document.querySelector(s).scrollIntoView({ block: 'start' }), `${DIALOG} .card-activity`);
    await crop(`${DIALOG} .card-activity`, 'card-activity');
    await clickText(`${DIALOG} .card-change button`, 'Restore', LONG);
    await clickText('.restore-dialog button', 'Restore', LONG);
    await waitFor(() => task().data.title === 'Launch', LONG, 'the title restored on the service');
  });

  test('Copy to Inbox: a lost answer is asked again with the same request, and the copy is made once', async () => {
    const b = app.browser;
    const { clickText, text } = viewHelpers(() => app.browser);
    await waitFor(async () => (await app.hook('syncState')).state === 'synced' && (await app.hook('syncState')).queue.length === 0, LONG, 'nothing queued');
    await clickText(`${DIALOG} .card-tools button`, 'Copy card', LONG);
    const select = '.card-copy select';
    await (await b.$(select)).waitForExist({ timeout: LONG });
    await b.execute((s) => {
      const el = document.querySelector(s);
      el.value = 'personal-inbox';
      el.dispatchEvent(new Event('change', { bubbles: true }));
    }, select);
    await waitFor(async () => (await text('.card-copy .dialog-title, .card-copy h2')) === 'Copy to Inbox', LONG, 'the inbox form').catch(() => {});
    const dropped = cloud.service.fault('POST', '/projects/:project/copy-to-inbox', { drop: true });
    await clickText('.inbox-copy .dialog-actions button', 'Copy', LONG);
    await waitFor(async () => (await text(`${DIALOG} .toast`))?.includes('Copied · Inbox'), LONG, 'the copy notice');
    assert.equal(dropped.hits, 1);
    const asked = cloud.service.copies;
    assert.equal(asked.length, 1, 'one copy made');
    assert.equal(cloud.service.log.filter((entry) => entry.method === 'POST' && entry.path.endsWith('/copy-to-inbox')).length, 2);
    assert.deepEqual([asked[0].request.card, asked[0].request.project, asked[0].request.copy.title], [ids.card, personal.id, 'Launch']);
    const copy = [...personal.tasks.values()].filter((task) => task.data.title === 'Launch');
    assert.equal(copy.length, 1);

    // The notice opens the copy: the personal space at its inbox, the card in its panel.
    await clickText(`${DIALOG} .toast button`, 'Open', LONG);
    await waitFor(async () => (await app.hook('syncState'))?.project === personal.id, LONG, 'the personal space open');
    await waitFor(() => b.execute(() => [...document.querySelectorAll('.card-panel input, .card-panel textarea')].some((el) => el.value === 'Launch')), LONG, 'the copy in the card panel');
    // The window draws the inbox while the panel opens: read the page as one, not element by element.
    await waitFor(() => b.execute(() => !!document.querySelector('.inbox-view .inbox-board') && !!document.querySelector('.card-panel .card-inbox-archive')), LONG, 'the inbox tab with the personal cards, the panel holding the inbox card');
  });
});
