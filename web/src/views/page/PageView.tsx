// The page tab: the page in the block editor or as its source, switched in place. Both editors
// write to the one `PageDoc` and keep the place in the same nav entry, so the history and the
// caret carry across a switch.

import { lazy, Suspense, useMemo, useRef } from 'react';
import type { Work } from '../../workspace/work/work';
import { hostProps } from '../editor/host';
import { VisualEditor } from '../editor/VisualEditor';
import { useRoom } from '../room/context';
import type { ViewProps } from '../room/registry';
import type { SourceEditorHandle } from '../source/SourceEditor';
import { pageText } from './messages';
import { PageFields } from './PageFields';
import { PageHeader } from './PageHeader';
import './page.css';

// The code editor is a chunk of its own, loaded the first time a page shows its source.
const SourceEditor = lazy(() => import('../source/SourceEditor').then((module) => ({ default: module.SourceEditor })));

const PLAIN = /\.txt$/i;

export function PageView({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const page = w.data.pages[tab.id];
  const doc = w.docs.get(tab.id);
  const sourceRef = useRef<SourceEditorHandle>(null);
  const onError = (code: string) => w.report?.(code);
  const host = useMemo(() => (doc ? hostProps({ work: w, pageId: tab.id, doc, onError }) : null), [w, tab.id, doc]);
  if (!page || !doc || !host) return null;
  const plain = PLAIN.test(page.path);
  const place = (w.nav.positions as Record<string, { source?: boolean } | undefined>)[tab.id];
  const source = plain || !!place?.source;
  const readOnly = w.readOnly || !w.canWritePage(tab.id);
  const t = pageText(c.locale);
  const writable = !readOnly;
  return (
    <div className="document-scroll page-view">
      {!plain && (
        <div className="page-mode" role="group" aria-label={t('mode')}>
          <button type="button" className="btn btn-quiet size-sm" aria-pressed={!source} onClick={() => c.source(false)}>
            {t('blocks')}
          </button>
          <button type="button" className="btn btn-quiet size-sm" aria-pressed={source} onClick={() => c.source(true)}>
            {t('source')}
          </button>
        </div>
      )}
      <main className={`reading document${source ? ' full-width source' : ''}`} aria-label={page.path.replace(/\.(md|markdown|txt)$/i, '')}>
        {!source && <PageHeader page={page} doc={doc} icon={w.icon({ kind: 'page', id: tab.id })} writable={writable} t={t} />}
        {!source && !plain && (
          <PageFields page={tab.id} doc={doc} writable={writable} current={() => w.docs.get(tab.id)} report={onError} t={t} />
        )}
        {source ? (
          <Suspense fallback={null}>
            <SourceEditor
              key={`${tab.id}:${plain}`}
              ref={sourceRef}
              doc={doc}
              plain={plain}
              readOnly={readOnly}
              locale={c.locale}
              position={host.position}

              onCursor={host.onCursor}
              onError={onError}
            />
          </Suspense>
        ) : (
          <VisualEditor {...host} readOnly={readOnly} />
        )}
      </main>
    </div>
  );
}
