// Fault points of a testing program, armed through QUILLFEN_TEST_FAULTS: each point fails once
// whenever its trigger file exists, and the program removes the file as the point fires.
import { existsSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

/**
 * Arms `points` (names such as "journal.after-intent") in the home's environment; call it
 * before the program starts. `fire(point)` makes the point's next pass fail; `fired(point)`
 * tells whether it did since.
 */
export function armFaults(home, points) {
  const triggers = new Map(points.map((point) => [point, join(home.root, `fault-${point}`)]));
  home.env.QUILLFEN_TEST_FAULTS = [...triggers].map(([point, file]) => `${point}=${file}`).join(',');
  const trigger = (point) => {
    const file = triggers.get(point);
    if (!file) throw new Error(`fault point ${point} is not armed`);
    return file;
  };
  return {
    fire: (point) => writeFileSync(trigger(point), ''),
    fired: (point) => !existsSync(trigger(point)),
  };
}
