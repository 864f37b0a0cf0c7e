// "Sync with cloud" once the user has reviewed the selection: the cloud project is made once
// (its id is kept for retries, so an answer lost on the way makes no second project), the
// selection is published into it, and the sync engine starts and synchronises.
import { QuillfenError, errorCode, fail } from '../../shell/host/errors';
import type { PublishFile, PublishPreview } from '../../workspace/work/link';
import type { Work } from '../../workspace/work/work';

/** What the flow needs of the session. */
export interface LinkSession {
  readonly user: { id: string } | null;
  readonly cloud: boolean;
  readonly api: { create(body: { id: string; name: string }): Promise<unknown> } | null;
  readonly work: unknown;
  startLive(work: Work): Promise<{ sync(): Promise<void> } | null>;
  refresh(): Promise<void>;
}

export const CLOUD_NAME_LIMIT = 160;

export interface LinkChoice {
  name: string;
  preview: PublishPreview;
  boards: readonly string[];
  files: readonly PublishFile[];
}

export type LinkOutcome = 'synced' | 'pending' | 'empty';

/** Checks the name and returns it trimmed; an empty or overlong name is `invalid_name`. */
export function cloudName(name: string): string {
  const trimmed = name.trim();
  if (trimmed === '' || trimmed.length > CLOUD_NAME_LIMIT) fail('invalid_name');
  return trimmed;
}

/**
 * Publishes the choice into a new cloud project with the given id. Answers `empty` when nothing
 * was sent, `pending` when the project is not cleanly synced yet (the caller shows the status).
 */
export async function linkToCloud(session: LinkSession, work: Work, id: string, choice: LinkChoice, progress?: (done: number, total: number) => void): Promise<LinkOutcome> {
  const name = cloudName(choice.name);
  const user = session.user;
  const api = session.api;
  if (!session.cloud || !api) fail('cloud_unconfigured');
  if (!user) fail('unauthenticated');
  const current = () => session.user === user && session.work === work && !work.isClosed;
  await work.flush();
  if (!current()) fail('denied');
  const create = async () => {
    const made = (await api.create({ id, name })) as { id?: unknown; owner?: unknown; version?: unknown } | null;
    if (!made || typeof made !== 'object' || made.id !== id) throw new QuillfenError('invalid_response');
    // The user or the open project changed while the service answered.
    if (!current()) fail('denied');
    return made as never;
  };
  const { preview } = choice;
  await work.publish(create, preview.scopes, choice.files, choice.boards, preview.versions, progress);
  const engine = await session.startLive(work);
  if (engine) {
    try {
      await engine.sync();
    } catch (e) {
      // The project is linked now; an unreachable service only delays what was queued.
      if (errorCode(e) !== 'network') work.report(e);
    }
  }
  await session.refresh().catch(() => {});
  if (preview.pages.length === 0 && choice.boards.length === 0 && choice.files.length === 0) return 'empty';
  return work.state === 'synced' && work.data.queue.length === 0 && work.data.uploads.length === 0 ? 'synced' : 'pending';
}
