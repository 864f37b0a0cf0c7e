// The page's heap by owner, as the testing hook `heapByOwner` estimates it, printed one owner a
// line with its change since an earlier report.

const MiB = (bytes) => (bytes / 1048576).toFixed(1);

/** Prints `report` under `label`; with `before`, each owner's change since it. */
export function printHeap(label, report, before = null) {
  console.log(`  heap by owner, ${label}: ${MiB(report.total)} MiB estimated${report.engine === null ? '' : `, engine ${MiB(report.engine)} MiB`}`);
  const was = new Map((before?.owners ?? []).map((owner) => [owner.owner, owner]));
  for (const owner of report.owners) {
    const old = was.get(owner.owner);
    const delta = old ? `  (${owner.bytes >= old.bytes ? '+' : ''}${MiB(owner.bytes - old.bytes)})` : '';
    const copied = owner.copied > 0 ? `, texts equal to an earlier owner's ${MiB(owner.copied)} MiB` : '';
    console.log(`    ${owner.owner.padEnd(44)} ${MiB(owner.bytes).padStart(7)} MiB${delta}; strings ${MiB(owner.strings)} MiB${copied}`);
  }
}
