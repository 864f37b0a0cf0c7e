// Pages of the product's site: documentation, release notes, downloads, theme links. The
// site's origin is a build setting (empty by default, and then none of these is offered).
import { openExternal } from '../host/command';

export function siteOrigin(web = false): string {
  if (web && typeof location !== 'undefined') return location.origin;
  const configured = (import.meta.env.VITE_QUILLFEN_SITE as string | undefined) ?? '';
  return configured.replace(/\/+$/, '');
}

const TOPICS: Record<string, string> = {
  page: 'blocks-and-markdown',
  board: 'boards',
  catalog: 'library',
  graph: 'links-and-graph',
  inbox: 'inbox',
  day: 'inbox',
  plugin: 'plugins',
};

export function docsTopic(kind: string): string | undefined {
  return Object.prototype.hasOwnProperty.call(TOPICS, kind) ? TOPICS[kind] : undefined;
}

export function sitePage(web: boolean, path: string): string {
  return `${siteOrigin(web)}${path}`;
}

export function docsLink(web: boolean, locale: string, topic?: string): Promise<void> {
  return openExternal(sitePage(web, `/${locale}/docs${topic ? `/${topic}` : ''}`));
}
