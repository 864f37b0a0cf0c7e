// WebDriver's key codes by name, and key actions made of them: the suites type names
// ("Enter", "ArrowUp") and single characters alike.
export const KEY = {
  Backspace: '\uE003',
  Tab: '\uE004',
  Enter: '\uE007',
  Shift: '\uE008',
  Control: '\uE009',
  Alt: '\uE00A',
  Escape: '\uE00C',
  End: '\uE010',
  Home: '\uE011',
  ArrowLeft: '\uE012',
  ArrowUp: '\uE013',
  ArrowRight: '\uE014',
  ArrowDown: '\uE015',
  Delete: '\uE017',
  F9: '\uE039',
};

const code = (k) => KEY[k] ?? k;

/** Each key pressed and let go in turn, in one action. */
export async function pressKeys(browser, ...list) {
  let action = browser.action('key');
  for (const k of list) action = action.down(code(k)).up(code(k));
  await action.perform();
}

/** The keys pressed while the modifiers are held. */
export async function pressChord(browser, mods, ...list) {
  let action = browser.action('key');
  for (const m of mods) action = action.down(code(m));
  for (const k of list) action = action.down(code(k)).up(code(k));
  for (const m of [...mods].reverse()) action = action.up(code(m));
  await action.perform();
}
