// The history panel's diff worker (see linediff.ts): each call's line diff, handed back.
import { answerLineDiff, type LineDiffCall, type LineDiffReply } from './linediff';

interface WorkerScope {
  onmessage: ((event: MessageEvent<LineDiffCall>) => void) | null;
  postMessage(message: LineDiffReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => {
  const reply = answerLineDiff(event.data);
  scope.postMessage(reply, 'runs' in reply ? [reply.runs.buffer as ArrayBuffer] : []);
};
