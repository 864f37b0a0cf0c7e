// The card detail's chunk: the detail panel and the card dialogs, loaded on first use.
import './card.css';

export { CardPanel } from './CardDetail';
export { AddToBoardDialog } from './AddToBoard';
export { CardActions, TileActions } from './CardActions';
export { CopyCardDialog } from './copy/CopyCardDialog';
export { ReminderList } from './schedule/ReminderList';
export { RulesDialog } from './rules/RulesDialog';
export { PersonalTemplates, TemplateChoice, type ChosenTemplate } from './templates/PersonalTemplates';
export { cardFromTemplate, useTemplate } from './templates/model';
export { PositionFields } from './PositionFields';
