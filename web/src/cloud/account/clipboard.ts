// Copies text the user asked for; a refusal is `clipboard_write`.
import { fail } from '../../shell/host/errors';

export async function copyText(text: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(text);
  } catch {
    fail('clipboard_write');
  }
}
