// Under LANGUAGE=ru the page view's menus speak Russian in the real program: the block menu,
// the "/" menu, a table's menus and the row controls. A label of Latin letters only is an
// English text without its pair, unless it is a name or Markdown itself.
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { after, before, describe, test } from 'node:test';
import { startApp, tempHome, waitFor } from '../lib/app.mjs';
import { pressKeys } from '../lib/keys.mjs';

const LONG = 30000;
const PAGE = ['# Меню', '', 'Первый абзац.', '', '| имя | число |', '|---|---|', '| а | 1 |', '', '```', 'пусть а = 1', '```', '', '- [ ] задача', '', 'последний'].join('\n');

describe('the page view in Russian', () => {
  let home;
  let app;
  const b = () => app.browser;
  const keys = (...list) => pressKeys(b(), ...list);
  const click = (element) => b().action('pointer').move({ origin: element }).down().up().perform();
  const row = (text) => b().$(`//div[contains(@class,'block-content')][. = ${JSON.stringify(text)}]`);

  /** The labels a menu shows (text, accessible names, titles) that hold Latin letters only. */
  const english = (selector) =>
    b().execute((sel) => {
      const names = /^(Markdown|HTML|Ctrl|Shift|Alt|Enter|Esc|Tab|[A-Z])$/;
      const out = new Set();
      const roots = [...document.querySelectorAll(sel)];
      if (roots.length === 0) return null;
      for (const root of roots) {
        for (const el of [root, ...root.querySelectorAll('*')]) {
          if (el.closest('.menu-hint, kbd, code, .block-content, .table-value')) continue;
          const texts = ['aria-label', 'title', 'placeholder'].map((n) => el.getAttribute(n)).filter(Boolean);
          for (const node of el.childNodes) if (node.nodeType === 3 && node.textContent.trim()) texts.push(node.textContent.trim());
          for (const text of texts) {
            if (/[а-яё]/i.test(text)) continue;
            if ((text.match(/[A-Za-z]+/g) ?? []).some((w) => !names.test(w))) out.add(text);
          }
        }
      }
      return [...out];
    }, selector);

  before(async () => {
    home = tempHome();
    home.env.LANGUAGE = 'ru';
    const folder = join(home.root, 'ru');
    mkdirSync(folder);
    writeFileSync(join(folder, 'Меню.md'), PAGE);
    app = await startApp(home);
    await waitFor(() => b().execute(() => typeof window.__quillfenTest === 'object'), LONG, 'the test hooks');
    writeFileSync(home.env.QUILLFEN_TEST_DIALOGS, JSON.stringify([folder]));
    await app.hook('openFolder');
    const item = await b().$('//*[contains(@class,"tree")]//*[@role="treeitem"][. = "Меню"]');
    await item.waitForExist({ timeout: LONG });
    await item.click();
    await (await row('последний')).waitForExist({ timeout: LONG });
  });

  after(async () => {
    await app?.stop();
    home?.cleanup();
  });

  test('the rows\' controls and the table are Russian', async () => {
    assert.deepEqual(await english('.block-editor'), []);
    const labels = await b().execute(() => ({
      add: document.querySelector('.block-add')?.getAttribute('aria-label'),
      handle: document.querySelector('.block-handle')?.getAttribute('aria-label'),
      copy: document.querySelector('.block-copy')?.getAttribute('aria-label'),
      check: document.querySelector('.block[data-kind="check"] .prefix-control')?.getAttribute('aria-label'),
      table: document.querySelector('.md-table .table-actions')?.textContent,
    }));
    assert.deepEqual(labels, { add: 'Вставить блок', handle: 'Действия с блоком', copy: 'Копировать код', check: 'Отметить выполненной', table: 'Добавить строкуДобавить столбец' });
  });

  test('the block menu and its "Turn into"', async () => {
    const first = await row('Первый абзац.');
    await b().action('pointer').move({ origin: first }).perform();
    await click(await (await first.parentElement()).$('.block-handle'));
    await (await b().$('.block-menu')).waitForExist({ timeout: LONG });
    const items = await b().execute(() => [...document.querySelectorAll('.block-menu .menu-item')].map((el) => el.textContent));
    assert.ok(items.includes('Дублировать') && items.includes('Превратить в'), JSON.stringify(items));
    assert.deepEqual(await english('.block-menu'), []);
    await click(await b().$('//*[contains(@class,"block-menu")]//*[contains(@class,"menu-item")][. = "Превратить в"]'));
    await waitFor(() => b().execute(() => document.querySelectorAll('.editor-menus .menu-item').length > 5), LONG, 'the kinds');
    assert.deepEqual(await english('.editor-menus'), []);
    await keys('Escape');
  });

  test('the "/" menu', async () => {
    await click(await row('последний'));
    await keys('End', 'Enter', '/');
    await (await b().$('.kind-menu')).waitForExist({ timeout: LONG });
    const view = await b().execute(() => ({
      headings: [...document.querySelectorAll('.kind-menu .menu-heading')].map((el) => el.textContent),
      first: document.querySelector('.kind-menu .menu-item .menu-title')?.textContent,
    }));
    assert.ok(view.headings.includes('Основные блоки'), JSON.stringify(view));
    assert.deepEqual(await english('.kind-menu'), []);
    await keys('Escape');
  });

  test('a table\'s column, row and cell menus', async () => {
    await click(await b().$('.md-table button[aria-label="Столбец 1"]'));
    await waitFor(() => b().execute(() => [...document.querySelectorAll('button')].some((el) => el.textContent === 'Вставить слева')), LONG, 'the column menu');
    assert.deepEqual(await english('[role="menu"]'), []);
    await keys('Escape');
    await click(await b().$('.md-table button[aria-label="Строка 1"]'));
    await waitFor(() => b().execute(() => [...document.querySelectorAll('button')].some((el) => el.textContent === 'Удалить строку')), LONG, 'the row menu');
    assert.deepEqual(await english('[role="menu"]'), []);
    await keys('Escape');
    const cell = await b().$('[data-table-input="2:1"]');
    await b().action('pointer').move({ origin: cell }).down({ button: 2 }).up({ button: 2 }).perform();
    await (await b().$('.table-menu')).waitForExist({ timeout: LONG });
    assert.deepEqual(await english('.table-menu'), []);
  });
});
