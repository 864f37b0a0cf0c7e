// The program's web process, found among its children, and the sizes the kernel reports of it.
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';

/** The pid of the running program's web process, or null when none is there. */
export async function webProcess(app) {
  const program = await app.pid();
  for (const pid of execFileSync('pgrep', ['-P', String(program)], { encoding: 'utf8' }).trim().split('\n')) {
    try {
      if (/^Name:\s*WebKitWebProces/m.test(readFileSync(`/proc/${pid}/status`, 'utf8'))) return pid;
    } catch {
      // gone
    }
  }
  return null;
}

/** A size field of /proc/<pid>/status (VmRSS, VmHWM) in MiB. */
export const statusMiB = (pid, field) => Number(new RegExp(`^${field}:\\s*(\\d+)`, 'm').exec(readFileSync(`/proc/${pid}/status`, 'utf8'))[1]) / 1024;
