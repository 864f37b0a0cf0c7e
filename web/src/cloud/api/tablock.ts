// A cloud replica belongs to one browser tab at a time: two tabs writing the same cached
// replica would each send the other's changes again. The desktop has one window per program.
import { isDesktop } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';

export type ReleaseLock = () => void;

/** The lock named "qf:" + `name` when it is free, else nothing. */
export function tabLock(name: string): Promise<ReleaseLock | undefined> {
  const locks = typeof navigator === 'undefined' ? undefined : (navigator as { locks?: LockManager }).locks;
  if (isDesktop() || !locks) return Promise.resolve(() => {});
  return new Promise((resolve, reject) => {
    locks
      .request(`qf:${name}`, { ifAvailable: true }, (lock) => {
        if (!lock) {
          resolve(undefined);
          return undefined;
        }
        // Held until released: the lock's callback waits on this promise.
        return new Promise<void>((release) => resolve(() => release()));
      })
      .catch(reject);
  });
}

export async function requireTabLock(name: string): Promise<ReleaseLock> {
  const release = await tabLock(name);
  if (!release) throw new QuillfenError('other_tab');
  return release;
}
