// Forms as the user meets them: a field found by its label, a button by its text, the alert
// line's message; each waits (30 s) for the view to show it, and re-finds it every time.
import { waitFor } from './app.mjs';

const quote = (text) => (text.includes('"') ? `concat("${text.split('"').join('", \'"\', "')}")` : `"${text}"`);

/** The input of the field whose label reads `label` (the last one shown, inside `scope` when given). */
export async function field(browser, label, scope = '') {
  const xpath = `${scope}//label[contains(concat(" ", @class, " "), " field ")][.//span[contains(@class, "field-label") and normalize-space()=${quote(label)}]]//*[self::input or self::textarea or self::select]`;
  return waitFor(async () => {
    const found = await browser.$$(xpath);
    for (const element of [...found].reverse()) if (await element.isDisplayed()) return element;
    return null;
  }, 30000, `the field ${label}`);
}

/** Types into the labelled field, replacing what it holds. */
export async function fill(browser, label, text, scope) {
  const input = await field(browser, label, scope);
  await input.clearValue();
  await input.setValue(text);
}

/**
 * Replaces what an input holds as a user does, all of it selected and typed over. The driver's
 * own clear sets the value beneath the view's state, which may put the old text back before
 * the new is typed after it.
 */
export async function replaceValue(browser, input, text) {
  await waitFor(async () => {
    await input.click();
    await browser.keys(['Control', 'a']);
    await browser.keys('Backspace');
    await input.addValue(text);
    return (await input.getValue()) === text;
  }, 30000, `the field to read ${text}`);
}

/** The shown button whose text (or label) is `text`. */
export async function button(browser, text, scope = '') {
  const xpath = `${scope}//button[normalize-space()=${quote(text)} or @aria-label=${quote(text)}]`;
  return waitFor(async () => {
    for (const element of [...(await browser.$$(xpath))].reverse()) if ((await element.isDisplayed()) && (await element.isEnabled())) return element;
    return null;
  }, 30000, `the button ${text}`);
}

export async function press(browser, text, scope) {
  await (await button(browser, text, scope)).click();
}

/** Waits for an alert line that reads `text`. */
export async function alertSays(browser, text) {
  await waitFor(() => browser.execute((t) => [...document.querySelectorAll('[role=alert]')].some((e) => e.textContent.trim() === t), text), 30000, `the message ${text}`);
}

/** Waits for a status line that reads `text`. */
export async function statusSays(browser, text) {
  await waitFor(() => browser.execute((t) => [...document.querySelectorAll('[role=status]')].some((e) => e.textContent.trim() === t), text), 30000, `the status ${text}`);
}

/** Waits until some heading of the page reads `text`. */
export async function headingSays(browser, text) {
  await waitFor(() => browser.execute((t) => [...document.querySelectorAll('h1, h2, h3')].some((e) => e.textContent.trim() === t), text), 30000, `the heading ${text}`);
}
