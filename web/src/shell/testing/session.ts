// A desktop session over the in-memory device store, for tests of the screens around projects:
// `recent` are the recent folders' paths; folder commands of the kinds in `refused` fail with
// the given code.
import { Session } from '../session';
import { LocalCacheStore } from '../../store/local';
import { localFake } from '../../store/localFake';
import type { FolderDriver } from '../../workspace/files/folder';

export async function desktopSession({ recent = [], api = null, refused = {} }: { recent?: string[]; api?: string | null; refused?: Record<string, string> } = {}): Promise<Session> {
  const cache = localFake();
  const folders: FolderDriver = {
    invoke: async <T,>(_name: string, args?: Record<string, unknown>) => {
      const command = args?.command as { kind: string };
      if (command.kind in refused) throw refused[command.kind];
      if (command.kind === 'recent') return recent.map((path, i) => [`id${i}`, path]) as T;
      return cache.run(command as Record<string, unknown>) as Promise<T>;
    },
    listen: async () => async () => {},
  };
  const made = new Session(false, undefined, {
    folders,
    db: new LocalCacheStore(cache.run),
    environment: async () => ({ platform: 'linux', api, version: '0.1.3', updates: false }),
    onCloseRequested: undefined,
  });
  await made.start();
  return made;
}
