// The list view's chunk.

export { ListView } from './ListView';
