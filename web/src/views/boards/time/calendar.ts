// The calendar view's chunk.

export { CalendarView } from './CalendarView';
