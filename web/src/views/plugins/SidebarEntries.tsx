// The sidebar's "Plugin sections" (one entry per enabled section) and "Plugins" rows.

import { useMemo } from 'react';
import { Puzzle } from 'lucide-react';
import { useRoom } from '../room/context';
import { hasPopup, hasView } from '../room/registry';
import { labelText } from '../records/section';
import { PluginIcon } from './icons';
import { pluginText } from './messages';
import { usePlugins } from './usePlugins';

export function PluginEntries() {
  const c = useRoom();
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  const store = usePlugins();
  const sections = store.sections();
  if (sections.length === 0 || !hasView('plugin')) return null;
  const active = c.w.active;
  return (
    <section className="nav-section plugin-sections" aria-label={t('pluginSections')}>
      <div className="nav-section-head">
        <span className="nav-section-title">{t('pluginSections')}</span>
      </div>
      {sections.map((source) => (
        <button
          key={source.id}
          type="button"
          className="nav-row"
          aria-current={active?.kind === 'plugin' && active.id === source.id ? 'page' : undefined}
          onClick={() => c.w.action(() => c.open({ kind: 'plugin', id: source.id }))}
        >
          <PluginIcon name={source.section.icon} />
          <span className="nav-label">{labelText(source.section.name, c.locale)}</span>
        </button>
      ))}
    </section>
  );
}

export function PluginsRow() {
  const c = useRoom();
  const t = useMemo(() => pluginText(c.locale, c.t), [c.locale, c.t]);
  if (!hasPopup('plugins')) return null;
  return (
    <button type="button" className="nav-row" onClick={() => c.show({ type: 'plugins' })}>
      <Puzzle aria-hidden />
      <span className="nav-label">{t('plugins')}</span>
    </button>
  );
}
