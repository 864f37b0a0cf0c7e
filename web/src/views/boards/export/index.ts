// The export dialog's chunk, loaded on first use; the export itself loads when it prepares.

export { ExportBoardDialog } from './ExportBoardDialog';
