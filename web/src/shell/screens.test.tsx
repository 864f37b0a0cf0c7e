// @vitest-environment jsdom
// Every text the shell's screens show comes from the dictionary or an inline pair: rendered
// with a table that marks each message, every text node, label, title and placeholder is
// either marked or is data (paths, the version, the brand, the language names).
import { afterEach, describe, expect, test, vi } from 'vitest';
import { dictionary, type Messages } from './i18n/dictionary';
import { SettingsDialog } from './settings/SettingsDialog';
import { ProjectList } from './start/ProjectList';
import { StartScreen } from './start/StartScreen';
import { click, render, settle, type Rendered } from './testing/render';
import { desktopSession } from './testing/session';
import { UpdateProvider } from './updates/provider';

vi.mock('./i18n/pair', () => ({
  pick: (pair: readonly [string, string], _locale: string, ...args: unknown[]) => `⟦${pair[1]}${args.map((a) => ` ${String(a)}`).join('')}⟧`,
}));

const marked: Messages = Object.fromEntries(
  Object.entries(dictionary).map(([key, pair]) => {
    const holes = [...new Set(pair[1].match(/\{\d+\}/g) ?? [])].join(' ');
    const text = `⟦${key}${holes ? ` ${holes}` : ''}⟧`;
    return [key, [text, text]];
  }),
);

const PATHS = ['/home/ann/Notes', '/home/ann/Work', '/home/ann/Ещё', '/srv/a', '/srv/b', '/srv/c'];
const DATA = [...PATHS, '0.1.3', 'Quillfen', 'Русский', 'English', 'EN', 'RU', 'Linux', '—'];

function unmarkedTexts(root: ParentNode): string[] {
  const found: string[] = [];
  const check = (text: string | null) => {
    if (!text) return;
    let rest = text.replace(/⟦[^⟧]*⟧/g, '');
    for (const data of DATA) rest = rest.split(data).join('');
    if (rest.replace(/[\s·:@,.()\-–/]/g, '') !== '') found.push(text);
  };
  const walker = document.createTreeWalker(root as Node, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) check(node.textContent);
  for (const el of root.querySelectorAll('[aria-label], [title], [placeholder]')) {
    check(el.getAttribute('aria-label'));
    check(el.getAttribute('title'));
    check(el.getAttribute('placeholder'));
  }
  return found;
}

const session = (recent: string[], api: string | null = null) => desktopSession({ recent, api });

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === label || b.getAttribute('aria-label') === label)!;

describe('every text of the shell is marked or is data', () => {
  test('the welcome screen', async () => {
    const s = await session([]);
    view = render(
      <UpdateProvider session={s} enabled>
        <StartScreen session={s} />
      </UpdateProvider>,
      { table: marked },
    );
    await settle();
    expect(document.querySelector('.start-title')?.textContent).toBe('⟦welcome⟧');
    expect(unmarkedTexts(document.body)).toEqual([]);
    // The check itself sees a text that slipped past the table.
    const stray = document.createElement('p');
    stray.innerHTML = '<span title="Open">⟦open⟧</span> /home/ann/Notes · Open';
    expect(unmarkedTexts(stray)).toEqual([' /home/ann/Notes · Open', 'Open']);
  });

  test('the list with search, an entry menu, the language menu and the create dialog', async () => {
    const s = await session(PATHS);
    view = render(
      <UpdateProvider session={s} enabled>
        <StartScreen session={s} />
      </UpdateProvider>,
      { table: marked },
    );
    await settle();
    expect(document.querySelector('input[type=search]')).not.toBeNull();
    click(document.querySelector('.project-more')!);
    await settle();
    expect(document.querySelector('.action-dropdown')).not.toBeNull();
    expect(unmarkedTexts(document.body)).toEqual([]);
    click(document.querySelector('.appearance-language')!);
    await settle();
    expect(unmarkedTexts(document.body)).toEqual([]);
    click(button('⟦newProject⟧'));
    await settle();
    expect(document.querySelector('dialog')).not.toBeNull();
    expect(unmarkedTexts(document.body)).toEqual([]);
  });

  test('the settings views', async () => {
    const s = await session(PATHS);
    view = render(
      <UpdateProvider session={s} enabled>
        <SettingsDialog session={s} onClose={() => {}} />
      </UpdateProvider>,
      { table: marked },
    );
    await settle();
    expect(unmarkedTexts(document.body)).toEqual([]);
    for (const row of ['⟦Themes and accent⟧', '⟦privacySettings⟧', '⟦versionInfo⟧']) {
      click([...document.querySelectorAll<HTMLButtonElement>('.row')].find((b) => b.textContent?.startsWith(row))!);
      await settle();
      expect(unmarkedTexts(document.body), row).toEqual([]);
      // Without an update channel the panel says so and offers no check.
      if (row === '⟦versionInfo⟧') expect(document.querySelector('.version-hint')?.textContent).toBe('⟦noUpdateChannel⟧');
      click(button('⟦back⟧'));
      await settle();
    }
  });
});

describe('the project list as a chooser', () => {
  test('runs onChoose after a successful choice; a failure with no project open goes to the notice', async () => {
    const s = await session(PATHS.slice(0, 2));
    const onChoose = vi.fn();
    const open = vi.spyOn(s, 'openFolder').mockResolvedValueOnce(undefined).mockRejectedValueOnce(Object.assign(new Error('not_found'), { code: 'not_found' }));
    view = render(<ProjectList session={s} onChoose={onChoose} />);
    await settle();
    click(document.querySelectorAll('.project-main')[1]!);
    await settle();
    expect(open).toHaveBeenCalledWith({ id: 'id1' });
    expect(onChoose).toHaveBeenCalledTimes(1);
    click(document.querySelectorAll('.project-main')[0]!);
    await settle();
    expect(onChoose).toHaveBeenCalledTimes(1);
    expect(s.notice).toBe('not_found');
    expect(document.querySelector('.project-list .form-error')).toBeNull();
  });
});

describe('the cloud heading of the project list', () => {
  test.each([
    ['without a cloud origin', null, false],
    ['with a cloud origin and no account', 'https://cloud.example', true],
  ])('%s', async (_name, api, shown) => {
    const s = await session(PATHS.slice(0, 1), api);
    view = render(<ProjectList session={s} />, { table: marked });
    await settle();
    const headings = [...document.querySelectorAll('.section-title')].map((h) => h.textContent);
    expect(headings.includes('⟦cloudProjects⟧')).toBe(shown);
    expect(headings).toContain('⟦localProjects⟧');
  });
});
