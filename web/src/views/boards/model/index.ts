// The board model the board and card views, imports and agent tools share: guarded board and
// card operations and column sorting. No React here.

export * from './guards';
export * from './structure';
export * from './members';
export * from './cards';
export * from './bulk';
export * from './deletion';
export * from './sort';
