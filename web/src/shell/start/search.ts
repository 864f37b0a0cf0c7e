/**
 * The comparison key of the project filter: NFC, lower case, "ё" as "е". The same fold as
 * search's own; kept here so that the start screen does not load the search chunk and its
 * stemmers.
 */
export function searchFold(text: string): string {
  return text.normalize('NFC').toLowerCase().replaceAll('ё', 'е');
}
