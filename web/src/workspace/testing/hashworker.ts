// A stand-in for the save's hash worker: each call reaches it as a structured copy, as a message
// does, and is answered in a later task by `answer` (the worker's own answers, unless told), the
// reply copied back; 'fail' raises the worker's error event instead.

import { HashAnswers, type HashCall, type HashReply, type HashWorker } from '../files/texthash';

export type HashAnswer = (call: HashCall, answers: HashAnswers) => Promise<HashReply | null> | 'fail';

export const answered: HashAnswer = (call, answers) => answers.answer(call);

export interface FakeHashWorker extends HashWorker {
  /** The calls it was given, in order. */
  readonly calls: HashCall[];
  ended: boolean;
}

export function fakeHashWorker(answer: () => HashAnswer = () => answered): FakeHashWorker {
  const answers = new HashAnswers();
  const worker: FakeHashWorker = {
    onmessage: null,
    onerror: null,
    calls: [],
    ended: false,
    postMessage(call) {
      const copy = structuredClone(call);
      worker.calls.push(copy);
      setTimeout(async () => {
        const reply = answer()(copy, answers);
        if (reply === 'fail') worker.onerror?.(new Event('error'));
        else {
          const data = structuredClone(await reply);
          if (data && !worker.ended) worker.onmessage?.(new MessageEvent('message', { data }));
        }
      }, 0);
    },
    terminate() {
      worker.ended = true;
    },
  };
  return worker;
}

/** The texts a worker was given whole (their runs joined), and the parts of those given as changes. */
export function given(calls: readonly HashCall[]): { whole: string[]; parts: string[] } {
  const whole: string[] = [];
  const parts: string[] = [];
  const runs = new Map<number, string>();
  for (const call of calls) {
    if (!('run' in call)) parts.push(call.part);
    else if (!call.end) runs.set(call.id, (runs.get(call.id) ?? '') + call.run);
    else {
      whole.push((runs.get(call.id) ?? '') + call.run);
      runs.delete(call.id);
    }
  }
  return { whole, parts };
}
