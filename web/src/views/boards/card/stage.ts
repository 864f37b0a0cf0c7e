// Several card and board writes as one: their marks gather into one save, and when any step
// fails every card, board and queued change goes back to what it was.

import type { Work } from '../../../workspace/work/work';

export function staged<T>(w: Work, run: () => T): T {
  const held = { boards: { ...w.data.boards }, tasks: { ...w.data.tasks }, sharedBoards: [...w.data.sharedBoards], queue: w.data.queue.length };
  const log = w.nav.cardLog;
  w.beginCardStage();
  try {
    const result = run();
    w.finishCardStage();
    return result;
  } catch (caught) {
    const touched = new Set([...Object.keys(w.data.tasks), ...Object.keys(w.data.boards)]);
    w.model.restoreCards('user', held);
    w.model.nav('user', (nav) => (nav.cardLog = log));
    w.finishCardStage(touched);
    throw caught;
  }
}
