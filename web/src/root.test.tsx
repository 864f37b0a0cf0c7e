// @vitest-environment jsdom
// The window as a whole: what fills it while a project opens, and what survives that.
import { afterEach, describe, expect, test } from 'vitest';
import { App } from './root';
import { click, render, settle, type Rendered } from './shell/testing/render';
import { desktopSession } from './shell/testing/session';

/** A desktop session with one recent folder whose folder commands of the kinds in `refused` fail. */
const session = (refused: Record<string, string>) => desktopSession({ recent: ['/home/ann/Notes'], refused });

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
