export { CardDraftDialog } from './CardDraftDialog';
