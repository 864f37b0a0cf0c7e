// The copy dialogs' chunk, loaded on first use.

export { BoardCopyDialog, CopyListDialog } from './dialogs';
