// The table view's chunk.

export { TableView } from './TableView';
