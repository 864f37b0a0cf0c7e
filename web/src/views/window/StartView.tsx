import { FilePlus2, History, LayoutGrid, Search, SquareKanban, Table2, Keyboard, Puzzle, Import } from 'lucide-react';
import type { ReactNode } from 'react';
import { useRoom } from '../room/context';
import { hasPopup } from '../room/registry';
import { tabTitle } from '../room/work';
import { Name } from '../../shell/ui/name';
import { Loading } from '../../shell/ui/controls';

/** What the window shows with no active tab. */
export function StartView() {
  const c = useRoom();
  const { w, t } = c;
  const empty = w.pages.length === 0 && w.boards.length === 0;
  if (empty && w.state === 'syncing') return <Loading />;
  const writable = w.canEdit();
  const heading = empty ? (writable ? t('startWhere') : t('startEmptyReadOnly')) : t('startChoose');
  const last = w.lastClosed();
  const folder = undefined;
  const action = (icon: ReactNode, label: string, hint: ReactNode, run: () => void) => (
    <button key={label} type="button" className="row" onClick={run}>
      {icon}
      <span className="row-label">
        {label}
        {hint && <span className="row-sub">{hint}</span>}
      </span>
    </button>
  );
  return (
    <section className="start-view empty">
      {!c.mobile && w.nav.collapsed && <p className="start-project">{w.data.name}</p>}
      <h2>{heading}</h2>
      {empty && !writable && <p>{t('startEmptyHint')}</p>}
      <div className="start-actions">
        {last && action(<History aria-hidden />, t('reopenClosed'), <Name text={tabTitle(w, last, t)} />, () => w.action(() => c.open(last)))}
        {!empty && hasPopup('search') && action(<Search aria-hidden />, t('openSearch'), null, () => c.show({ type: 'search' }))}
        {writable && action(<FilePlus2 aria-hidden />, t('newPage'), t('newPageHint'), () => c.createPage({ folder }))}
        {writable && hasPopup('newBoard') && action(<SquareKanban aria-hidden />, t('newBoard'), t('newBoardHint'), () => c.show({ type: 'newBoard', shared: false }))}
        {writable && hasPopup('newCollection') && action(<Table2 aria-hidden />, t('newCollection'), t('newCollectionHint'), () => c.show({ type: 'newCollection' }))}
        {writable && hasPopup('newCanvas') && action(<LayoutGrid aria-hidden />, t('newCanvas'), t('newCanvasHint'), () => c.show({ type: 'newCanvas', path: '' }))}
        {writable && hasPopup('notion') && action(<Import aria-hidden />, t('importNotion'), null, () => c.show({ type: 'notion' }))}
        {writable && hasPopup('plugins') && action(<Puzzle aria-hidden />, t('plugins'), null, () => c.show({ type: 'plugins' }))}
        {hasPopup('help') && action(<Keyboard aria-hidden />, t('keyboardShortcuts'), null, () => c.show({ type: 'help' }))}
      </div>
    </section>
  );
}
