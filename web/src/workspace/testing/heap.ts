// For tests: the script heap that is still reachable, in bytes, after full collections. What a
// structure keeps alive is told by the heap, not by its own fields: a string cut from a text
// with `slice` keeps that whole text.

import { getHeapStatistics, setFlagsFromString } from 'node:v8';
import { runInNewContext } from 'node:vm';

setFlagsFromString('--expose-gc');
const collect = runInNewContext('gc') as () => void;

export function liveHeap(): number {
  collect();
  collect();
  return getHeapStatistics().used_heap_size;
}
