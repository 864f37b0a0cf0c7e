// The tab of kind `plugin`: one section of an enabled plugin, or a note that it is not offered.

import { useCallback, useMemo } from 'react';
import { useRoom } from '../room/context';
import { hasPopup, type ViewProps } from '../room/registry';
import { labelText } from '../records/section';
import { pluginText } from './messages';
import { SectionContent } from './SectionContent';
import { usePlugins } from './usePlugins';

export function PluginSection({ tab }: ViewProps) {
  const c = useRoom();
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const store = usePlugins();
  const source = store.ready ? store.section(tab.id) : null;
  const assertSource = useCallback(() => {
    if (!source) return;
    store.assertSection(source);
  }, [store, source]);
  if (store.state === 'loading') return <div className="empty" aria-busy="true" />;
  if (!source) {
    return (
      <div className="empty plugin-unavailable">
        <h2>{t('pluginSection')}</h2>
        <p>{t('sectionUnavailable')}</p>
        {hasPopup('plugins') && (
          <button type="button" className="btn btn-secondary" onClick={() => c.show({ type: 'plugins' })}>
            {t('plugins')}
          </button>
        )}
      </div>
    );
  }
  const label = (
    <>
      {labelText(source.section.name, c.locale)}
      <span className="records-subtitle">
        {' '}
        {labelText(source.plugin.name, c.locale)} · {t('pluginSection')}
      </span>
    </>
  );
  return <SectionContent key={source.id} source={{ id: source.id, section: source.section, folder: source.folder }} host={source.id} label={label} assertSource={assertSource} />;
}
