// The plugin section tab, the plugin manager and a page command's form in the window; their code
// loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';
import { labelText } from '../records/section';
import type { PluginStore } from './store';

/** A section tab's name: the section's own, once the project's plugins are read. */
function sectionTitle(work: unknown, id: string): string | null {
  const store = (work as { plugins?: PluginStore | null }).plugins;
  const source = store?.ready ? store.section(id) : null;
  return source ? labelText(source.section.name, document.documentElement.lang) : null;
}

export const pluginEntries: Entries = {
  views: { plugin: lazy(() => import('./PluginSection').then((module) => ({ default: module.PluginSection }))) },
  popups: {
    plugins: lazy(() => import('./PluginManager').then((module) => ({ default: module.PluginManager }))),
    template: lazy(() => import('./PluginManager').then((module) => ({ default: module.TemplateForm }))),
  },
  titles: { plugin: sectionTitle },
};
