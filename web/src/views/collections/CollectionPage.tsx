// A collection page shown as its records: the records view labelled "Markdown collection", with
// the schema editor, the CSV import and export when the page and its folder are writable.

import { useCallback, useMemo, useRef, useState } from 'react';
import { sharedWriter } from '../../cloud/sync/guarded';
import { errorCode, fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { ViewProps } from '../room/registry';
import { pluginText } from '../plugins/messages';
import type { RelationTarget } from '../plugins/RecordDialog';
import { SectionContent } from '../plugins/SectionContent';
import { useWorkVersion } from '../plugins/usePlugins';
import { accessSnapshot, ensureIdentity } from '../records/save';
import { labelText, type ViewDef } from '../records/section';
import type { Row } from '../records/view';
import { CsvImportDialog } from './CsvImportDialog';
import { readCollectionDefinition, type CollectionDefinition } from './definition';
import { editCollection, exportView } from './operations';
import { collectionsOf, projectRows, targetRecords } from './relations';
import { draftsOf, definitionFrom, type Draft } from './schema';
import { SchemaForm } from './SchemaForm';

type T = (key: string, ...args: unknown[]) => string;

/** The records view of a collection, for its page and for linked views. */
export function CollectionRecords(p: { definition: CollectionDefinition; host: string; label: string; assertSource: () => void; embedded?: { instance: string; initial?: string; open: () => void } }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const { definition } = p;
  const shared = !!w.data.pages[definition.page]?.shared;
  const [dialog, setDialog] = useState<'schema' | 'csv' | null>(null);
  const writer = () => sharedWriter(c.s.live, w);
  const writable = !w.readOnly && w.canWritePage(definition.page) && (shared ? !!writer() && w.canEdit(true) : !!w.folder && w.canEdit(false));
  const project = useCallback((records: Parameters<typeof projectRows>[3]) => projectRows(w, definition.columns, shared, records), [w, definition, shared]);
  const relationTargets = (): Map<string, RelationTarget> => {
    const out = new Map<string, RelationTarget>();
    for (const column of definition.columns) {
      if (column.type !== 'relation') continue;
      const target = targetRecords(w, column, shared);
      const targetDefinition = target.definition;
      out.set(column.id, {
        ready: target.ready && !!targetDefinition,
        records: [...target.records.values()].map((r) => ({ id: r.record.identity ?? r.page.id, title: r.record.title, page: r.page.id })),
        identify: targetDefinition
          ? (page) => ensureIdentity(w, { id: targetDefinition.sectionId, folder: targetDefinition.folder, shared, section: targetDefinition.section }, page, accessSnapshot(w), p.assertSource, writer())
          : undefined,
      });
    }
    return out;
  };
  const fields = new Map(definition.section.fields.map((f) => [f.id, f]));
  const columnLabel = (id: string) => {
    if (id === 'title') return t('name');
    const field = fields.get(id);
    if (field) return labelText(field.label, c.locale);
    const col = definition.columns.find((x) => x.id === id);
    return col ? labelText(col.label, c.locale) : id;
  };
  return (
    <>
      <SectionContent
        source={{ id: definition.sectionId, section: definition.section, columns: definition.columns, defaults: definition.defaults, shared, folder: definition.folder, definition: { page: definition.page, path: definition.path, text: definition.text } }}
        host={p.host}
        label={p.label}
        assertSource={p.assertSource}
        project={project}
        relationTargets={relationTargets}
        raw={p.embedded ? undefined : () => c.source(true)}
        editSchema={writable ? () => setDialog('schema') : undefined}
        importCsv={writable ? () => setDialog('csv') : undefined}
        exportView={(view: ViewDef, rows: readonly Row[], shown: readonly string[]) =>
          exportView(c.s, w, definition, view, rows, shown, c.locale, { name: t('name'), yes: t('yes'), no: t('no') }, columnLabel).then(() => undefined)
        }
        embedded={p.embedded}
      />
      {dialog === 'schema' && <SchemaDialog definition={definition} shared={shared} assertSource={p.assertSource} close={() => setDialog(null)} t={t} />}
      {dialog === 'csv' && <CsvImportDialog definition={definition} assertSource={p.assertSource} close={() => setDialog(null)} t={t} />}
    </>
  );
}

export function CollectionPage({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  useWorkVersion(w);
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const page = w.data.pages[tab.id];
  const doc = page ? w.docs.get(page.id) : undefined;
  const definition = page && doc ? readCollectionDefinition(page, doc.text) : null;
  const assertSource = useCallback(() => {
    const now = w.data.pages[tab.id];
    const nowDoc = now ? w.docs.get(now.id) : undefined;
    if (w.active?.kind !== 'page' || w.active.id !== tab.id || !now || !nowDoc || !definition || nowDoc.text !== definition.text) fail('view_changed');
  }, [w, tab.id, definition]);
  if (!page || !definition) {
    return (
      <div className="empty">
        <h2>{t('collection')}</h2>
        <p>{t('noAccess')}</p>
      </div>
    );
  }
  return <CollectionRecords definition={definition} host={`collection:${definition.id}`} label={`${labelText(definition.section.name, c.locale)} · ${t('collection')}`} assertSource={assertSource} />;
}

function SchemaDialog(p: { definition: CollectionDefinition; shared: boolean; assertSource: () => void; close: () => void; t: T }) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const { t } = p;
  // The form edits the definition as it was opened: one changed meanwhile (another device, an
  // outside edit) must be refused at saving, not overwritten by the later props.
  const [definition] = useState(p.definition);
  const [name, setName] = useState(labelText(definition.stored.name, c.locale));
  const [drafts, setDrafts] = useState<Draft[]>(() => draftsOf(definition, c.locale));
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const access = useRef(accessSnapshot(w));
  const targets = collectionsOf(w, false);
  const submit = () => {
    setBusy(true);
    setError(null);
    (async () => {
      const numbers = (target: string) => {
        const found = targets.filter((d) => d.id === target.toLowerCase());
        return found.length === 1 ? new Set(found[0]!.stored.fields.filter((f) => f.type === 'number').map((f) => f.id)) : null;
      };
      const json = definitionFrom(name, drafts, definition, numbers);
      await editCollection(w, definition, json, access.current, p.assertSource, sharedWriter(c.s.live, w));
    })().then(p.close, (e: unknown) => {
      setBusy(false);
      setError(errorCode(e));
    });
  };
  return (
    <Dialog title={t('editSchema')} close={p.close} size="wide" onSubmit={submit} className="collection-schema-dialog">
      <p className="field-hint">{t(p.shared ? 'schemaHintShared' : 'schemaHint')}</p>
      <label className="field">
        <span className="field-label">{t('collectionName')}</span>
        <input value={name} maxLength={96} required onChange={(e) => setName(e.target.value)} />
      </label>
      <SchemaForm drafts={drafts} set={setDrafts} editing targets={targets} locale={c.locale} t={t} />
      <ErrorLine error={error} />
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={p.close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={busy}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
