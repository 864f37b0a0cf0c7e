// @vitest-environment jsdom
// The timeline's head across a change of period: every column stays where it stands and takes
// its new date, weekday, weekend shade and today mark; a rail that ends early drops columns.

import { describe, expect, test } from 'vitest';
import { render } from '../../../shell/testing/render';
import { shiftAnchor, timelineWindow, type Scale } from './days';
import { formatDay } from './format';
import { railColumns } from './rail';
import { TimelineHead } from './TimelineView';

const TODAY = '2024-01-13';

function head(anchor: string, scale: Scale) {
  return <TimelineHead head="Cards" columns={railColumns(timelineWindow(anchor, scale), TODAY)} width={4000} locale="en" weekdays={scale === 'days'} />;
}

/** What each drawn column shows, and where. */
function shown(host: HTMLElement) {
  return [...host.querySelectorAll<HTMLElement>('.timeline-column')].map((element) => ({
    element,
    date: element.dataset.date,
    left: element.style.left,
    text: element.textContent,
    weekend: element.classList.contains('weekend'),
    current: element.classList.contains('current'),
  }));
}

describe('the timeline head', () => {
  test.each([
    ['days, next period', '2024-01-10', 'days', 1],
    ['days, previous period', '2024-01-20', 'days', -1],
    ['weeks, next period', '2024-01-10', 'weeks', 1],
  ] as [string, string, Scale, 1 | -1][])('%s: the same columns in the same places, with the new dates', (_name, anchor, scale, direction) => {
    const view = render(head(anchor, scale));
    const before = shown(view.host);
    const next = shiftAnchor(anchor, scale, direction);
    view.rerender(head(next, scale));
    const after = shown(view.host);
    const wanted = railColumns(timelineWindow(next, scale), TODAY);
    expect(after.map((column) => column.element)).toEqual(before.map((column) => column.element));
    expect(after.map((column) => column.left)).toEqual(before.map((column) => column.left));
    expect(after.map(({ date, text, weekend, current }) => ({ date, text, weekend, current }))).toEqual(
      wanted.map((column) => ({
        date: column.date,
        text: formatDay(column.date, 'en', { day: 'numeric', month: 'short' }) + (scale === 'days' ? formatDay(column.date, 'en', { weekday: 'short' }) : ''),
        weekend: column.weekend,
        current: column.current,
      })),
    );
    expect(after.filter((column) => column.current).map((column) => column.date)).toEqual(wanted.filter((column) => column.current).map((column) => column.date));
    view.unmount();
  });

  test('a rail cut short at the last day keeps the leading columns and drops the rest', () => {
    const view = render(head('9999-11-01', 'weeks'));
    const before = shown(view.host);
    view.rerender(head('9999-12-31', 'weeks'));
    const after = shown(view.host);
    const wanted = railColumns(timelineWindow('9999-12-31', 'weeks'), TODAY);
    expect(after.length).toBe(wanted.length);
    expect(after.map((column) => column.element)).toEqual(before.slice(0, wanted.length).map((column) => column.element));
    expect([after.at(-1)!.date, after.at(-1)!.element.style.width]).toEqual(['9999-12-27', '80px']);
    view.unmount();
  });
});
