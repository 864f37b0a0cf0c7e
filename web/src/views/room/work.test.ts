import { describe, expect, test } from 'vitest';
import { install } from './registry';
import { tabTitle, type RoomWork } from './work';

describe('tab titles', () => {
  // The workspace's own name of a tab: the heading, file or board name, else the kind.
  const work = { tabName: (tab: { kind: string; id: string }) => (tab.kind === 'page' ? 'Plan' : tab.kind) } as unknown as RoomWork;
  const t = (key: string) => `<${key}>`;
  test.each([
    [{ kind: 'page', id: 'p1' }, 'Plan'],
    [{ kind: 'day', id: 'day' }, '<tab.day>'],
    [{ kind: 'inbox', id: 'inbox' }, '<tab.inbox>'],
    [{ kind: 'catalog', id: 'catalog' }, '<tab.catalog>'],
    [{ kind: 'overview', id: 'overview' }, '<tab.overview>'],
    [{ kind: 'graph', id: 'project' }, '<tab.graph>'],
    [{ kind: 'graph', id: 'p1' }, '<tab.localGraph> · Plan'],
  ] as const)('%o is called %s', (tab, title) => {
    expect(tabTitle(work, tab as never, t)).toBe(title);
  });

  test('a plugin section tab is named by its area, else "Plugin section"', () => {
    expect(tabTitle(work, { kind: 'plugin', id: 'books.reading' } as never, t)).toBe('<tab.plugin>');
    install({ titles: { plugin: (_work, id) => (id === 'books.reading' ? 'Reading list' : null) } });
    expect(tabTitle(work, { kind: 'plugin', id: 'books.reading' } as never, t)).toBe('Reading list');
    expect(tabTitle(work, { kind: 'plugin', id: 'gone.section' } as never, t)).toBe('<tab.plugin>');
  });
});
