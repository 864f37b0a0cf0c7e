// 5,000 card edits made offline, drained by the sync engine once the service answers again,
// against the floor of the same 5,000 commands sent one after another through the same relay
// to the in-process stand-in (goal ≤ 1.5×). Run with bench/web/run.

import { randomUUID } from 'node:crypto';
import { relay as makeRelay, standIn } from '../../web/src/cloud/testing/relay';
import { openReplica } from '../../web/src/cloud/testing/replica';
import { result } from '../result.mjs';

const EDITS = Number(process.env.BENCH_EDITS ?? 5000);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

async function once(): Promise<{ drain: number; floor: number; sent: number }> {
  const s = standIn();
  const ann = s.addUser({ email: 'ann@example.com', name: 'Ann' });
  const project = s.createProject({ name: 'Plans', owner: ann.id }).id;
  const relayed = makeRelay(s);
  const a = await openReplica(s, project, { idle: true, relayed });
  try {
    const board = a.work.saveBoard('Roadmap');
    await a.work.flush();
    await a.engine.sync();
    // The cards are made at the service and pulled once: sending them from here would be a
    // drain of its own.
    const ids = Array.from({ length: EDITS }, () => randomUUID());
    for (const [k, id] of ids.entries()) s.applyChange(project, { kind: 'task', id, patch: { title: `Card ${k}`, boards: [board.id], status: 'todo' }, expected: {} });
    await a.engine.sync();
    const cards = ids.map((id) => a.work.data.tasks[id]!);
    if (cards.some((card) => !card)) throw new Error('the cards were not pulled');

    // Offline: every edit stays queued, one entry per card.
    relayed.down = 'network';
    for (const [k, card] of cards.entries()) a.work.changeCard(a.work.data.tasks[card.id]!, { title: `Card ${k} edited` });
    await a.work.flush();
    if (a.work.data.queue.length !== EDITS) throw new Error(`queued ${a.work.data.queue.length}, not ${EDITS}`);
    relayed.down = null;
    let start = performance.now();
    let rounds = 0;
    while (a.work.data.queue.length > 0 && rounds++ < 1000) await a.engine.sync();
    const drain = performance.now() - start;
    if (a.work.data.queue.length > 0 || a.work.data.issue) throw new Error('the queue did not drain');

    // The floor: the same edits as plain commands, one call each.
    const visibility = a.work.data.connection!.visibility as number;
    start = performance.now();
    for (const [k, card] of cards.entries()) {
      await a.api.command(project, { id: randomUUID(), visibility, change: { kind: 'task', id: card.id, patch: { title: `Card ${k} again` } } });
    }
    const floor = performance.now() - start;
    return { drain, floor, sent: EDITS };
  } finally {
    await a.close();
  }
}

const runs: { drain: number; floor: number }[] = [];
for (let k = 0; k < Number(process.env.BENCH_RUNS ?? 1); k++) {
  const run = await once();
  runs.push(run);
  console.log(`  run ${k + 1}: drain ${run.drain.toFixed(0)} ms, ${run.sent} relay calls ${run.floor.toFixed(0)} ms`);
}
const drain = median(runs.map((run) => run.drain));
const floor = median(runs.map((run) => run.floor));
result({ measure: `${EDITS} offline card edits: drained by the sync engine`, value: drain, unit: 'ms', floor, goal: '≤ 1.5× the relay calls', met: drain <= 1.5 * floor });
