// One line of the summary table that bench/run prints at the end (the format is at the top of
// bench/run). A figure without a goal is still listed; `met` is left out then.

/**
 * @param {{measure: string, value: number, unit?: string, floor?: number, goal?: string, met?: boolean}} row
 */
export function result(row) {
  if (typeof row.measure !== 'string' || !Number.isFinite(row.value)) throw new Error(`a result needs a measure and a value: ${JSON.stringify(row)}`);
  console.log(`@result ${JSON.stringify(row)}`);
}
