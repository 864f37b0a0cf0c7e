// The page's one Session, for code outside the view tree (the test hooks of a testing build).
import type { Session } from './session';

let current: Session | null = null;
const waiting: ((session: Session) => void)[] = [];

export function setPageSession(session: Session): void {
  current = session;
  for (const resolve of waiting.splice(0)) resolve(session);
}

/** The page's session once the root has made it. */
export function pageSession(): Promise<Session> {
  if (current && !current.disposed) return Promise.resolve(current);
  return new Promise((resolve) => waiting.push(resolve));
}
