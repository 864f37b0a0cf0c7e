// The board view's chunk: the tab's view and the popups it registers, loaded together.

export { BoardTab, BoardView } from './BoardView';
export { AddCardDialog, AddFieldDialog, BoardAppearanceDialog, BoardStateDialog, ClosedBoardsDialog, NewBoardDialog } from './dialogs';
export { preloadSubViews } from '../subviews';
