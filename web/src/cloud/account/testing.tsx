// Test helpers of the account, guest and share views: a recording stand-in of the REST client
// and a session that holds only what the views read.
import { act } from 'react';
import { QuillfenError } from '../../shell/host/errors';
import type { Intent } from '../../shell/session';
import type { AccountUser } from './calls';

export interface Call {
  name: string;
  args: unknown[];
}

/** A REST client whose every method records its call and answers from `answers` (a value, an error or a function). */
export function recordingApi(answers: Record<string, unknown> = {}) {
  const calls: Call[] = [];
  const api = new Proxy(
    {},
    {
      get: (_, name: string) => {
        if (name === 'then') return undefined;
        return async (...args: unknown[]) => {
          calls.push({ name, args });
          let answer = answers[name];
          if (typeof answer === 'function') answer = await (answer as (...a: unknown[]) => unknown)(...args);
          if (answer instanceof Error) throw answer;
          return answer;
        };
      },
    },
  );
  return { api, calls, answers, named: (name: string) => calls.filter((c) => c.name === name).map((c) => c.args) };
}

export const refusal = (code: string, status = 400, details?: unknown) => new QuillfenError(code, status, details);

export function fakeSession(api: unknown, options: { user?: AccountUser | null; desktop?: boolean; origin?: string | null; intent?: Intent } = {}) {
  const listeners = new Set<() => void>();
  let version = 0;
  const session = {
    api,
    env: { api: options.origin === undefined ? 'https://cloud.example' : options.origin },
    desktop: options.desktop ?? true,
    user: options.user ?? null,
    intent: options.intent ?? {},
    logins: [] as unknown[],
    accepted: 0,
    loginAnswer: null as Error | null | ((credentials: unknown) => Error | null),
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    snapshot: () => version,
    notify: () => {
      version++;
      for (const listener of listeners) listener();
    },
    async login(credentials: unknown) {
      session.logins.push(credentials);
      const answer = typeof session.loginAnswer === 'function' ? session.loginAnswer(credentials) : session.loginAnswer;
      if (answer) throw answer;
      session.user = { id: 'u1', session: 's1', name: 'Ann' };
    },
    async accept() {
      session.accepted++;
    },
  };
  return session;
}

export function typeInto(input: Element | null, text: string): void {
  if (!(input instanceof HTMLInputElement) && !(input instanceof HTMLTextAreaElement)) throw new Error('no field');
  const proto = input instanceof HTMLInputElement ? HTMLInputElement.prototype : HTMLTextAreaElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(input, text);
    input.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

/** The field whose label reads `label`. */
export function field(host: HTMLElement, label: string): HTMLInputElement {
  for (const element of host.querySelectorAll('label.field')) {
    if (element.querySelector('.field-label')?.textContent === label) return element.querySelector('input, textarea, select') as HTMLInputElement;
  }
  throw new Error(`no field ${label}`);
}

export function button(host: HTMLElement, text: string): HTMLButtonElement {
  const found = [...host.querySelectorAll('button')].find((b) => b.textContent === text || b.getAttribute('aria-label') === text);
  if (!found) throw new Error(`no button ${text}: ${[...host.querySelectorAll('button')].map((b) => b.textContent).join(', ')}`);
  return found;
}

export function press(target: HTMLElement): void {
  act(() => target.click());
}

export function submitForm(host: HTMLElement): void {
  const form = host instanceof HTMLFormElement ? host : host.querySelector('form')!;
  act(() => {
    form.dispatchEvent(new Event('submit', { bubbles: true, cancelable: true }));
  });
}
