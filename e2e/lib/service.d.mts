// Types of the stand-in service for the web client's unit tests, which run it in-process.
export declare class ServiceError extends Error {
  status: number;
  code: string;
  details?: unknown;
}
export declare function refuse(status: number, code: string, details?: unknown): never;

export interface ServiceUser {
  id: string;
  email: string;
  password: string;
  name: string;
  username: string;
  locale: string;
  preferences: Record<string, unknown>;
  code?: string;
  [member: string]: unknown;
}

export interface ServiceSession {
  token: string;
  id: string;
  user: string;
  device: string;
  expires: number;
  seen: number;
}

export interface ServiceCall {
  method: string;
  path: string;
  params: Record<string, string>;
  query: URLSearchParams;
  headers: Record<string, string | undefined>;
  body: any;
  raw: Uint8Array | undefined;
  user: ServiceUser;
  session: ServiceSession;
  service: Service;
}

export interface Fault {
  status?: number;
  error?: string;
  details?: unknown;
  drop?: boolean;
  before?: boolean;
  malformed?: boolean;
  times?: number;
  hits?: number;
  [member: string]: unknown;
}

export interface ServiceReply {
  status?: number;
  headers?: Record<string, string>;
  body?: string | Uint8Array;
  drop?: boolean;
}

export interface Service {
  Y: unknown;
  now(): number;
  users: Map<string, ServiceUser>;
  sessions: Map<string, ServiceSession>;
  projects: Map<string, any>;
  log: { method: string; path: string; query: Record<string, string>; status: number; account: string | null; body?: unknown }[];
  registration: boolean;
  route(method: string, pattern: string, handler: (call: ServiceCall) => unknown, options?: { auth?: boolean }): void;
  fault(method: string, pattern: string, fault: Fault): Fault & { hits: number; times: number };
  clearFaults(): void;
  onClose(stop: () => void): void;
  close(): void;
  addUser(fields: Partial<ServiceUser> & { email: string }): ServiceUser;
  userByEmail(email: string): ServiceUser | undefined;
  openSession(user: ServiceUser, device?: string): ServiceSession;
  expireSessions(user: string): void;
  account(user: ServiceUser, session: ServiceSession): Record<string, unknown>;
  role(project: any, user: string): number;
  projectFor(call: ServiceCall, least?: number): any;
  createProject(fields: { id?: string; name: string; owner: string; personal?: boolean }): any;
  projectInits: ((project: any) => void)[];
  handle(request: { method: string; url: string; headers?: Record<string, string | undefined>; body?: Uint8Array }): Promise<ServiceReply>;
  [member: string]: any;
}

export declare function createService(options?: { Y?: unknown; now?: () => number; areas?: ((service: Service) => void)[] }): Service;
export declare function projectRecord(service: Service, project: unknown, user: string): Record<string, unknown>;
export declare function serveService(service: Service, certs: { key: string; cert: string }): Promise<{ origin: string; close(): Promise<void>; requests: unknown[] }>;
export declare function webYjs(): Promise<unknown>;
export declare function startCloud(home: unknown, options?: { areas?: ((service: Service) => void)[] }): Promise<unknown>;
export declare function joinCloud(home: unknown, cloud: unknown): Promise<{ stop(): void }>;
