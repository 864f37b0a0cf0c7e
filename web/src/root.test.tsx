// @vitest-environment jsdom
// The window as a whole: what fills it while a project opens, and what survives that.
import { afterEach, describe, expect, test } from 'vitest';
import { App } from './root';
import { Session } from './shell/session';
import { click, render, settle, type Rendered } from './shell/testing/render';
import { LocalCacheStore } from './store/local';
import { localFake } from './store/localFake';
import type { FolderDriver } from './workspace/files/folder';

/** A desktop session with one recent folder whose folder commands of the kinds in `refused` fail. */
async function session(refused: Record<string, string>): Promise<Session> {
  const cache = localFake();
  const folders: FolderDriver = {
    invoke: async <T,>(_name: string, args?: Record<string, unknown>) => {
      const command = args?.command as { kind: string };
      if (command.kind in refused) throw refused[command.kind];
      if (command.kind === 'recent') return [['id0', '/home/ann/Notes']] as T;
      return cache.run(command as Record<string, unknown>) as Promise<T>;
    },
    listen: async () => async () => {},
  };
  const made = new Session(false, undefined, {
    folders,
    db: new LocalCacheStore(cache.run),
    environment: async () => ({ platform: 'linux', api: null, version: '0.1.3', updates: false }),
    onCloseRequested: undefined,
  });
  await made.start();
  return made;
}

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label)!;

describe('a project that does not open from the start screen says why', () => {
  // While a project opens with none open, the loading view takes the window: what the list or
  // its dialog kept would vanish with them.
  const choices: [string, Record<string, string>, () => void, string][] = [
    ['a recent folder that was moved away', { open: 'not_found' }, () => click(document.querySelector('.project-main')!), 'File or entry not found.'],
    [
      'a new project whose folder is taken',
      { pick: 'already_exists' },
      () => {
        click(button('Create project'));
        document.querySelector<HTMLInputElement>('dialog input[name="value"]')!.value = 'Notes';
        click(document.querySelector('dialog button[type="submit"]')!);
      },
      'Name already in use.',
    ],
  ];
  test.each(choices)('%s', async (_name, refused, choose, message) => {
    const s = await session(refused);
    view = render(<App session={s} />);
    await settle();
    choose();
    await settle();
    expect(s.notice).toBe(Object.values(refused)[0]);
    expect(document.querySelector('.start-main .form-error')?.textContent).toBe(message);
    expect(document.querySelectorAll('.form-error')).toHaveLength(1);
  });
});
