// Copies text the user asked for; a refusal is `clipboard_write`.
import { fail } from '../../shell/host/errors';

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    fail('clipboard_write');
  }
}

/**
 * Copies text that is still being read. The web view takes a copy only within the click that
 * asked for it, so the copy starts at once and waits there for the text; where the clipboard
 * cannot wait, the text is copied once read. A failed read fails with its own code.
 */
export async function copyPending(text: Promise<string>): Promise<void> {
  if (typeof ClipboardItem === 'undefined' || typeof navigator.clipboard?.write !== 'function') return copyText(await text);
  const blob = text.then((value) => new Blob([value], { type: 'text/plain' }));
  try {
    await navigator.clipboard.write([new ClipboardItem({ 'text/plain': blob })]);
  } catch {
    await blob;
    fail('clipboard_write');
  }
}
