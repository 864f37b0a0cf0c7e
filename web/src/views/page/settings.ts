// "Page appearance": the dialog's draft and the one layout change it saves.

import { fail } from '../../shell/host/errors';
import type { BlockLayout } from '../../workspace/files/sidefiles';
import { CANVAS_DEFAULT_KEY, HEADING_NAME_KEY } from '../../workspace/files/sidefiles';
import type { LayoutPatch } from '../../workspace/document/pagedoc';
import { FIELD_NAME_LIMIT, FIELD_VALUE_LIMIT, pageFields } from './fields';

export const ICON_LIMIT = 20;

export interface SettingsDraft {
  font: 'serif' | 'mono' | '';
  textSize: 'small' | 'large' | '';
  full: boolean;
  toc: boolean;
  icon: string;
  cover: string;
  props: [name: string, value: string][];
}

export function draftOf(layout: BlockLayout): SettingsDraft {
  return {
    font: layout.font ?? '',
    textSize: layout.textSize ?? '',
    full: layout.full === true,
    toc: layout.toc === true,
    icon: layout.icon ?? '',
    cover: layout.cover ?? '',
    props: pageFields(layout.props).map(([name, value]) => [name, value]),
  };
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/**
 * The layout change for a draft: font and size always, the rest only when changed, empty values
 * removed. The program's own two keys are carried over; `canvas` says the page opens as a canvas.
 */
export function settingsPatch(layout: BlockLayout, draft: SettingsDraft, canvas: boolean): LayoutPatch {
  const invalid = (): never => {
    fail('invalid_field');
  };
  const before = draftOf(layout);
  const props: Record<string, string> = {};
  for (const [raw, value] of draft.props) {
    const name = raw.trim();
    if (!name || name.length > FIELD_NAME_LIMIT || value.length > FIELD_VALUE_LIMIT) invalid();
    if (name === '__proto__' || name === HEADING_NAME_KEY) invalid();
    if (name === CANVAS_DEFAULT_KEY && (value === '1' || canvas)) invalid();
    if (Object.hasOwn(props, name)) invalid();
    props[name] = value;
  }
  if (draft.icon.length > ICON_LIMIT) invalid();
  const patch: LayoutPatch = { font: draft.font || undefined, textSize: draft.textSize || undefined };
  if (draft.icon.trim() !== before.icon) patch.icon = draft.icon.trim() || undefined;
  if (draft.full !== before.full) patch.full = draft.full || undefined;
  if (draft.toc !== before.toc) patch.toc = draft.toc;
  if (draft.cover !== before.cover) {
    patch.cover = draft.cover || undefined;
    patch.coverY = undefined;
  }
  if (!same(Object.entries(props), before.props)) {
    const kept = Object.entries(layout.props ?? {}).filter(([name, value]) => name === HEADING_NAME_KEY || (name === CANVAS_DEFAULT_KEY && value === '1'));
    const all = Object.fromEntries([...kept, ...Object.entries(props)]);
    patch.props = Object.keys(all).length ? all : undefined;
  }
  return patch;
}
