// Test hooks of the native cloud commands (testing programs only): each makes the call as the
// web client's own code does, so a test sees what the page would see.
import { invokeCommand } from './host/command';

export interface UpdateArgs {
  install: boolean;
  expected?: string;
  locale?: string;
}

export interface CloudHooks {
  /** The `api` command with a `Request` in either of its forms; resolves with the `ApiReply`. */
  cloudApi(request: unknown): Promise<unknown>;
  canResume(profile: unknown): Promise<boolean>;
  /** The `update` command; after an install it never answers, as the program restarts. */
  update(args: UpdateArgs): Promise<unknown>;
}

export function cloudHooks(): CloudHooks {
  return {
    cloudApi: (request) => invokeCommand('api', { request }),
    canResume: (profile) => invokeCommand<boolean>('can_resume', { profile }),
    update: (args) => invokeCommand('update', { ...args }),
  };
}
