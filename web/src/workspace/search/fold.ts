// The one folding every search comparison uses, in a module of its own so that the start
// screen's project filter has it without the search code and its stemmers.

/** NFC, lower case (not the locale's), "ё" as "е". Marks are kept: "й" stays "й". */
export function searchFold(text: string): string {
  return text.normalize('NFC').toLowerCase().replaceAll('ё', 'е');
}
