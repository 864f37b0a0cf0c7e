// The Notion export's reading worker (see away.ts).
import { answerRead, type ReadCall, type ReadReply } from './away';

interface WorkerScope {
  onmessage: ((event: MessageEvent<ReadCall>) => void) | null;
  postMessage(message: ReadReply, transfer: Transferable[]): void;
}

const scope = self as unknown as WorkerScope;
scope.onmessage = (event) => void answerRead(event.data, (reply, transfer) => scope.postMessage(reply, transfer));
