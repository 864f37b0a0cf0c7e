// The page path: the folder chain of the current page or file, each folder a button that opens
// the folder browser. The desktop toolbar shows it; on the phone it heads the tab list.

import { useState } from 'react';
import { ChevronDown, ChevronRight, FileText } from 'lucide-react';
import { useRoom } from '../room/context';
import { tabTitle } from '../room/work';
import { FolderBrowser } from './FolderBrowser';
import { Name, shownName } from '../../shell/ui/name';

export function PagePath() {
  const c = useRoom();
  const { w, t } = c;
  const [browsing, setBrowsing] = useState<{ folder: string; anchor: HTMLElement } | null>(null);
  const tab = w.active;
  const page = tab?.kind === 'page' ? w.data.pages[tab.id] : undefined;
  const path = page?.path ?? (tab?.kind === 'file' ? tab.id : undefined);
  if (!tab || !path) return null;
  // The browser shows the current item's side: a page's sharing; for a file, shared only in a
  // project without a folder.
  const shared = page ? page.shared : !w.folder;
  const folders = path.split('/').slice(0, -1);
  const hidden = folders.length > 2 ? folders.slice(0, -2) : [];
  const shown = folders.slice(hidden.length);
  const toggle = (folder: string) => (event: React.MouseEvent<HTMLButtonElement>) => {
    const anchor = event.currentTarget;
    setBrowsing((held) => (held?.folder === folder ? null : { folder, anchor }));
  };
  return (
    <div className="breadcrumbs page-path">
      {hidden.length > 0 && (
        <button type="button" aria-label={`${t('browsePath')} · ${shownName(hidden.join('/'))}`} title={shownName(hidden.join('/'))} aria-expanded={browsing?.folder === hidden.join('/')} onClick={toggle(hidden.join('/'))}>
          …
        </button>
      )}
      {shown.map((name, index) => {
        const folder = [...hidden, ...shown.slice(0, index + 1)].join('/');
        return (
          <span key={folder} style={{ display: 'contents' }}>
            <button type="button" aria-label={`${t('browsePath')} · ${shownName(folder)}`} aria-expanded={browsing?.folder === folder} onClick={toggle(folder)}>
              <Name text={name} />
            </button>
            <ChevronRight aria-hidden size={14} />
          </span>
        );
      })}
      <button
        type="button"
        className="current"
        aria-current="page"
        aria-label={`${t('browsePath')} · ${shownName(folders.join('/')) || t('files')}`}
        aria-expanded={browsing?.folder === folders.join('/')}
        onClick={toggle(folders.join('/'))}
      >
        {tab.kind === 'page' ? <FileText aria-hidden size={16} /> : null}
        <Name text={tabTitle(w, tab, t)} />
        <ChevronDown aria-hidden size={14} />
      </button>
      {browsing && <FolderBrowser key={browsing.folder} folder={browsing.folder} shared={shared} anchor={browsing.anchor} onClose={() => setBrowsing(null)} />}
    </div>
  );
}
