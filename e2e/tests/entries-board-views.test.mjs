// No dead entries in a board's views beside its columns: table, list, gallery, calendar and
// timeline, each with a card on it (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { openSidebarBoard } from '../lib/boards.mjs';
import { startWalk } from '../lib/walk.mjs';

describe("every entry of a board's views opens something", () => {
  let w;
  const b = () => w.b();
  // The board in front in `name`'s view; `then` runs once the view is there.
  const view = (name, selector, then = async () => {}) => async () => {
    await w.waitFor(async () => {
      await openSidebarBoard(b(), 'Cards', 5000).catch(() => {});
      return b().execute((label) => {
        const button = [...document.querySelectorAll('.board-view-switch button')].find((el) => el.textContent.trim() === label);
        button?.click();
        return !!button;
      }, name);
    }, 30000, `the board's ${name} view`);
    await (await b().$(selector)).waitForExist({ timeout: 10000 });
    await then();
  };

  before(async () => {
    w = await startWalk();
    await w.reset();
    // A line of the start page on a new board, due tomorrow, so the dated views show it.
    await w.putOnBoard('bullet', 0);
    await openSidebarBoard(b(), 'Cards');
    await w.rightClick('.board-view .board-tile');
    await (await b().$('//*[contains(@class,"card-actions")]//button[normalize-space(.) = "Tomorrow"]')).click();
    await w.waitFor(() => b().execute(() => !!document.querySelector('.board-view .board-tile .tile-badge.due')), 10000, 'the card due');
  });

  after(async () => {
    await w?.stop();
  });

  test('table, list and gallery', async () => {
    for (const [name, root] of [['Table', '.board-table-view'], ['List', '.board-list'], ['Gallery', '.board-gallery-view']]) {
      await w.walk({ open: view(name, root), selector: `${root} button` });
    }
  });

  test('calendar and timeline', async () => {
    // The month's day cells are one kind of entry each: the bar and the chosen day's agenda stand for them.
    await w.walk({ open: view('Calendar', '.board-calendar'), selector: '.board-calendar :is(.calendar-bar, .calendar-agenda) button' });
    // A period on, so that "Today" and the card's due date have somewhere to take the timeline.
    const later = async () => (await b().$('.board-timeline button[aria-label="Next period"]')).click();
    // The scale already chosen rightly does nothing: the other one stands for both.
    await w.walk({ open: view('Timeline', '.board-timeline', later), selector: '.board-timeline button:not(.timeline-scale [aria-pressed="true"])' });
  });
});
