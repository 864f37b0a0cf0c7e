// The plugin section tab, the plugin manager and a page command's form in the window; their code
// loads on first use.

import { lazy } from 'react';
import type { Entries } from '../room/registry';

export const pluginEntries: Entries = {
  views: { plugin: lazy(() => import('./PluginSection').then((module) => ({ default: module.PluginSection }))) },
  popups: {
    plugins: lazy(() => import('./PluginManager').then((module) => ({ default: module.PluginManager }))),
    template: lazy(() => import('./PluginManager').then((module) => ({ default: module.TemplateForm }))),
  },
};
