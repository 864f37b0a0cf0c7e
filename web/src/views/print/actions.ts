// The window's two ways of taking a page out as a document; each loads its renderer on first use.

import type { RoomContextValue } from '../room/context';

type Context = Pick<RoomContextValue, 's' | 'w' | 'locale' | 'toast' | 't'>;

export async function savePageHtml(c: Context, pageId: string): Promise<void> {
  const { htmlPage } = await import('./html');
  if (await htmlPage(c.s, c.w, c.locale === 'ru' ? 'ru' : 'en', pageId)) c.toast({ label: c.t('saved') });
}

export async function printOpenPage(c: Context, pageId: string): Promise<void> {
  const { printPage } = await import('./print');
  await printPage(c.s, c.w, c.locale === 'ru' ? 'ru' : 'en', pageId);
}

/** A page that can be saved as HTML or printed: loaded, on disk, Markdown. */
export function exportablePage(c: Pick<RoomContextValue, 'w'>): string | null {
  const page = c.w.page;
  return page && !page.missing && c.w.docs.get(page.id) && /\.(?:md|markdown)$/i.test(page.path) ? page.id : null;
}
