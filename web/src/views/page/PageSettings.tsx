// "Page appearance": font, text size, width, contents, icon, cover and fields, saved as one
// layout change against the layout the dialog opened with.

import { useMemo, useRef, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import type { Work } from '../../workspace/work/work';
import { EmojiPicker } from '../emoji/EmojiPicker';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { FIELD_NAME_LIMIT, FIELD_VALUE_LIMIT } from './fields';
import { pageText } from './messages';
import { draftOf, ICON_LIMIT, settingsPatch, type SettingsDraft } from './settings';

export function PageSettings({ popup, close }: PopupProps<'appearance'>) {
  const room = useRoom();
  const w = room.w as unknown as Work;
  const t = useMemo(() => pageText(room.locale), [room.locale]);
  const id = String(popup.page ?? '');
  // What the dialog opened with: the save is refused when the page moved on since.
  const [seen] = useState(() => {
    const doc = w.docs.get(id);
    return doc ? { doc, layout: doc.meta('page'), revision: doc.layoutRevision } : null;
  });
  const [draft, setDraft] = useState<SettingsDraft>(() => draftOf(seen?.layout ?? {}));
  const initial = useRef(JSON.stringify(draft));
  const [picker, setPicker] = useState(false);
  const [askCover, setAskCover] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const set = (patch: Partial<SettingsDraft>) => setDraft((d) => ({ ...d, ...patch }));
  const dirty = JSON.stringify(draft) !== initial.current;

  const save = (): boolean => {
    try {
      if (!seen || !w.canWritePage(id) || w.readOnly) fail('read_only');
      const doc = w.docs.get(id);
      if (w.isClosed || doc !== seen.doc || doc.layoutRevision !== seen.revision) fail('stale_edit');
      const patch = settingsPatch(seen.layout, draft, !!(w as { opensOnCanvas?: (page: string) => boolean }).opensOnCanvas?.(id));
      doc.configure('page', patch);
      if (patch.icon) w.rememberEmoji(patch.icon);
      void w.persistNav();
      return true;
    } catch (caught) {
      setError(errorCode(caught));
      return false;
    }
  };
  const chooseCover = () => {
    close();
    room.show({ type: 'media', page: id, cover: true, id: `media:${id}` });
  };
  const radio = (name: 'font' | 'textSize', value: string, label: string, sample?: boolean) => (
    <label className="choice" key={value || 'default'}>
      <input type="radio" name={name} checked={draft[name] === value} onChange={() => set({ [name]: value } as Partial<SettingsDraft>)} />
      {sample && (
        <span className="font-sample" data-font={value || undefined} aria-hidden>
          Aa
        </span>
      )}
      {label}
    </label>
  );
  const coverName = draft.cover ? draft.cover.slice(draft.cover.lastIndexOf('/') + 1) : '';
  return (
    <Dialog title={t('appearance')} close={close} onSubmit={() => save() && close()}>
      <div className="page-settings">
        <fieldset>
          <legend>{t('font')}</legend>
          {radio('font', '', 'Inter', true)}
          {radio('font', 'serif', 'Serif', true)}
          {radio('font', 'mono', 'Mono', true)}
        </fieldset>
        <fieldset>
          <legend>{t('textSize')}</legend>
          {radio('textSize', 'small', t('compact'))}
          {radio('textSize', '', t('standard'))}
          {radio('textSize', 'large', t('large'))}
        </fieldset>
        <label className="toggle-row">
          <input type="checkbox" checked={draft.full} onChange={(event) => set({ full: event.target.checked })} />
          {t('fullWidth')}
        </label>
        <label className="toggle-row">
          <input type="checkbox" checked={draft.toc} onChange={(event) => set({ toc: event.target.checked })} />
          {t('contents')}
        </label>
        <div className="settings-row">
          <label>
            {t('icon')}
            <input className="input size-sm" maxLength={ICON_LIMIT} placeholder={t('none')} value={draft.icon} onChange={(event) => set({ icon: event.target.value })} />
          </label>
          <button type="button" className="btn btn-quiet size-sm" aria-expanded={picker} onClick={() => setPicker(!picker)}>
            {draft.icon || '☺'}
          </button>
        </div>
        {picker && (
          <EmojiPicker
            value={draft.icon || undefined}
            recent={w.nav.decoration?.recent}
            choose={(value) => {
              set({ icon: value ?? '' });
              setPicker(false);
            }}
            onDismiss={() => setPicker(false)}
            locale={room.locale}
          />
        )}
        <div className="settings-row">
          <span>{t('cover')}</span>
          <button type="button" className="btn btn-quiet size-sm" onClick={() => (dirty ? setAskCover(true) : chooseCover())}>
            {coverName || t('add')}
          </button>
          {draft.cover && (
            <button type="button" className="btn btn-quiet size-sm" aria-label={t('removeCover')} onClick={() => set({ cover: '' })}>
              ✕
            </button>
          )}
        </div>
        {askCover && (
          <div className="settings-confirm" role="alertdialog" aria-label={t('cover')}>
            <p>{t('saveBeforeCover')}</p>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => setAskCover(false)}>
              {t('cancel')}
            </button>
            <button type="button" className="btn btn-primary size-sm" onClick={() => save() && chooseCover()}>
              {t('save')}
            </button>
          </div>
        )}
        <fieldset>
          <legend>{t('properties')}</legend>
          {draft.props.map(([name, value], k) => (
            <div className="settings-row" key={k}>
              <input
                className="input size-sm"
                aria-label={t('fieldName')}
                maxLength={FIELD_NAME_LIMIT}
                value={name}
                onChange={(event) => set({ props: draft.props.map((p, j) => (j === k ? [event.target.value, p[1]] : p)) })}
              />
              <input
                className="input size-sm"
                aria-label={t('value')}
                maxLength={FIELD_VALUE_LIMIT}
                value={value}
                onChange={(event) => set({ props: draft.props.map((p, j) => (j === k ? [p[0], event.target.value] : p)) })}
              />
              <button type="button" className="btn btn-quiet size-sm" aria-label={t('delete')} onClick={() => set({ props: draft.props.filter((_, j) => j !== k) })}>
                ✕
              </button>
            </div>
          ))}
          <button type="button" className="btn btn-quiet size-sm" onClick={() => set({ props: [...draft.props, ['', '']] })}>
            {t('addField')}
          </button>
        </fieldset>
        <ErrorLine error={error} />
        <div className="dialog-actions">
          <button type="button" className="btn btn-quiet" onClick={close}>
            {t('cancel')}
          </button>
          <button type="submit" className="btn btn-primary">
            {t('save')}
          </button>
        </div>
      </div>
    </Dialog>
  );
}
