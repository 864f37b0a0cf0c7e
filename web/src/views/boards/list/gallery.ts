// The gallery view's chunk.

export { GalleryView } from './GalleryView';
