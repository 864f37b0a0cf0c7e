// @vitest-environment jsdom
import { useState } from 'react';
import { afterEach, describe, expect, test, vi } from 'vitest';
import { QuillfenError } from '../host/errors';
import { click, key, pointer, rect, render, settle, type Rendered } from '../testing/render';
import { useAction, type ActionRunner } from './action';
import { Avatar, Segment, initials } from './controls';
import { Dialog, Prompt } from './dialog';
import { placePopover } from './placement';
import { MenuButton } from './popover';
import { MoreHorizontal } from 'lucide-react';

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
  document.body.innerHTML = '';
});

function DialogHarness({ busy = false, onClose }: { busy?: boolean; onClose(): void }) {
  return (
    <Dialog title="Title" onClose={onClose} busy={busy}>
      <input type="radio" name="r" />
      <input name="first" />
    </Dialog>
  );
}

describe('Dialog', () => {
  test('focuses the first input (not an unselected radio) and gives focus back when it goes', () => {
    const trigger = document.createElement('button');
    document.body.append(trigger);
    trigger.focus();
    const onClose = vi.fn();
    view = render(<DialogHarness onClose={onClose} />);
    expect((document.activeElement as HTMLInputElement).name).toBe('first');
    view.rerender(<></>);
    expect(document.activeElement).toBe(trigger);
  });

  test('Escape closes, except while busy, and never reaches the page', () => {
    const onClose = vi.fn();
    const page = vi.fn();
    document.addEventListener('keydown', page);
    view = render(<DialogHarness onClose={onClose} busy />);
    const input = document.querySelector('input[name=first]')!;
    key(input, 'Escape');
    expect(onClose).not.toHaveBeenCalled();
    view.rerender(<DialogHarness onClose={onClose} />);
    key(input, 'Escape');
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(page).not.toHaveBeenCalled();
    document.removeEventListener('keydown', page);
  });

  test.each([
    ['released where it went down', 0, true],
    ['released within 8 pixels', 7, true],
    ['dragged 20 pixels', 20, false],
  ])('a backdrop press %s', (_, move, closes) => {
    const onClose = vi.fn();
    view = render(<DialogHarness onClose={onClose} />);
    const dialog = document.querySelector('dialog')!;
    rect(dialog, 100, 100, 200, 200);
    pointer(dialog, 'pointerdown', 50, 50);
    pointer(dialog, 'pointermove', 50 + move, 50);
    click(dialog, 50 + move, 50);
    expect(onClose).toHaveBeenCalledTimes(closes ? 1 : 0);
  });

  test('a click that started inside the dialog does not close it', () => {
    const onClose = vi.fn();
    view = render(<DialogHarness onClose={onClose} />);
    const dialog = document.querySelector('dialog')!;
    rect(dialog, 100, 100, 200, 200);
    pointer(document.querySelector('input[name=first]')!, 'pointerdown', 150, 150);
    click(dialog, 50, 50);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('Popover', () => {
  const area = { left: 0, top: 0, right: 1000, bottom: 800 };
  test.each([
    ['room below: below', { top: 100, bottom: 130 }, false],
    ['near the bottom with more room above: above', { top: 700, bottom: 730 }, true],
    ['near the top: below even when it does not fit', { top: 20, bottom: 50 }, false],
  ])('%s', (_, anchor, above) => {
    const placed = placePopover({ anchor: { left: 400, right: 440, ...anchor }, width: 200, height: 300, area, align: 'left' });
    expect(placed.above).toBe(above);
    expect(placed.left).toBe(400);
    if (above) expect(placed.top + Math.min(300, placed.maxHeight)).toBeLessThanOrEqual(anchor.top - 5);
    else expect(placed.top).toBeGreaterThanOrEqual(Math.min(anchor.bottom + 5, 800 - 8 - 300));
  });

  test('stays 8 pixels inside the area and is never wider than it', () => {
    const placed = placePopover({ anchor: { left: 990, right: 1000, top: 100, bottom: 120 }, width: 300, height: 100, area, align: 'left' });
    expect(placed.left).toBe(1000 - 8 - 300);
    expect(placed.maxWidth).toBe(1000);
  });

  test('Escape in a menu inside a dialog closes only the menu, and focus returns to its button', () => {
    const onClose = vi.fn();
    view = render(
      <Dialog title="T" onClose={onClose}>
        <MenuButton label="More" icon={MoreHorizontal}>
          {() => (
            <>
              <button type="button">One</button>
              <button type="button">Two</button>
            </>
          )}
        </MenuButton>
      </Dialog>,
    );
    const button = document.querySelector<HTMLButtonElement>('[aria-haspopup=menu]')!;
    click(button);
    const menu = document.querySelector('.action-dropdown')!;
    expect(menu.closest('dialog')).not.toBeNull();
    expect(document.activeElement?.textContent).toBe('One');
    key(document.activeElement!, 'ArrowDown');
    expect(document.activeElement?.textContent).toBe('Two');
    key(document.activeElement!, 'ArrowDown');
    expect(document.activeElement?.textContent).toBe('One');
    key(document.activeElement!, 'Escape');
    expect(document.querySelector('.action-dropdown')).toBeNull();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.activeElement).toBe(button);
  });
});

describe('the action runner', () => {
  function Runner({ expose }: { expose(runner: ActionRunner): void }) {
    const runner = useAction();
    expose(runner);
    return <p>{runner.error ?? (runner.busy ? 'busy' : 'idle')}</p>;
  }

  test('ignores a second start, stores the error code, and clears busy', async () => {
    let runner!: ActionRunner;
    view = render(<Runner expose={(r) => (runner = r)} />);
    let release!: () => void;
    const first = runner.run(() => new Promise<void>((r) => (release = r)));
    const second = await runner.run(() => 'never');
    expect(second).toBeUndefined();
    await settle();
    expect(view.host.textContent).toBe('busy');
    release();
    expect(await first).toBe(true);
    const failed = await runner.run(() => {
      throw new QuillfenError('io', 0, 'io: /secret/path');
    });
    await settle();
    expect(failed).toBe(false);
    // The code, not the message: "io: detail" shows the text of io.
    expect(view.host.textContent).toBe('io');
    await runner.run(() => Promise.reject(new Error('io: disk gone')));
    await settle();
    expect(view.host.textContent).toBe('io');
  });
});

describe('Prompt', () => {
  test('only spaces fails with invalid_name and stays open', async () => {
    const onSubmit = vi.fn();
    const onClose = vi.fn();
    view = render(<Prompt title="Name" label="Name" onSubmit={onSubmit} onClose={onClose} />);
    const input = document.querySelector<HTMLInputElement>('input[name=value]')!;
    input.value = '   ';
    const form = document.querySelector('form')!;
    await settle();
    form.requestSubmit();
    await settle();
    expect(onSubmit).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    expect(document.querySelector('.form-error')?.textContent).toBe('Enter a valid name.');
    input.value = '  Notes ';
    form.requestSubmit();
    await settle();
    expect(onSubmit).toHaveBeenCalledWith('Notes');
    expect(onClose).toHaveBeenCalled();
  });
});

describe('small controls', () => {
  test.each([
    ['ann lee', 'AL'],
    ['Ann', 'A'],
    ['  мария  петрова  иванова', 'МП'],
    ['', ''],
  ])('initials of %j', (name, want) => expect(initials(name)).toBe(want));

  test('an avatar badge has the name as its label and a font of at least 11 pixels', () => {
    view = render(<Avatar name="ann lee" size={20} />);
    const badge = view.host.querySelector<HTMLElement>('[role=img]')!;
    expect(badge.getAttribute('aria-label')).toBe('ann lee');
    expect(badge.style.fontSize).toBe('11px');
  });

  test('a segment moves and chooses with the arrows, wrapping, and Home and End', () => {
    function Harness() {
      const [value, setValue] = useState<'a' | 'b' | 'c'>('a');
      return (
        <Segment
          label="S"
          value={value}
          onChange={(next) => setValue(next as 'a' | 'b' | 'c')}
          options={[
            { id: 'a', text: 'A' },
            { id: 'b', text: 'B' },
            { id: 'c', text: 'C' },
          ]}
        />
      );
    }
    view = render(<Harness />);
    const pressed = () => view!.host.querySelector('[aria-pressed=true]')?.textContent;
    const group = view.host.querySelector('[role=group]')!;
    key(group, 'ArrowLeft');
    expect(pressed()).toBe('C');
    key(group, 'ArrowRight');
    expect(pressed()).toBe('A');
    key(group, 'End');
    expect(pressed()).toBe('C');
    key(group, 'ArrowRight', { altKey: true });
    expect(pressed()).toBe('C');
  });
});
