// A collection's records shown inside a page, where a row is only a link to the collection page;
// and the dialog that writes such a row. Records edited here are the collection's own pages.

import { useCallback, useMemo, useState } from 'react';
import { fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { lineSnapshot, useSubmit, writeLine } from '../popups/writing';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { pluginText } from '../plugins/messages';
import { useWorkVersion } from '../plugins/usePlugins';
import { heldText } from '../records/list';
import { labelText } from '../records/section';
import { CollectionRecords } from './CollectionPage';
import type { CollectionDefinition } from './definition';
import { collectionsOf } from './relations';
import { collectionViewLink, linkedTarget, parseCollectionViewLink } from './viewlink';

/** The collection page still reads as the definition the view was drawn from. */
function unchanged(w: Work, definition: CollectionDefinition): boolean {
  const page = w.data.pages[definition.page];
  return !!page && !page.missing && page.path === definition.path && heldText(w, page) === definition.text;
}

export function LinkedCollection({ row, instance }: { row: { page: string; block: string; raw: string }; instance: string }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  useWorkVersion(w);
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const host = w.data.pages[row.page];
  const link = host ? parseCollectionViewLink(host.path, row.raw) : null;
  const definition = host && link ? linkedTarget(collectionsOf(w, !!host.shared), link) : null;
  const assertSource = useCallback(() => {
    if (w.isClosed || !definition || w.docs.get(row.page)?.block(row.block)?.raw !== row.raw || !unchanged(w, definition)) fail('view_changed');
  }, [w, row, definition]);
  if (!link || !definition) return <p className="preview-text muted">{t('collectionUnavailable')}</p>;
  return (
    <CollectionRecords
      definition={definition}
      host={`collection-link:${row.page}:${row.block}:${definition.page}`}
      label={labelText(definition.section.name, c.locale)}
      assertSource={assertSource}
      embedded={{ instance, initial: link.view, open: () => void c.open({ kind: 'page', id: definition.page }) }}
    />
  );
}

/** "Linked collection": a collection of the page's shared state and the view it opens on. */
export function CollectionLinkDialog({ popup, close }: PopupProps<'collectionEmbed'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  useWorkVersion(w);
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const snap = useMemo(() => lineSnapshot(c, popup.page, popup.block), []);
  const [query, setQuery] = useState('');
  const [chosen, setChosen] = useState<{ page: string; view: string } | null>(null);
  const [error, busy, run] = useSubmit();
  const collections = snap ? collectionsOf(w, snap.shared) : [];
  const needle = query.trim().toLocaleLowerCase(c.locale);
  const name = (d: CollectionDefinition) => labelText(d.section.name, c.locale);
  const shown = collections.filter((d) => `${name(d)}\n${d.path}`.toLocaleLowerCase(c.locale).includes(needle));
  const picked = chosen ? collections.find((d) => d.page === chosen.page) : undefined;
  const insert = () =>
    run(async () => {
      if (!snap || !picked || !chosen) fail('stale_edit');
      if (!unchanged(w, picked) || !!w.data.pages[picked.page]?.shared !== snap.shared) fail('stale_edit');
      if (!picked.section.views.some((v) => v.id === chosen.view)) fail('stale_edit');
      await writeLine(c, snap, collectionViewLink(snap.path, picked.path, name(picked), chosen.view, picked.id), undefined, { kind: 'attachment' });
    });
  return (
    <Dialog title={t('linkedCollection')} close={close} onSubmit={picked ? insert : undefined} className="collection-link-dialog">
      <p className="field-hint">{t('linkedHint')}</p>
      {collections.length === 0 ? (
        <p className="nav-empty">{t('linkedNone')}</p>
      ) : (
        <>
          <label className="field">
            <span className="field-label">{t('searchCollections')}</span>
            <input type="search" value={query} maxLength={240} onChange={(e) => setQuery(e.target.value)} />
          </label>
          <div className="rows link-targets" role="listbox" aria-label={t('linkedCollection')}>
            {shown.map((d) => (
              <button
                key={d.page}
                type="button"
                role="option"
                aria-selected={chosen?.page === d.page}
                className="row"
                disabled={busy}
                onClick={() => setChosen({ page: d.page, view: d.section.views[0]!.id })}
              >
                <span className="row-label">{name(d)}</span>
                <span className="row-detail">{d.path}</span>
              </button>
            ))}
          </div>
          {picked && chosen && (
            <label className="field">
              <span className="field-label">{t('initialView')}</span>
              <select value={chosen.view} onChange={(e) => setChosen({ page: picked.page, view: e.target.value })}>
                {picked.section.views.map((v) => (
                  <option key={v.id} value={v.id}>
                    {labelText(v.name, c.locale)}
                  </option>
                ))}
              </select>
            </label>
          )}
        </>
      )}
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy || !picked}>
          {t('insert')}
        </button>
      </div>
    </Dialog>
  );
}
