import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome } from '../lib/app.mjs';

// Messages written as the page's script port receives them, so their nesting reaches the host as
// it stands (the page's own JSON writer is not what is under test).
async function post(app, text) {
  return app.browser.executeAsync((text, done) => {
    // The host's answer is the post's failure text: its envelope, or a refusal of the message.
    window.webkit.messageHandlers.quillfen.postMessage(text).then(
      (reply) => done({ posted: true, reply: String(reply) }),
      (failure) => {
        const message = String(failure?.message ?? failure);
        if (!message.startsWith('{')) return done({ refused: message });
        const envelope = JSON.parse(message);
        // An object with a member `error` would read as WebDriver's own failure.
        done(envelope.ok ? { ok: true, value: envelope.value } : { ok: false, rejection: envelope.error });
      },
    );
  }, text);
}

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
const message = (args) => `{"token":"t","cmd":"local","args":${args}}`;
const tooDeep = (key) => `invalid args \`${key}\` for command \`local\`: recursion limit exceeded`;

describe('a page message nested past the bound', () => {
  let home;
  let app;
  before(async () => {
    home = tempHome();
    app = await startApp(home);
  });
  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('is refused with the invalid-args text, and the program keeps answering', async () => {
    // The argument `command` and the arrays inside it: 128 levels pass, 129 do not, in a member
    // that the decoder of `recent` ignores.
    const cases = [
      [message(`{"command":{"kind":"recent","x":${nested(127)}}}`), { ok: true, value: [] }],
      [message(`{"command":{"kind":"recent","x":${nested(128)}}}`), { ok: false, rejection: tooDeep('command') }],
      // About 200 KB: this used to overflow the host's stack.
      [message(`{"command":{"kind":"recent","x":${nested(100000)}}}`), { ok: false, rejection: tooDeep('command') }],
      [message(`{"command":{"kind":"recent"},"unread":${nested(100000)}}`), { ok: false, rejection: tooDeep('unread') }],
      [`{"token":"t","cmd":"local","args":{},"junk":${nested(100000)}}`, { ok: false, rejection: 'invalid IPC message' }],
    ];
    for (const [text, want] of cases) {
      assert.deepEqual(await post(app, text), want, text.slice(0, 80));
    }
    const environment = await app.invoke('environment', {});
    assert.equal(environment.ok, true);
    assert.equal(environment.value.platform, 'linux');
  });
});
