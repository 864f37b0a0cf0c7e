// The page header: the cover, the icon (a button that opens the emoji dialog when the page is
// writable), "Add icon" and "Add cover", and the title when the page has no level-1 heading.

import type { PageDoc } from '../../workspace/document/pagedoc';
import { titleRowId } from '../editor/title';
import { useRoom } from '../room/context';
import type { PageText } from './messages';
import { PageCover, type CoverHost } from './PageCover';
import { Name } from '../../shell/ui/name';

/** Whether the page opens with a level-1 heading, which is then its title. */
export function hasTitleBlock(doc: PageDoc): boolean {
  return titleRowId(doc) !== null;
}

export function PageHeader({ page, doc, icon, writable, cover, t }: { page: { id: string; path: string }; doc: PageDoc; icon?: string | undefined; writable: boolean; cover: CoverHost; t: PageText }) {
  const c = useRoom();
  const emoji = () => c.show({ type: 'emoji', target: { kind: 'page', id: page.id }, id: `page:${page.id}` });
  const name = page.path.slice(page.path.lastIndexOf('/') + 1).replace(/\.(md|markdown|txt)$/i, '');
  return (
    <header className="page-header">
      {doc.meta('page').cover && <PageCover page={page.id} doc={doc} host={cover} t={t} />}
      <div className="page-icon-row">
        {icon &&
          (writable ? (
            <button type="button" className="page-icon" aria-label={t('changeEmoji')} title={t('changeEmoji')} onClick={emoji}>
              {icon}
            </button>
          ) : (
            <span className="page-icon">{icon}</span>
          ))}
        {writable && !icon && (
          <button type="button" className="btn btn-quiet size-sm page-action" onClick={emoji}>
            {t('addIcon')}
          </button>
        )}
        {writable && !doc.meta('page').cover && (
          <button type="button" className="btn btn-quiet size-sm page-action" onClick={() => c.show({ type: 'media', page: page.id, cover: true, id: `media:${page.id}` })}>
            {t('addCover')}
          </button>
        )}
      </div>
      {!hasTitleBlock(doc) &&
        (writable ? (
          <h1 className="page-title">
            <button type="button" className="page-title-button" aria-label={t('renameOrMove')} onClick={() => c.show({ type: 'rename', page: page.id })}>
              <Name text={name} />
            </button>
          </h1>
        ) : (
          <h1 className="page-title">
            <Name text={name} />
          </h1>
        ))}
    </header>
  );
}
