// Steps at which an end-to-end test of a testing program can hold a task, so that it can stop
// the program at a known point (a kill between two steps of a save). Outside a testing program,
// or while no test asks for the step, nothing waits.

declare global {
  interface Window {
    /** The steps a test asked to hold, and the step last reached. */
    __quillfenHold?: { steps: string[]; reached?: string };
  }
}

/** A promise that never settles when a test holds the step; otherwise null. */
export function holdPoint(step: string): Promise<void> | null {
  if (typeof window === 'undefined' || window.__QUILLFEN_TESTING__ !== true) return null;
  const hold = window.__quillfenHold;
  if (!hold || !Array.isArray(hold.steps) || !hold.steps.includes(step)) return null;
  hold.reached = step;
  return new Promise<void>(() => {});
}
