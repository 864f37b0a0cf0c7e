// For tests: what a call fails with, without the project fixture's disk and driver.

import { expect } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';

/** The error code a call fails with, or "passed". */
export async function codeOf(run: () => Promise<unknown> | unknown): Promise<string> {
  try {
    await run();
  } catch (e) {
    expect(e).toBeInstanceOf(QuillfenError);
    return (e as QuillfenError).code;
  }
  return 'passed';
}
