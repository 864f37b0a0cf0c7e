// The move dialog's chunk, loaded on first use.

export { MoveListDialog } from './MoveListDialog';
