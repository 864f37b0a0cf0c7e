// The card's activity, shown on demand: the service's revisions of a cloud card with Restore, or
// this device's log of a local card.

import { useEffect, useState } from 'react';
import { errorCode } from '../../../../shell/host/errors';
import { formatDate } from '../../../../shell/i18n/format';
import { Dialog } from '../../../../shell/ui/dialog';
import type { ApiClient } from '../../../../cloud/api/client';
import type { CardRecord } from '../../../../workspace/cards/cards';
import type { Work } from '../../../../workspace/work/work';
import { projectPeople } from '../../model';
import type { CardText } from '../messages';
import { cardActivity, deviceActivity, restoreActivity, type ActivityEntry } from './model';

interface Props {
  w: Work;
  t: CardText;
  locale: string;
  card: CardRecord;
  api: Pick<ApiClient, 'history'> | null;
}

function cloudHistory(w: Work, card: CardRecord): boolean {
  const role = w.connection?.role;
  return !!w.connection && w.cardShared(card) === true && typeof role === 'number' && role >= 3;
}

export function CardActivity({ w, t, locale, card, api }: Props) {
  const [open, setOpen] = useState(false);
  const [loaded, setLoaded] = useState<{ card: CardRecord; entries: ActivityEntry[] } | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [restoring, setRestoring] = useState<ActivityEntry | null>(null);
  const cloud = cloudHistory(w, card) && api !== null;
  const project = w.connection?.id ?? '';
  useEffect(() => {
    if (!open || !cloud) return;
    let live = true;
    setError(null);
    // The list is of the card as it was when the history came; a later change reloads it.
    const seen = card;
    api!.history(project, card.id).then(
      (answer) => live && setLoaded({ card: seen, entries: cardActivity(answer, seen) }),
      (caught: unknown) => live && setError(t(errorCode(caught))),
    );
    return () => {
      live = false;
    };
  }, [open, cloud, project, card.id, card.version]); // eslint-disable-line react-hooks/exhaustive-deps

  if (!open) {
    return (
      <div className="card-row-actions">
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setOpen(true)}>
          {t('activity')}
        </button>
      </div>
    );
  }
  const entries = cloud ? (loaded?.entries ?? null) : deviceActivity(w.nav, card.id);
  const names = new Map(projectPeople(w).map((person) => [person.id, person.name ?? '']));
  const restore = () => {
    const entry = restoring!;
    setRestoring(null);
    restoreActivity(w, loaded!.card, entry).then(
      () => setError(null),
      (caught: unknown) => setError(t(errorCode(caught))),
    );
  };
  return (
    <section className="card-section card-activity" aria-label={t('activity')}>
      <div className="card-section-head">
        <h3 className="card-section-title">{t('activity')}</h3>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setOpen(false)}>
          {t('hideActivity')}
        </button>
      </div>
      {entries === null ? (
        !error && <p className="card-empty">{t('activityLoading')}</p>
      ) : entries.length === 0 ? (
        <p className="card-empty">{cloud ? t('noChanges') : t('noDeviceActivity')}</p>
      ) : (
        <ol className="card-comments">
          {entries.map((entry, at) => (
            <li key={`${entry.at}:${at}`} className="card-comment card-change">
              <div className="card-comment-head">
                <time dateTime={new Date(entry.at).toISOString()}>{formatDate(locale, entry.at, true)}</time>
                {entry.actor && <span className="card-comment-author">{names.get(entry.actor) || t('guest')}</span>}
                {entry.restore && (
                  <button type="button" className="btn btn-quiet size-sm" onClick={() => setRestoring(entry)}>
                    {t('restoreVersion')}
                  </button>
                )}
              </div>
              <p className="card-comment-body">{entry.parts.map((part) => t(`part.${part}`)).join(', ')}</p>
              {entry.restore && (
                <details>
                  <summary>{t('previousContents')}</summary>
                  <p className="card-comment-body">{entry.restore.title}</p>
                  {entry.restore.description !== '' && <p className="card-comment-body">{entry.restore.description}</p>}
                </details>
              )}
            </li>
          ))}
        </ol>
      )}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      {restoring && (
        <Dialog title={t('restoreVersion')} onClose={() => setRestoring(null)} size="compact" className="restore-dialog">
          <p className="dialog-message">{t('restoreNote')}</p>
          <div className="dialog-actions">
            <button type="button" className="btn btn-secondary" data-autofocus onClick={() => setRestoring(null)}>
              {t('cancel')}
            </button>
            <button type="button" className="btn btn-primary" onClick={restore}>
              {t('restoreVersion')}
            </button>
          </div>
        </Dialog>
      )}
    </section>
  );
}
