// The two roads of a cloud call. On the desktop every call goes through the host's `api`
// command, which holds the session token; the web build calls its own origin, where the
// browser's session cookie stands for the token. Both end in `readReply`.
import { invokeCommand, postUpload } from '../../shell/host/command';
import { QuillfenError } from '../../shell/host/errors';
import { decodeBase64, encodeBase64 } from '../../workspace/files/text';

export type Method = 'GET' | 'PUT' | 'POST' | 'PATCH' | 'DELETE';

/** The signed-in account's id, or nothing. */
export type AccountGetter = () => string | null | undefined;

/** Resolves with the decoded answer; `path` is below `/v1`, its pieces already encoded. */
export type Transport = (method: Method, path: string, body?: unknown, signal?: AbortSignal) => Promise<unknown>;

/** The body of a file upload. */
export class UploadBody {
  constructor(
    readonly file: Uint8Array,
    readonly path: string,
    readonly visibility: number,
    readonly sourceExtension?: string,
  ) {}
}

/** The host's answer to `api`: JSON data, or a file in base64. */
export type ApiReply = { status: number; data?: unknown } | { status: number; file: string; type: string };

/**
 * The account a call names. Signing in, registering, recovering a password and reading the
 * sign-in options never carry one; neither does the identity check itself, which must answer
 * for whatever session the token holds.
 */
export function accountFor(method: string, path: string, account: AccountGetter): string | null {
  if (method === 'GET' && path === '/auth/me') return null;
  if (path.startsWith('/auth/')) {
    const named = ['/auth/me', '/auth/logout', '/auth/sessions'].some((base) => path === base || path.startsWith(`${base}/`));
    if (!named) return null;
  }
  return account() ?? null;
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** The answer of a relayed or fetched call; a status outside 200..299 throws. */
export function readReply(reply: ApiReply): unknown {
  const data = 'data' in reply ? reply.data : undefined;
  if (!(reply.status >= 200 && reply.status <= 299)) {
    const error = isObject(data) && typeof data.error === 'string' ? data.error : 'invalid_response';
    throw new QuillfenError(error, reply.status, isObject(data) ? data.details : undefined);
  }
  if (!('file' in reply)) return data;
  let bytes: Uint8Array;
  try {
    bytes = decodeBase64(reply.file);
  } catch {
    throw new QuillfenError('invalid_response', reply.status);
  }
  return new Blob([bytes as Uint8Array<ArrayBuffer>], { type: reply.type });
}

const EXTENSION = /^[a-z0-9]{1,16}$/;

/** The upload fields of a relayed request; its body goes beside it (see `nativeTransport`). */
export function uploadRequest(upload: UploadBody): { path64: string; visibility: number; sourceExtension?: string } {
  const { sourceExtension } = upload;
  if (sourceExtension !== undefined && (typeof sourceExtension !== 'string' || !EXTENSION.test(sourceExtension))) {
    throw new QuillfenError('invalid_upload');
  }
  const fields: { path64: string; visibility: number; sourceExtension?: string } = {
    path64: encodeBase64(new TextEncoder().encode(upload.path)),
    visibility: upload.visibility,
  };
  if (sourceExtension !== undefined) fields.sourceExtension = sourceExtension;
  return fields;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException('Aborted', 'AbortError');
}

/** Runs a host command; tests give the relay of a stand-in service. */
export type Invoke = <T>(name: string, args: Record<string, unknown>) => Promise<T>;

/** Hands the host an upload's body under a ticket, before the call that names it; tests give the relay's. */
export type PostBody = (ticket: string, bytes: Uint8Array) => Promise<void>;

/**
 * The desktop transport: every call through the host's `api` command. An upload's body is posted
 * to the host first and the call names its ticket: inside the message the bytes would cross as
 * base64 text, made here and decoded there, several megabytes a file.
 */
export function nativeTransport(account: AccountGetter, confirm?: () => Promise<void>, invoke: Invoke = invokeCommand, post: PostBody = postUpload): Transport {
  return async (method, path, body, signal) => {
    const named = accountFor(method, path, account);
    if (named !== null && confirm) {
      await confirm();
      // A call that waited for the account check never goes out for a replaced account.
      if ((account() ?? null) !== named) throw new QuillfenError('unauthenticated', 401);
    }
    if (signal?.aborted) throw abortReason(signal);
    const request: Record<string, unknown> = { method, path };
    if (named !== null) request.account = named;
    const args: Record<string, unknown> = { request };
    if (body instanceof UploadBody) {
      Object.assign(request, uploadRequest(body));
      const ticket = crypto.randomUUID();
      try {
        await post(ticket, body.file);
      } catch (e) {
        throw new QuillfenError(e instanceof QuillfenError ? e.code : 'unexpected', 0);
      }
      if (signal?.aborted) throw abortReason(signal);
      args.posted = ticket;
    } else if (body !== undefined) request.body = body;
    let reply: ApiReply;
    try {
      reply = await invoke<ApiReply>('api', args);
    } catch (e) {
      throw new QuillfenError(e instanceof QuillfenError ? e.code : 'unexpected', 0);
    }
    if (signal?.aborted) throw abortReason(signal);
    return readReply(reply);
  };
}

const MCP_LINK = /^\/projects\/[0-9a-f-]{36}\/mcp\/[0-9a-f-]{36}$/i;
const TIMEOUT_MS = 70_000;

/** The web build's transport: the page's own origin, with the browser's session cookie. */
export function fetchTransport(base: string, fetcher: typeof fetch, account: AccountGetter): Transport {
  return async (method, path, body, signal) => {
    const headers: Record<string, string> = { 'x-quillfen': '1' };
    const named = accountFor(method, path, account);
    if (named !== null) headers['x-quillfen-account'] = named;
    let payload: BodyInit | undefined;
    if (body instanceof UploadBody) {
      headers['content-type'] = 'application/octet-stream';
      headers['x-quillfen-path'] = encodeBase64(new TextEncoder().encode(body.path));
      if (typeof body.sourceExtension === 'string' && body.sourceExtension !== '') {
        headers['x-quillfen-source-extension'] = body.sourceExtension;
      }
      headers['x-quillfen-visibility'] = String(body.visibility);
      payload = body.file as Uint8Array<ArrayBuffer>;
    } else if (body !== undefined) {
      headers['content-type'] = 'application/json';
      payload = JSON.stringify(body);
    }
    const signals = [AbortSignal.timeout(TIMEOUT_MS), ...(signal ? [signal] : [])];
    let response: Response;
    try {
      response = await fetcher(`${base}/v1${path}`, {
        method,
        headers,
        body: payload,
        credentials: 'same-origin',
        redirect: 'error',
        cache: 'no-store',
        keepalive: method === 'DELETE' && MCP_LINK.test(path),
        signal: AbortSignal.any(signals),
      });
    } catch {
      throw new QuillfenError('network');
    }
    const json = (response.headers.get('content-type') ?? '').includes('application/json');
    const ok = response.status >= 200 && response.status <= 299;
    try {
      if (!json && ok) return await response.blob();
      let data: unknown;
      if (json) {
        try {
          data = await response.json();
        } catch {
          // A broken success is no success; a broken error is still the status's error.
          if (ok) throw new QuillfenError('invalid_response', response.status);
        }
      }
      return readReply({ status: response.status, data });
    } catch (e) {
      if (e instanceof QuillfenError) throw e;
      throw new QuillfenError('network');
    }
  };
}
