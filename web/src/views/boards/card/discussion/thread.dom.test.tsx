// @vitest-environment jsdom
// Choosing a mention puts the name in the field with the caret after it at once: letters typed
// right after the choice, before the next frame, must follow the name, wherever it stands.
import { act } from 'react';
import { afterEach, expect, test } from 'vitest';
import { render, type Rendered } from '../../../../shell/testing/render';
import { cloudWork } from '../../fixture';
import { cardText } from '../messages';
import { CommentThread } from './CommentThread';

const t = cardText('en', (key) => key);

let view: Rendered | null = null;
afterEach(() => {
  view?.unmount();
  view = null;
});

function typeInto(field: HTMLTextAreaElement, value: string, caret: number) {
  const set = Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value')!.set!;
  act(() => {
    set.call(field, value);
    field.setSelectionRange(caret, caret);
    field.dispatchEvent(new Event('input', { bubbles: true }));
  });
}

test.each([
  ['a name at the end of the text', 'Ready @bo', 9, 'Ready @Bob ', 11],
  ['a name in the middle of the text', 'Hi @bo and more', 6, 'Hi @Bob  and more', 8],
])('%s: the caret stands after the chosen name before any frame', (_name, typed, at, text, caret) => {
  view = render(<CommentThread w={cloudWork()} t={t} locale="en" me="Me" comments={() => []} writable resolvable={false} send={async () => undefined} resolve={async () => undefined} />);
  const field = view.host.querySelector('textarea')!;
  act(() => field.focus());
  typeInto(field, typed, at);
  const option = [...view.host.querySelectorAll<HTMLButtonElement>('.card-mentions button')].find((button) => button.textContent === 'Bob')!;
  act(() => option.click());
  expect(field.value).toBe(text);
  expect([field.selectionStart, field.selectionEnd]).toEqual([caret, caret]);
  expect(document.activeElement).toBe(field);
});
