// No dead entries in the dialogs that lead on to others: the project's settings and "Connect
// agents" (lib/walk.mjs).
import { after, before, describe, test } from 'node:test';
import { pressChord } from '../lib/keys.mjs';
import { startWalk } from '../lib/walk.mjs';

describe('every entry of the settings and of Connect agents opens something', () => {
  let w;
  const b = () => w.b();
  const shown = (heading) => w.waitFor(() => b().execute((text) => document.querySelector('dialog[open] h2')?.textContent === text, heading), 10000, heading);

  before(async () => {
    w = await startWalk();
  });

  after(async () => {
    await w?.stop();
  });

  test('the settings', async () => {
    await w.walk({
      open: async () => {
        await pressChord(b(), ['Control'], ',');
        await shown('Settings');
      },
      selector: 'dialog[open] button',
    });
  });

  test('Connect agents', async () => {
    await w.walk({
      open: async () => {
        await (await b().$('.sidebar .connect-agents')).click();
        await w.waitFor(() => b().execute(() => !!document.querySelector('dialog[open] h2')), 10000, 'the dialog');
      },
      selector: 'dialog[open] button',
    });
  });
});
