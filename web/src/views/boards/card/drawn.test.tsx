// @vitest-environment jsdom
// The card body's redraws: what it shows changing is drawn at once and only once; a redraw of the
// window that changes nothing it shows reaches it at low priority.

import { memo } from 'react';
import { describe, expect, test } from 'vitest';
import { render } from '../../../shell/testing/render';
import { useDrawnRedraw } from './drawn';

/** Renders the hook's answer into a kept child that draws only when it changes, and counts those draws. */
function harness() {
  const draws: string[] = [];
  // Kept as the body is: drawn again when the card or the redraw it follows changes.
  const Child = memo(function Child({ seen }: { seen: { name: string }; card: object }) {
    draws.push(seen.name);
    return null;
  });
  function Panel({ redraw, card }: { redraw: { name: string }; card: object }) {
    return <Child seen={useDrawnRedraw(redraw, [card])} card={card} />;
  }
  return { draws, Panel };
}

describe('the card body follows the window', () => {
  test.each([
    ['a change of the card draws it once, with that redraw', true, ['w1', 'w2']],
    ['a redraw that leaves the card as it was reaches it once, afterwards', false, ['w1', 'w2']],
  ])('%s', (_name, changeCard, expected) => {
    const { draws, Panel } = harness();
    const first = { id: 'c' };
    const view = render(<Panel redraw={{ name: 'w1' }} card={first} />);
    view.rerender(<Panel redraw={{ name: 'w2' }} card={changeCard ? { id: 'c' } : first} />);
    expect(draws).toEqual(expected);
    view.unmount();
  });
});
