// @vitest-environment jsdom
import { Suspense, type ComponentType } from 'react';
import { renderToString } from 'react-dom/server';
import { expect, test, vi } from 'vitest';
import { preloadSubViews, subView } from './subviews';

vi.mock('./table/index', () => ({ TableView: () => <p>the table</p> }));
vi.mock('./list/list', () => ({ ListView: () => <p>the list</p> }));
vi.mock('./list/gallery', () => ({ GalleryView: () => <p>the gallery</p> }));
vi.mock('./time/calendar', () => ({ CalendarView: () => <p>the calendar</p> }));
vi.mock('./time/timeline', () => ({ TimelineView: () => <p>the timeline</p> }));

const drawn = (kind: string) => {
  const View = subView(kind) as unknown as ComponentType;
  // The server renderer draws once: a view that suspends leaves its fallback.
  return renderToString(
    <Suspense fallback={<p>waiting</p>}>
      <View />
    </Suspense>,
  );
};

test('a board view suspends until its chunk is in; once the views are loaded each draws in the render that first meets it', async () => {
  expect(drawn('calendar')).toContain('waiting');
  await preloadSubViews();
  for (const kind of ['table', 'list', 'gallery', 'calendar', 'timeline']) expect(drawn(kind)).toContain(`<p>the ${kind}</p>`);
  expect(subView('board')).toBeUndefined();
});
