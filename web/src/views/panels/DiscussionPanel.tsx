// The discussion panel of a shared page: the page's thread, or a block's with a quote of the block
// that opens the page there. A private page has none.

import { useMemo } from 'react';
import { Panel } from '../../shell/ui/panel';
import { stripInline } from '../../workspace/document/inline';
import type { Work } from '../../workspace/work/work';
import { CommentThread } from '../boards/card/discussion/CommentThread';
import { cardText } from '../boards/card/messages';
import { useRoom } from '../room/context';
import type { PanelProps } from '../room/registry';
import { useWork } from '../room/useWork';
import { canCommentPage, canResolvePage, hasPageDiscussion, pageComments, pagePoint, resolvePageComment, sendPageComment } from './discussion';
import { panelText } from './messages';
import { useGonePage } from './useGonePage';
import './panels.css';

export function DiscussionPanel({ panel, close }: PanelProps<'discussion'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => cardText(c.locale, panelText(c.locale, c.t)), [c.locale, c.t]);
  const id = String(panel.page ?? '');
  const block = typeof panel.block === 'string' ? panel.block : null;
  const page = useGonePage(w, id, close);
  // The thread follows the project's comments and the page's text.
  useWork(c.w);
  const doc = w.docs.get(id);
  const point = useMemo(() => (block ? pagePoint(w, id, block) : null), [w, id, block, w.accessVersion]); // eslint-disable-line react-hooks/exhaustive-deps
  if (!page) return null;
  const row = block ? doc?.block(block) : undefined;
  const label = row ? stripInline(row.text).trim() : '';

  return (
    <Panel title={t('discussion')} onClose={close} className="discussion">
      {!hasPageDiscussion(w, id) ? (
        <p className="form-error" role="alert">
          {t('denied')}
        </p>
      ) : (
        <>
          {block && (
            <button type="button" className="btn btn-quiet size-sm discussion-quote" disabled={!row} onClick={() => w.action(() => c.open({ kind: 'page', id }, block))}>
              {row ? label || t('emptyTitle') : t('sourceBlockUnavailable')}
            </button>
          )}
          <section className="discussion-thread" aria-label={t('discussion')}>
            <CommentThread
              w={w}
              t={t}
              locale={c.locale}
              me={c.s.user?.name ?? null}
              comments={(showResolved) => pageComments(w, id, block, showResolved)}
              writable={canCommentPage(w, id, block)}
              resolvable={canResolvePage(w, id)}
              send={(text) => (point ? sendPageComment(w, point, text) : Promise.reject(new Error('no block')))}
              resolve={(comment, resolved) => resolvePageComment(w, comment, resolved)}
            />
          </section>
        </>
      )}
    </Panel>
  );
}
