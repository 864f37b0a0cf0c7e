// The graph's module worker: the link network, the flat input, the 3D layout and the scene of
// 20,000 pages take seconds, which the window must not wait for.
import { replyBuffers, sceneWorker, serve, type WorkerCall, type WorkerReply } from './sceneWork';
import type { WorkerScope } from '../../shell/host/worker';

const scope = self as unknown as WorkerScope<WorkerCall, WorkerReply>;
const worker = sceneWorker();
scope.onmessage = (event) => serve(worker, event.data, (reply) => scope.postMessage(reply, replyBuffers(reply)));
