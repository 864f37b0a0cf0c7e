// What the account views use of the cloud REST client and of the session: the calls as the
// client names them, so a test can hand in a recording stand-in.
import type { Intent } from '../../shell/session';

export interface SecurityState {
  enabled: boolean;
  available?: boolean;
  recoveryRemaining?: number;
}

export interface SecurityChange {
  action: 'start' | 'confirm' | 'disable' | 'regenerate' | 'password';
  password?: string;
  newPassword?: string;
  code?: string;
}

export interface DeviceSession {
  id: string;
  device: string;
  seen: string;
  current?: boolean;
}

export interface AccountApi {
  authOptions(): Promise<{ registration?: string }>;
  register(body: { name: string; password: string; locale: string; email?: string; username?: string }): Promise<unknown>;
  forgot(body: { email: string }): Promise<unknown>;
  resend(body: { email: string }): Promise<unknown>;
  verify(body: { token: string; password: string }): Promise<unknown>;
  reset(body: { token: string; password: string }): Promise<unknown>;
  accountSecurity(): Promise<SecurityState>;
  changeSecurity(body: SecurityChange): Promise<{ key?: string; uri?: string; codes?: string[] } | null | undefined>;
  profileImage(kind: 'avatar' | 'cover', signal?: AbortSignal): Promise<Blob>;
  sessions(): Promise<DeviceSession[]>;
  revokeSession(id: string): Promise<unknown>;
  deleteAccount(body: { email: string; password: string; code?: string }): Promise<unknown>;
}

export interface AccountUser {
  id: string;
  session: string;
  name?: string;
  username?: string | null;
  email?: string | null;
  avatar?: string | null;
  cover?: string | null;
}

/** The session as the account views read and call it. */
export interface AccountSession {
  readonly api: unknown;
  readonly env: { api: string | null } | null;
  readonly desktop: boolean;
  readonly user: AccountUser | null;
  intent: Intent;
  notify(): void;
  login(credentials: { email: string; password: string } | { challenge: string; code: string }): Promise<void>;
  accept(): Promise<void>;
}

export function accountApi(session: { readonly api: unknown }): AccountApi {
  return session.api as AccountApi;
}

/** The account a call started for is still signed in with the same session, else `denied`. */
export function sameUser(session: { readonly user: AccountUser | null }, before: AccountUser | null): boolean {
  return !!before && session.user?.id === before.id && session.user.session === before.session;
}

/** What the profile form needs beyond the account views' common part. */
export interface ProfileSession extends AccountSession {
  updateProfile(fields: Record<string, unknown>): Promise<void>;
  setProfileImage(kind: 'avatar' | 'cover', image: string | null): Promise<void>;
}

export interface EndingSession extends AccountSession {
  ensureSubmitted(): Promise<void>;
  end(full: boolean): Promise<void>;
}
