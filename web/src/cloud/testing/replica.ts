// For tests: cloud replicas of the in-process stand-in's projects, each with its own device
// cache and relay, and a sync engine with short timers.
import { LocalCacheStore } from '../../store/local';
import { localFake, type LocalFake } from '../../store/localFake';
import { Work } from '../../workspace/work/work';
import type { ApiClient } from '../api/client';
import { SyncEngine, type EngineOptions } from '../sync/engine';
import { relay, relayedApi, type Relay, type Service } from './relay';

export interface Replica {
  work: Work;
  engine: SyncEngine;
  api: ApiClient;
  relayed: Relay;
  cache: LocalFake;
  /** Opens the same replica again from its cache, as after a restart. */
  reopen(): Promise<Replica>;
  close(): Promise<void>;
}

export interface ReplicaOptions {
  email?: string;
  password?: string;
  cache?: LocalFake;
  relayed?: Relay;
  engine?: EngineOptions;
  /** Leave the engine unstarted (exchanges only through `sync`). */
  idle?: boolean;
}

const QUICK: EngineOptions = { events: null, firstRetryMs: 5, maxRetryMs: 40, followMs: 1, checkMs: 60_000 };

export async function openReplica(service: Service, projectId: string, options: ReplicaOptions = {}): Promise<Replica> {
  const cache = options.cache ?? localFake();
  const relayed = options.relayed ?? relay(service);
  const user = service.userByEmail(options.email ?? 'ann@example.com')!;
  if (!relayed.token) relayed.token = service.openSession(user).token;
  const api = relayedApi(relayed, () => user.id);
  const session = [...service.sessions.values()].find((s) => s.token === relayed.token)!;
  const account = { id: user.id, session: session.id, expires: session.expires };
  const project = service.projectRecord(service.projects.get(projectId), user.id) as { id: string; name: string };
  const work = await Work.online(new LocalCacheStore(cache.run), account, project);
  const engine = new SyncEngine(work, api, 'https://service', { ...QUICK, ...options.engine });
  if (!options.idle) engine.start();
  const replica: Replica = {
    work,
    engine,
    api,
    relayed,
    cache,
    reopen: async () => {
      await replica.close();
      return openReplica(service, projectId, { ...options, cache, relayed });
    },
    close: async () => {
      engine.stop();
      if (!work.isClosed) await work.close();
    },
  };
  return replica;
}
