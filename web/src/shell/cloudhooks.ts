// Test hooks of the native cloud commands (testing programs only): each makes the call as the
// web client's own code does, so a test sees what the page would see.
import { invokeCommand } from './host/command';
import type { Credentials, Session } from './session';

export interface UpdateArgs {
  install: boolean;
  expected?: string;
  locale?: string;
}

/** What the session shows of the account. */
export interface AccountState {
  user: { id: string; name?: string; email?: string } | null;
  offline: boolean;
  unverified: boolean;
  notice: string | null;
  projects: { id: string; name: string }[];
}

export interface CloudHooks {
  /** Signs in as the sign-in form does (`Session.login`). */
  login(credentials: Credentials): Promise<AccountState>;
  /** Signs out as the account view does (`Session.logout`). */
  logout(): Promise<AccountState>;
  account(): Promise<AccountState>;
  /** The `api` command with a `Request` in either of its forms; resolves with the `ApiReply`. */
  cloudApi(request: unknown): Promise<unknown>;
  canResume(profile: unknown): Promise<boolean>;
  /** The `update` command; after an install it never answers, as the program restarts. */
  update(args: UpdateArgs): Promise<unknown>;
}

function accountState(session: Session): AccountState {
  const user = session.user;
  return {
    user: user ? { id: user.id, name: user.name, email: user.email } : null,
    offline: session.offline,
    unverified: user !== null && session.unverified === user,
    notice: session.notice,
    projects: session.projects.map(({ id, name }) => ({ id, name })),
  };
}

export function cloudHooks(session: () => Promise<Session>): CloudHooks {
  return {
    login: async (credentials) => {
      const s = await session();
      await s.login(credentials);
      return accountState(s);
    },
    logout: async () => {
      const s = await session();
      await s.logout();
      return accountState(s);
    },
    account: async () => accountState(await session()),
    cloudApi: (request) => invokeCommand('api', { request }),
    canResume: (profile) => invokeCommand<boolean>('can_resume', { profile }),
    update: (args) => invokeCommand('update', { ...args }),
  };
}
