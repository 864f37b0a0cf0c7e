// The host's `api` relay in front of the in-process stand-in service, for unit tests: it adds
// the desktop's headers and the stored token, keeps the sign-in answer's token out of the page,
// forgets it after sign-out, and answers `ApiReply` as the host does.
import * as Y from 'yjs';
import { createService, type Service } from '../../../../e2e/lib/service.mjs';
import { QuillfenError } from '../../shell/host/errors';
import { encodeBase64 } from '../../workspace/files/text';
import { ApiClient } from '../api/client';
import { nativeTransport, type AccountGetter, type ApiReply, type Invoke, type PostBody } from '../api/transport';
import type { SocketClass, SocketLike } from '../sync/live';

export { createService, type Service };

/** A fresh stand-in with the web client's yjs. */
export function standIn(options: Parameters<typeof createService>[0] = {}): Service {
  return createService({ Y, ...options });
}

export interface Relay {
  invoke: Invoke;
  /** Takes an upload's body for the call that names its ticket, as the host does. */
  post: PostBody;
  /** The token the relay holds, as the keyring would. */
  token: string | null;
  /** Refuses every call with this code (status 0), as a relay without a network does. */
  down: string | null;
}

export function relay(service: Service): Relay {
  const posted = new Map<string, Uint8Array>();
  const state: Relay = {
    token: null,
    down: null,
    post: async (ticket, bytes) => {
      if (state.down) throw new QuillfenError(state.down);
      posted.set(ticket, bytes.slice());
    },
    invoke: (async (name: string, args: Record<string, unknown>) => {
      if (name !== 'api') throw new QuillfenError('unexpected');
      if (state.down) throw new QuillfenError(state.down);
      const request = args.request as Record<string, unknown>;
      const method = request.method as string;
      const path = request.path as string;
      if (/[^A-Za-z0-9&\-/=?_.]/.test(path) || path.includes('//')) throw new QuillfenError('denied');
      const headers: Record<string, string> = { 'x-quillfen': '1', 'x-quillfen-native': '1' };
      if (typeof request.account === 'string') headers['x-quillfen-account'] = request.account;
      const signIn = method === 'POST' && path === '/auth/login';
      if (!signIn && state.token) headers.authorization = `Bearer ${state.token}`;
      let body: Uint8Array | undefined;
      const ticket = typeof args.posted === 'string' ? args.posted : null;
      const held = ticket === null ? undefined : posted.get(ticket);
      if (ticket !== null) {
        posted.delete(ticket);
        if (!held || typeof request.file === 'string') throw new QuillfenError('invalid_upload');
      }
      if (typeof request.file === 'string' || held) {
        headers['content-type'] = 'application/octet-stream';
        headers['x-quillfen-path'] = String(request.path64);
        headers['x-quillfen-visibility'] = String(request.visibility);
        if (typeof request.sourceExtension === 'string') headers['x-quillfen-source-extension'] = request.sourceExtension;
        body = held ?? Buffer.from(request.file as string, 'base64');
      } else if (request.body !== undefined && request.body !== null) {
        headers['content-type'] = 'application/json';
        body = new TextEncoder().encode(JSON.stringify(request.body));
      }
      const reply = await service.handle({ method, url: `/v1${path}`, headers, body });
      if (reply.drop) throw new QuillfenError('network');
      const status = reply.status ?? 500;
      const type = reply.headers?.['content-type'] ?? '';
      const bytes = typeof reply.body === 'string' ? new TextEncoder().encode(reply.body) : (reply.body ?? new Uint8Array());
      if (!type.startsWith('application/json')) {
        if (status >= 200 && status <= 299) return { status, file: encodeBase64(bytes), type } satisfies ApiReply;
        return { status, data: { error: 'invalid_response' } } satisfies ApiReply;
      }
      let data: unknown;
      try {
        data = JSON.parse(new TextDecoder().decode(bytes));
      } catch {
        return { status, data: { error: 'invalid_response' } } satisfies ApiReply;
      }
      const ok = status >= 200 && status <= 299;
      if (ok && signIn && data && typeof data === 'object' && 'token' in data) {
        const { token, ...rest } = data as Record<string, unknown>;
        state.token = typeof token === 'string' ? token : null;
        data = rest;
      }
      if ((ok || status === 401) && method === 'POST' && path === '/auth/logout') state.token = null;
      return { status, data } satisfies ApiReply;
    }) as Invoke,
  };
  return state;
}

/** A desktop `ApiClient` whose calls go through the relay to the stand-in. */
export function relayedApi(relayed: Relay, account: AccountGetter, confirm?: () => Promise<void>): ApiClient {
  return new ApiClient(nativeTransport(account, confirm, relayed.invoke, relayed.post));
}

/** A WebSocket class whose sockets reach the in-process stand-in's live channel. */
export function liveSockets(service: Service): SocketClass & { sockets: SocketLike[] } {
  const sockets: SocketLike[] = [];
  class InProcessSocket implements SocketLike {
    readyState = 0;
    onopen: ((event: unknown) => void) | null = null;
    onmessage: ((event: { data: unknown }) => void) | null = null;
    onclose: ((event: unknown) => void) | null = null;
    onerror: ((event: unknown) => void) | null = null;
    private fed: { frame(text: string): void; closed(): void };

    constructor(url: string) {
      sockets.push(this);
      this.fed = service.connectLive(new URL(url).pathname, {
        send: (text: string) => setTimeout(() => this.readyState === 1 && this.onmessage?.({ data: text }), 0),
        close: () => this.close(),
      });
      setTimeout(() => {
        if (this.readyState !== 0) return;
        this.readyState = 1;
        this.onopen?.({});
      }, 0);
    }

    send(text: string): void {
      if (this.readyState !== 1) throw new Error('not open');
      setTimeout(() => this.fed.frame(text), 0);
    }

    close(): void {
      if (this.readyState >= 2) return;
      this.readyState = 3;
      this.fed.closed();
      setTimeout(() => this.onclose?.({}), 0);
    }
  }
  return Object.assign(InProcessSocket, { sockets });
}
