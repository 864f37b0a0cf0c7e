// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, test, vi } from 'vitest';
import { ContextSurface } from './context';
import { FailureBoundary } from './failure';
import type { Session } from './session';
import { click, render, settle, type Rendered } from './testing/render';

let view: Rendered | null = null;
let clipboard: { writeText: ReturnType<typeof vi.fn>; readText: ReturnType<typeof vi.fn> };

beforeEach(() => {
  clipboard = { writeText: vi.fn(async () => {}), readText: vi.fn(async () => 'pasted') };
  Object.defineProperty(navigator, 'clipboard', { value: clipboard, configurable: true });
  // jsdom has no editing commands: the direct replacement with an input event is taken.
  document.execCommand = () => false;
});
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

function surface(report = vi.fn()) {
  view = render(
    <ContextSurface report={report}>
      <input aria-label="field" defaultValue="hello world" />
      <input aria-label="locked" defaultValue="fixed" readOnly />
      <p>
        Plain <a href="https://example.com/x">link</a> <a href="ftp://example.com/f">other</a>
      </p>
    </ContextSurface>,
  );
  return report;
}

function menuAt(target: Element): string[] {
  click(target);
  target.dispatchEvent(new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 10, clientY: 10 }));
  return [...document.querySelectorAll<HTMLButtonElement>('.context-menu button')].map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`);
}

async function choose(label: string) {
  const item = [...document.querySelectorAll<HTMLButtonElement>('.context-menu button')].find((b) => b.textContent === label)!;
  click(item);
  await settle();
}

describe('the context menu', () => {
  test('offers what the place allows', async () => {
    surface();
    const { act } = await import('react');
    const items = (target: Element) => {
      act(() => void menuAt(target));
      const found = [...document.querySelectorAll<HTMLButtonElement>('.context-menu button')].map((b) => `${b.textContent}${b.disabled ? ' (off)' : ''}`);
      act(() => void document.dispatchEvent(new MouseEvent('pointerdown', { bubbles: true })));
      return found;
    };
    const field = document.querySelector<HTMLInputElement>('[aria-label=field]')!;
    field.setSelectionRange(0, 5);
    expect(items(field)).toEqual(['Cut', 'Copy', 'Paste', 'Select all']);
    expect(items(document.querySelector('[aria-label=locked]')!)).toEqual(['Cut (off)', 'Copy (off)', 'Paste (off)', 'Select all']);
    expect(items(document.querySelector('a[href^=https]')!)).toEqual(['Copy (off)', 'Copy link', 'Select all']);
    expect(items(document.querySelector('a[href^=ftp]')!)).toEqual(['Copy (off)', 'Select all']);
  });

  test('a failed clipboard write keeps the cut text and reports clipboard_write', async () => {
    const report = surface();
    clipboard.writeText.mockRejectedValue(new Error('denied'));
    const field = document.querySelector<HTMLInputElement>('[aria-label=field]')!;
    field.setSelectionRange(0, 5);
    const { act } = await import('react');
    act(() => void menuAt(field));
    await choose('Cut');
    expect(field.value).toBe('hello world');
    expect(report.mock.calls[0]![0]).toMatchObject({ code: 'clipboard_write' });
  });

  test('cut deletes once the clipboard holds the text', async () => {
    surface();
    const field = document.querySelector<HTMLInputElement>('[aria-label=field]')!;
    const inputs: string[] = [];
    field.addEventListener('input', (e) => inputs.push((e as InputEvent).inputType));
    field.setSelectionRange(0, 6);
    const { act } = await import('react');
    act(() => void menuAt(field));
    await choose('Cut');
    expect(clipboard.writeText).toHaveBeenCalledWith('hello ');
    expect(field.value).toBe('world');
    expect(inputs).toEqual(['deleteByCut']);
  });

  test('a paste that cannot read the clipboard reports clipboard_read and leaves the field', async () => {
    const report = surface();
    clipboard.readText.mockRejectedValue(new Error('denied'));
    const field = document.querySelector<HTMLInputElement>('[aria-label=field]')!;
    const { act } = await import('react');
    act(() => void menuAt(field));
    await choose('Paste');
    expect(field.value).toBe('hello world');
    expect(report.mock.calls[0]![0]).toMatchObject({ code: 'clipboard_read' });
  });

  test('a paste into a field that changed meanwhile inserts nothing', async () => {
    surface();
    let release!: (text: string) => void;
    clipboard.readText.mockReturnValue(new Promise((r) => (release = r)));
    const field = document.querySelector<HTMLInputElement>('[aria-label=field]')!;
    const { act } = await import('react');
    act(() => void menuAt(field));
    await choose('Paste');
    field.value = 'typed meanwhile';
    release('pasted');
    await settle();
    expect(field.value).toBe('typed meanwhile');
  });
});

describe('the failure view', () => {
  function Broken({ fail }: { fail: { now: boolean } }): never | string {
    if (fail.now) throw new Error('render failed');
    return 'rendered again';
  }

  test('replaces a failed view with the page text, and retry renders it again', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const work = { isClosed: false, page: { id: 'p1' }, text: () => '# Draft text\n' };
    const session = { work, report: vi.fn(), run: vi.fn(), close: vi.fn() } as unknown as Session;
    const fail = { now: true };
    view = render(
      <FailureBoundary session={session}>
        <Broken fail={fail} />
      </FailureBoundary>,
    );
    expect(view.host.querySelector('h2')?.textContent).toBe('This view couldn’t be shown');
    expect(view.host.querySelector('textarea')?.value).toBe('# Draft text\n');
    expect([...view.host.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Copy the text', 'Try again', 'Close project']);
    fail.now = false;
    click([...view.host.querySelectorAll('button')].find((b) => b.textContent === 'Try again')!);
    expect(view.host.textContent).toBe('rendered again');
  });
});
