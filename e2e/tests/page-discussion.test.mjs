// A shared page's discussion in the real program against the stand-in service: "Comment" in a
// block's menu opens the panel at that block, a comment written there reaches the service on
// that block and shows as a badge beside it that opens the block's thread again, the toolbar's
// "Discussion" shows the page's whole thread, and resolving hides it and its badge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';

import { inEnglish, startApp, tempHome, waitFor } from '../lib/app.mjs';
import { shootElement } from '../lib/dialogs.mjs';
import { press } from '../lib/forms.mjs';
import { pressChord, pressKeys } from '../lib/keys.mjs';
import { startCloud } from '../lib/service.mjs';

describe('page discussion', () => {
  let home, cloud, app;

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'en';
    cloud = await startCloud(home);
    cloud.service.addUser({ email: 'ann@example.com', password: 'pw-ann-1', name: 'Ann' });
    app = await startApp(home);
    await inEnglish(app);
  });

  after(async () => {
    await app?.stop();
    await cloud?.stop();
    home?.cleanup();
  });

  const stored = (project) => [...cloud.service.projects.get(project).comments.values()];

  test('a comment on a block from its menu, the page thread from the toolbar, resolving', async () => {
    const b = app.browser;
    await app.hook('login', { email: 'ann@example.com', password: 'pw-ann-1' });
    const { project } = await app.hook('createCloud', 'Plans');
    await app.hook('createPage', 'Notes.md', '# Notes\n\nCall the printer\n\nBook the room\n');
    await waitFor(async () => {
      const state = await app.hook('syncState');
      return state?.state === 'synced' && state.queue.length === 0;
    }, 30000, 'synced');

    // The caret into the block, then its menu's "Comment".
    const row = await b.$('//*[contains(@class,"ProseMirror")]//*[normalize-space()="Call the printer"]');
    await row.waitForExist({ timeout: 30000 });
    await b.action('pointer').move({ origin: row }).down().up().perform();
    await waitFor(() => b.execute(() => !!document.activeElement?.closest('.ProseMirror')), 10000, 'the editor focused');
    await pressChord(b, ['Control'], '/');
    const comment = await b.$('//*[contains(@class,"block-menu")]//button[. = "Comment" or .//*[. = "Comment"]]');
    await comment.waitForClickable({ timeout: 10000 });
    await comment.click();
    const quote = await b.$('.discussion .discussion-quote');
    await quote.waitForExist({ timeout: 10000 });
    await waitFor(() => b.execute(() => document.querySelector('.discussion .discussion-quote')?.textContent === 'Call the printer'), 10000, 'the block quoted');
    assert.equal(await b.execute(() => document.querySelector('.discussion .card-empty')?.textContent), 'No comments yet.');

    const field = await b.$('.discussion textarea');
    await field.click();
    await pressKeys(b, ...'Printer opens at nine');
    await waitFor(() => b.execute(() => document.querySelector('.discussion textarea')?.value === 'Printer opens at nine'), 10000, 'the comment typed');
    await press(b, 'Send');
    await waitFor(() => b.execute(() => [...document.querySelectorAll('.discussion .card-comment-body')].map((el) => el.textContent).join('|') === 'Printer opens at nine'), 10000, 'the comment in the thread');
    const sent = await waitFor(() => stored(project).find((c) => c.body === 'Printer opens at nine'), 30000, 'the comment at the service');
    const blocks = await b.execute(() => [...document.querySelectorAll('.ProseMirror .block[data-block]')].map((el) => [el.querySelector('.block-content')?.textContent.trim(), el.dataset.block]));
    assert.equal(sent.block, Object.fromEntries(blocks)['Call the printer']);
    assert.equal(sent.task ?? null, null);
    assert.equal(await b.execute(() => document.querySelector('.discussion .card-comment-author')?.textContent), 'Ann');
    await shootElement(b, '.discussion', 'page-discussion');

    // Its badge beside the block, and on no other row; the badge opens the block's discussion.
    const badges = () =>
      b.execute(() => [...document.querySelectorAll('.ProseMirror .block[data-block] .comment-badge')].map((el) => [el.closest('.block').querySelector('.block-content')?.textContent.trim(), el.textContent, el.getAttribute('aria-label')]));
    await waitFor(async () => (await badges()).length === 1, 30000, 'the comment badge');
    assert.deepEqual(await badges(), [['Call the printer', '1', 'Discussion: 1']]);
    await press(b, 'Close panel', '//*[contains(@class,"discussion")]');
    await waitFor(() => b.execute(() => !document.querySelector('.discussion')), 10000, 'the panel closed');
    await shootElement(b, `.ProseMirror .block[data-block="${sent.block}"]`, 'page-discussion-badge');
    // The row can be drawn again between finding the badge and the click: clicked until the panel shows.
    await waitFor(async () => {
      await (await b.$(`.ProseMirror .block[data-block="${sent.block}"] .comment-badge`)).click().catch(() => {});
      return b.execute(() => document.querySelector('.discussion .discussion-quote')?.textContent === 'Call the printer');
    }, 30000, 'the discussion opened from the badge');
    assert.equal(await b.execute(() => document.querySelector('.discussion .card-comment-body')?.textContent), 'Printer opens at nine');

    // The toolbar's "Discussion": the page's whole thread, no form without a block.
    await press(b, 'Close panel', '//*[contains(@class,"discussion")]');
    await waitFor(() => b.execute(() => !document.querySelector('.discussion')), 10000, 'the panel closed');
    await (await b.$('.workspace-toolbar .page-discussion')).click();
    await waitFor(() => b.execute(() => document.querySelector('.discussion .card-comment-body')?.textContent === 'Printer opens at nine'), 10000, 'the page thread');
    assert.equal(await b.execute(() => !!document.querySelector('.discussion textarea') || !!document.querySelector('.discussion .discussion-quote')), false);

    // Resolving hides it unless "Show resolved"; the service has it resolved.
    await press(b, 'Resolve discussion');
    await waitFor(() => b.execute(() => !!document.querySelector('.discussion .card-empty')), 10000, 'the resolved comment hidden');
    await waitFor(async () => (await badges()).length === 0, 30000, 'the badge gone once resolved');
    await waitFor(() => stored(project).find((c) => c.id === sent.id)?.resolved === true, 30000, 'resolved at the service');
    await (await b.$('//*[contains(@class,"discussion")]//label[contains(., "Show resolved")]/input')).click();
    await waitFor(() => b.execute(() => document.querySelector('.discussion .card-comment.resolved .card-comment-body')?.textContent === 'Printer opens at nine'), 10000, 'shown as resolved');
  });
});
