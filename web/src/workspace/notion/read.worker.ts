// The Notion export's reading worker (see away.ts).
import { answerRead, type ReadCall, type ReadReply } from './away';
import type { WorkerScope } from '../../shell/host/worker';

const scope = self as unknown as WorkerScope<ReadCall, ReadReply>;
scope.onmessage = (event) => void answerRead(event.data, (reply, transfer) => scope.postMessage(reply, transfer));
