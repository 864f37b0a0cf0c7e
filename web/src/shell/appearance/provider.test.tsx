// @vitest-environment jsdom
// The Russian texts are a chunk of their own: a window that turns Russian before they arrive
// keeps the language it shows, then shows Russian at once when they do.
import { expect, test, vi } from 'vitest';

test('a window turned Russian keeps its language until the Russian texts arrive', async () => {
  vi.resetModules();
  // One fresh copy of everything, React too, so that the texts start unloaded.
  const { act, createElement } = await import('react');
  const { createRoot } = await import('react-dom/client');
  const { AppearanceProvider, useAppearance } = await import('./provider');
  const texts = await import('../i18n/texts');
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  expect(texts.textsOf('ru')).toBeNull();

  function Shown() {
    const { t, locale } = useAppearance();
    return createElement('p', { lang: locale }, t('settings'));
  }
  const host = document.createElement('div');
  const root = createRoot(host);
  const draw = (locale: string) => createElement(AppearanceProvider, { forcedLocale: locale, children: createElement(Shown) });
  act(() => root.render(draw('en')));
  expect(host.innerHTML).toBe('<p lang="en">Settings</p>');
  act(() => root.render(draw('ru')));
  expect(host.innerHTML).toBe('<p lang="en">Settings</p>');
  await act(() => texts.loadTexts('ru'));
  expect(host.innerHTML).toBe('<p lang="ru">Настройки</p>');
  act(() => root.unmount());
});
