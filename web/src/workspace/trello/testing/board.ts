// Trello-shaped board exports for tests: two lists, labels with copies inside cards, a
// board-level checklist, comments, time stamps in Z and with offsets, `_dark` and null colours.

export function trelloBoard(overrides: Record<string, unknown> = {}, board = 'aaaaaaaaaaaaaaaaaaaaaaaa'): Record<string, unknown> {
  return {
    id: board,
    name: 'Launch',
    desc: 'The launch board',
    closed: false,
    lists: [
      { id: 'l2', name: 'Doing', pos: 2048, closed: false, idBoard: board },
      { id: 'l1', name: 'To do', pos: 1024, idBoard: board },
    ],
    labels: [
      { id: 'g1', name: 'Urgent', color: 'red', idBoard: board },
      { id: 'g2', name: '', color: 'sky_dark', idBoard: board },
      { id: 'g3', name: 'Plain', color: null, idBoard: board },
    ],
    cards: [
      {
        id: 'c2',
        name: 'Write copy',
        idList: 'l1',
        pos: 2,
        desc: 'Words',
        idLabels: ['g1'],
        labels: [{ id: 'g1', name: 'Urgent', color: 'red' }],
        due: '2024-03-10T15:30:00.000Z',
        dueReminder: 60,
        idChecklists: ['k1'],
        idBoard: board,
      },
      { id: 'c1', name: 'Plan', idList: 'l1', pos: 1, start: '2024-03-01', due: '2024-03-02', dueReminder: 45, dueComplete: true, idLabels: ['g2', 'g3'] },
      { id: 'c3', name: 'Ship', idList: 'l2', pos: 1, closed: true, due: '2024-03-20T09:00:00+03:00', dueReminder: -1, idMembers: ['m1'] },
    ],
    checklists: [
      {
        id: 'k1',
        idCard: 'c2',
        name: 'Steps',
        pos: 1,
        checkItems: [
          { id: 'i2', name: 'second', state: 'incomplete', pos: 2, due: '2024-03-09T00:00:00Z' },
          { id: 'i1', name: 'first', state: 'complete', pos: 1, idChecklist: 'k1' },
        ],
      },
    ],
    actions: [
      { type: 'commentCard', data: { text: 'hi' } },
      { type: 'updateCard', data: { board: { id: 'bbbbbbbbbbbbbbbbbbbbbbbb' } }, idBoard: 'bbbbbbbbbbbbbbbbbbbbbbbb' },
    ],
    members: [{ id: 'm1' }],
    ...overrides,
  };
}
