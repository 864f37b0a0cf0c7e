// "Page templates": the device's list of template pages, saving the current page into it,
// removing entries, and "Page from template" with a preview of the text it writes.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { changesOf } from '../trees/access';
import { addTemplate, checkSource, pageTemplateText, readTemplates, removeTemplate, TEMPLATE_LIMIT, templateAvailable, templateCandidate, templateTarget, type TemplateEntry } from './model';
import { templateText as textFor } from './messages';

const NAME_MAX = 255;

interface Preview {
  entry: TemplateEntry;
  text: string;
  omitted: number;
}

export function TemplatesDialog({ close }: PopupProps<'pageTemplates'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => textFor(c.locale, c.t), [c.locale, c.t]);
  const [list, setList] = useState<TemplateEntry[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [preview, setPreview] = useState<Preview | null>(null);
  const [name, setName] = useState('');
  const [confirmed, setConfirmed] = useState(false);
  const live = useRef(true);
  useEffect(
    () => () => {
      live.current = false;
    },
    [],
  );
  const run = useCallback((fn: () => Promise<void>) => {
    setBusy(true);
    setError(null);
    fn().then(
      () => live.current && setBusy(false),
      (e: unknown) => {
        if (!live.current) return;
        setBusy(false);
        setError(errorCode(e));
      },
    );
  }, []);
  useEffect(() => run(async () => setList(await readTemplates(w))), [run, w]);

  const current = w.page;
  const candidate = templateCandidate(w, current?.id);
  const listed = !!current && !!list?.some((entry) => entry.id === current.id);
  const full = (list?.length ?? 0) >= TEMPLATE_LIMIT;

  if (preview) {
    const source = w.data.pages[preview.entry.id];
    const cloud = preview.entry.project !== null;
    let target: string | null = null;
    try {
      if (name.trim()) target = templateTarget(w, preview.entry.id, name);
    } catch {
      target = null;
    }
    const create = () =>
      run(async () => {
        const path = templateTarget(w, preview.entry.id, name);
        if (cloud && !confirmed) fail('audience_changed');
        if (!(await readTemplates(w)).some((entry) => entry.id === preview.entry.id)) fail('view_changed');
        await checkSource(w, preview.entry, changesOf(c.s));
        const again = await pageTemplateText(w, preview.entry.id);
        if (again.text !== preview.text) fail('stale_edit');
        if (templateTarget(w, preview.entry.id, name) !== path) fail('audience_changed');
        const title = name.trim().replace(/\.(md|markdown)$/i, '');
        await w.createPage(path, `# ${title}\n${preview.text}${preview.text && !preview.text.endsWith('\n') ? '\n' : ''}`);
        await w.flush();
        close();
        c.focus();
      });
    return (
      <Dialog title={t('pageFromTemplate')} close={close} size="wide" className="page-templates" onSubmit={create}>
        <p className="field">
          <span className="field-label">{t('source')}</span> <code>{source?.path}</code>
        </p>
        <label className="field">
          <span className="field-label">{t('pageName')}</span>
          <input value={name} maxLength={NAME_MAX} required autoFocus onChange={(event) => setName(event.target.value)} />
        </label>
        <p className="field-hint">
          {t('textNote')}
          {preview.omitted}
        </p>
        <pre className="template-preview">{preview.text}</pre>
        {target && (
          <p className="template-target">
            {cloud ? t('cloud') : t('onlyOnDevice')} · <code>{target}</code>
          </p>
        )}
        {cloud && (
          <label className="choice">
            <input type="checkbox" checked={confirmed} onChange={(event) => setConfirmed(event.target.checked)} />
            {t('cloudChecked', w.data.name)}
          </label>
        )}
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" onClick={() => setPreview(null)}>
            {t('back')}
          </button>
          <button type="submit" className="btn btn-primary" disabled={busy || !target || (cloud && !confirmed)}>
            {t('create')}
          </button>
        </div>
      </Dialog>
    );
  }

  const open = (entry: TemplateEntry) =>
    run(async () => {
      if (!templateAvailable(w, entry)) fail('read_only');
      await checkSource(w, entry, changesOf(c.s));
      const made = await pageTemplateText(w, entry.id);
      setName('');
      setConfirmed(false);
      setPreview({ entry, ...made });
    });
  return (
    <Dialog title={t('pageTemplates')} close={close} className="page-templates">
      <p className="field-hint">{t('intro')}</p>
      {candidate && current && !listed ? (
        <p>
          <button type="button" className="btn btn-secondary" disabled={busy || full || list === null} onClick={() => run(async () => setList(await addTemplate(w, current.id, w.accessVersion)))}>
            {t('saveAsTemplate')}
          </button>{' '}
          <code>{current.path}</code>
        </p>
      ) : !candidate ? (
        <p className="field-hint">{t('noCandidate')}</p>
      ) : null}
      {full && <p className="field-hint">{t('limit')}</p>}
      {list && list.length === 0 && <p className="field-hint">{t('none')}</p>}
      {list && list.length > 0 && (
        <ul className="rows template-rows">
          {list.map((entry) => {
            const page = w.data.pages[entry.id];
            const available = templateAvailable(w, entry);
            return (
              <li key={entry.id} className="template-row">
                <button type="button" className="row" disabled={busy || !available} onClick={() => open(entry)}>
                  <span className="row-label">{available && page ? page.path : t('unavailable')}</span>
                </button>
                <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => run(async () => setList(await removeTemplate(w, entry.id)))}>
                  {t('removeTemplate')}
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <ErrorLine error={error} />
    </Dialog>
  );
}
