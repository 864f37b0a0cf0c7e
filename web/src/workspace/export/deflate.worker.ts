// A deflate worker of the export (see deflate.ts): each call's entries, deflated, handed back;
// or each page's answer whether its side file is the one its text gives (sides.ts).
import { answerCall, ownsBuffer, type DeflateCall, type DeflateReply } from './deflate';
import type { WorkerScope } from '../../shell/host/worker';

const scope = self as unknown as WorkerScope<DeflateCall, DeflateReply>;
scope.onmessage = (event) => {
  const reply = answerCall(event.data);
  // Buffers of their own move; a view into a larger one is copied.
  const moved = 'data' in reply ? reply.data.filter(ownsBuffer).map((data) => data.buffer as ArrayBuffer) : [];
  scope.postMessage(reply, [...new Set(moved)]);
};
