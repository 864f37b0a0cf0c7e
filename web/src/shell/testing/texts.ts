// Test setup: the Russian texts, a chunk of their own in the program, loaded before any test.
import { loadTexts } from '../i18n/texts';

await loadTexts('ru');
