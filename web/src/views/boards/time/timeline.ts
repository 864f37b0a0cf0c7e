// The timeline view's chunk.

export { TimelineView } from './TimelineView';
