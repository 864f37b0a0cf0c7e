// The agent connection dialogs in the real program: opening a link through them, and the SDK
// client started from the configuration text copied to the clipboard.
import { execFileSync } from 'node:child_process';
import { waitFor } from './app.mjs';
import { replaceValue } from './forms.mjs';
import { connectBridge, connectHttp } from './mcp.mjs';

const LONG = 30000;

export function agentHelpers(browser) {
  const clipboard = () => execFileSync('xclip', ['-o', '-selection', 'clipboard'], { encoding: 'utf8', timeout: 2000 });
  /** Clicks the first element matching `selector` whose text is `text`, once it is there. */
  const clickText = async (selector, text) => {
    await waitFor(() => browser.execute((s, t) => [...document.querySelectorAll(s)].some((e) => e.textContent.trim() === t && !e.disabled), selector, text), LONG, `${selector} ${text}`);
    await browser.execute((s, t) => [...document.querySelectorAll(s)].find((e) => e.textContent.trim() === t && !e.disabled).click(), selector, text);
  };
  const click = async (selector) => {
    const element = await browser.$(selector);
    await element.waitForClickable({ timeout: LONG });
    await element.click();
  };
  const dialogTitle = () => browser.execute(() => document.querySelector('dialog[open] h2')?.textContent ?? null);
  const waitTitle = (title) => waitFor(async () => (await dialogTitle()) === title, LONG, `the dialog ${title}`);

  /**
   * From the sidebar's entry to a created link: the client, the rules (path → write), the mode;
   * resolves once the link's details show.
   */
  async function createLink({ client = 'Claude Desktop', name, minutes, kind = 'Folders', rules, automatic = false, shoot = null }) {
    await click('.connect-agents');
    await waitTitle('Connect agents');
    await clickText('.agents-clients label', client);
    await click('.agents-setup');
    await waitTitle('New connection');
    if (name !== undefined) {
      await replaceValue(browser, await browser.$('.mcp-new input[placeholder]'), name);
    }
    if (minutes) await browser.execute((m) => {
      const select = document.querySelector('.mcp-new select');
      select.value = String(m);
      select.dispatchEvent(new Event('change', { bubbles: true }));
    }, minutes);
    await clickText('.mcp-new .segmented button', kind);
    for (const [path, write] of Object.entries(rules)) {
      const box = `.mcp-rule[data-path="${path}"] input[type=checkbox]`;
      await click(box);
      if (write) {
        await waitFor(() => browser.execute((p) => !!document.querySelector(`.mcp-rule[data-path="${p}"] select`), path), LONG, `the access of ${path}`);
        const select = await browser.$(`.mcp-rule[data-path="${path}"] select`);
        await select.selectByAttribute('value', 'write');
      }
    }
    if (automatic) await clickText('.mcp-save label', 'Save automatically');
    await clickText('.mcp-new button[type=submit]', 'Review selection');
    await waitTitle('Review access');
    if (shoot) await shoot('dialog[open]', 'agents-consent');
    for (const box of await browser.$$('.mcp-consent input[type=checkbox]')) await box.click();
    await clickText('.mcp-consent button[type=submit]', 'Create connection');
    await waitFor(() => browser.execute(() => !!document.querySelector('.mcp-details')), LONG, 'the link details');
  }

  async function copiedConfig() {
    const before = (() => {
      try {
        return clipboard();
      } catch {
        return '';
      }
    })();
    await click('.mcp-copy');
    await waitFor(() => browser.execute(() => document.querySelector('.mcp-copy')?.textContent === 'Copied'), LONG, 'Copied');
    const text = await waitFor(() => {
      const now = clipboard();
      return now && now !== before ? now : null;
    }, LONG, 'the configuration on the clipboard');
    return text;
  }

  /** Copies the shown configuration and starts the SDK client from the clipboard's text. */
  async function connectFromClipboard() {
    const text = await copiedConfig();
    const servers = JSON.parse(text).mcpServers;
    const [name] = Object.keys(servers);
    const config = servers[name];
    return { text, name, bridge: await ('url' in config ? connectHttp(config) : connectBridge(config)) };
  }

  return { clipboard, click, clickText, dialogTitle, waitTitle, createLink, copiedConfig, connectFromClipboard };
}
