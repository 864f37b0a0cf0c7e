// Test hooks of the card detail (testing programs only), for the cards benchmark: a board's rules
// saved in bulk as the rules dialog saves them one by one, and the reminder scan of a pass timed
// over the whole project.

import { remindersDue } from '../../../workspace/cards/schedule';
import type { BoardData } from '../../../workspace/cards/cards';
import type { Rule } from '../../../workspace/work/rules';
import type { Work } from '../../../workspace/work/work';
import { reminderScope } from './schedule/reminders';

export interface CardTestHooks {
  /** Saves the rules on the named board one after another, as "Board rules" does; the number saved. */
  addRules(board: string, rules: Rule[]): Promise<number>;
  /** The reminder scan of a pass, `runs` times: milliseconds each, the reminders due and whether one is coming. */
  reminderScan(runs: number): Promise<{ ms: number[]; due: number; next: boolean }>;
  /** Makes a shared board with one card in the open cloud project, as "New board" and the composer do; their ids. The board's custom fields are `fields`. */
  cloudCard(board: string, title: string, fields?: BoardData['fields']): Promise<{ board: string; card: string }>;
  /** A new cloud page of one line and that line's card on a new cloud board, saved. */
  cloudLineCard(board: string, path: string, text: string): Promise<{ board: string; card: string; page: string }>;
  /** Cards of a new cloud board, saved in one flush. */
  cloudCards(board: string, titles: string[]): Promise<{ board: string; cards: string[] }>;
}

export function cardHooks(open: () => Work): CardTestHooks {
  return {
    async addRules(name, rules) {
      const work = open();
      const board = work.boards.find((held) => held.data.name === name);
      if (!board) throw new Error('missing_board');
      for (const rule of rules) await work.saveRule(board, null, rule);
      return rules.length;
    },
    async cloudCard(name, title, fields = []) {
      const work = open();
      if (!work.connection) throw new Error('not_cloud');
      const made = work.saveBoard(name, true);
      const board = fields.length > 0 ? work.saveBoard(name, true, { ...made, data: { ...made.data, fields } }) : made;
      const card = work.createCard(board.id, title, {});
      await work.flush();
      return { board: board.id, card: card.id };
    },
    async cloudLineCard(name, path, text) {
      const work = open();
      if (!work.connection) throw new Error('not_cloud');
      const board = work.saveBoard(name, true);
      const page = await work.createPage(path, text, false);
      const doc = await work.load(page.id);
      const card = work.bind(page.id, doc.blocks[0]!.id, [board.id]);
      await work.flush();
      return { board: board.id, card: card.id, page: page.id };
    },
    async cloudCards(name, titles) {
      const work = open();
      if (!work.connection) throw new Error('not_cloud');
      const board = work.saveBoard(name, true);
      const cards = titles.map((title) => work.createCard(board.id, title, {}).id);
      await work.flush();
      return { board: board.id, cards };
    },
    async reminderScan(runs) {
      const scope = reminderScope(open());
      const ms: number[] = [];
      let found = { active: [] as readonly unknown[], next: null as number | null };
      for (let k = 0; k < runs; k++) {
        const at = performance.now();
        found = remindersDue(scope, Date.now(), true);
        ms.push(performance.now() - at);
      }
      return { ms, due: found.active.length, next: found.next !== null };
    },
  };
}
