// The save's hash worker (see texthash.ts): each text's hash, handed back once the text is in.
import { HashAnswers, type HashCall, type HashReply } from './texthash';
import type { WorkerScope } from '../../shell/host/worker';

const scope = self as unknown as WorkerScope<HashCall, HashReply>;
const answers = new HashAnswers();
scope.onmessage = (event) => void answers.answer(event.data).then((reply) => reply && scope.postMessage(reply, []));
