// The folder browser the page path's buttons open: a trail of the folder's levels, its parent
// page, then its sub-folders and items, 60 at a time.

import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { File, FileText, Folder } from 'lucide-react';
import { Popover } from '../../shell/ui/popover';
import { mediaFile } from '../../workspace/files/media';
import { useRoom } from '../room/context';
import { normaliseLayout } from '../sidebar/layout';
import { folderContents, type BrowseSource } from './folders';
import { Name } from '../../shell/ui/name';

const STEP = 60;
const TEXT = /\.(md|markdown|txt)$/i;

export function FolderBrowser({ folder: start, shared, anchor, onClose }: { folder: string; shared: boolean; anchor: HTMLElement; onClose: () => void }) {
  const c = useRoom();
  const { w, t } = c;
  const [folder, setFolder] = useState(start);
  const [shown, setShown] = useState(STEP);
  const firstNew = useRef<number | null>(null);
  const list = useRef<HTMLDivElement>(null);
  const attachments = normaliseLayout(w.nav.sidebarLayout).localAttachments;
  const contents = useMemo(() => {
    const src: BrowseSource = {
      pages: w.pages.map((page) => ({
        id: page.id,
        path: page.path,
        title: page.headingName || page.path.slice(page.path.lastIndexOf('/') + 1).replace(TEXT, ''),
        shared: page.shared,
        hidden: !!page.missing || !!page.review || Object.hasOwn(w.conflicts, page.id),
      })),
      // Files of a folder project are private; shared files are the cloud assets of projects without one.
      files: w.files.map((file) => ({ path: file.path, dir: file.dir, shared: !w.folder })),
      known: w.folders,
      offerKnown: !shared || !w.folder,
      shownFile: (path) => !w.folder || /\.canvas$/i.test(path) || (attachments && mediaFile(path)),
      skipped: w.skipped,
      shared,
      locale: c.locale,
    };
    return folderContents(src, folder);
  }, [w, w.treeVersion, folder, shared, attachments, c.locale]);

  // "More" puts focus on the first row it added.
  useLayoutEffect(() => {
    if (firstNew.current === null) return;
    list.current?.querySelectorAll<HTMLElement>('.folder-entry')[firstNew.current]?.focus();
    firstNew.current = null;
  }, [shown]);

  const enter = (next: string) => {
    setFolder(next);
    setShown(STEP);
  };
  const open = (tab: { kind: string; id: string }) => {
    onClose();
    w.action(() => c.open(tab));
  };
  const levels = folder === '' ? [] : folder.split('/');
  const { parent, entries } = contents;
  return (
    <Popover anchor={anchor} onClose={onClose} label={t('browsePath')} className="folder-contents" trigger={anchor}>
      <nav className="folder-trail" aria-label={t('browsePath')}>
        <button type="button" className="btn btn-plain size-sm" aria-current={folder === '' || undefined} onClick={() => enter('')}>
          {t('files')}
        </button>
        {levels.map((name, at) => {
          const path = levels.slice(0, at + 1).join('/');
          return (
            <button key={path} type="button" className="btn btn-plain size-sm" aria-current={path === folder || undefined} onClick={() => enter(path)}>
              <Name text={name} />
            </button>
          );
        })}
      </nav>
      <div className="rows" ref={list}>
        {parent && (
          <button type="button" className="row folder-parent" onClick={() => open({ kind: 'page', id: parent.id })}>
            <FileText aria-hidden />
            <span className="row-label">
              {t('parentPage')} · <Name text={parent.title} />
            </span>
          </button>
        )}
        {entries.length === 0 && <p className="nav-empty">{t('emptyFolder')}</p>}
        {entries.slice(0, shown).map((entry) => (
          <button
            key={`${entry.kind}:${entry.path}`}
            type="button"
            className="row folder-entry"
            onClick={() => (entry.kind === 'folder' ? enter(entry.path) : open(entry.kind === 'page' ? { kind: 'page', id: entry.id } : { kind: 'file', id: entry.path }))}
          >
            {entry.kind === 'folder' ? <Folder aria-hidden /> : entry.kind === 'page' ? <FileText aria-hidden /> : <File aria-hidden />}
            <Name className="row-label" text={entry.title} />
          </button>
        ))}
        {entries.length > shown && (
          <button
            type="button"
            className="row folder-more"
            onClick={() => {
              firstNew.current = shown;
              setShown(shown + STEP);
            }}
          >
            <span className="row-label">{t('more')}</span>
          </button>
        )}
      </div>
    </Popover>
  );
}
