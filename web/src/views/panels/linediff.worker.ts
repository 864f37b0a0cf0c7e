// The history panel's diff worker (see linediff.ts): each call's line diff, handed back.
import { answerLineDiff, type LineDiffCall, type LineDiffReply } from './linediff';
import type { WorkerScope } from '../../shell/host/worker';

const scope = self as unknown as WorkerScope<LineDiffCall, LineDiffReply>;
scope.onmessage = (event) => {
  const reply = answerLineDiff(event.data);
  scope.postMessage(reply, 'runs' in reply ? [reply.runs.buffer as ArrayBuffer] : []);
};
