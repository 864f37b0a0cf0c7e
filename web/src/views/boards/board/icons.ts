// A tile's icons as mask images made from the icon package's own shapes: a tile draws each icon
// as one element masked by its image (coloured by the text colour) instead of an SVG of several,
// and the images are the package's drawings, so they follow it.

import type { LucideIconData } from 'lucide-react';
import * as arrowDown from 'lucide-react/icons/arrow-down';
import * as arrowUp from 'lucide-react/icons/arrow-up';
import * as calendarClock from 'lucide-react/icons/calendar-clock';
import * as ellipsis from 'lucide-react/icons/ellipsis';
import * as fileText from 'lucide-react/icons/file-text';
import * as gripVertical from 'lucide-react/icons/grip-vertical';
import * as messageSquare from 'lucide-react/icons/message-square';
import * as paperclip from 'lucide-react/icons/paperclip';
import * as squareCheckBig from 'lucide-react/icons/square-check-big';
import * as textAlignStart from 'lucide-react/icons/text-align-start';

/** Each icon module also exports the drawing its component renders; its types leave it out. */
const drawing = (module: object): LucideIconData => (module as { __iconData: LucideIconData }).__iconData;

export const TILE_ICONS = {
  grip: drawing(gripVertical),
  menu: drawing(ellipsis),
  up: drawing(arrowUp),
  down: drawing(arrowDown),
  due: drawing(calendarClock),
  checklist: drawing(squareCheckBig),
  description: drawing(textAlignStart),
  comments: drawing(messageSquare),
  attachments: drawing(paperclip),
  page: drawing(fileText),
} as const;

export type TileIconName = keyof typeof TILE_ICONS;

const quoted = (value: unknown) => String(value).replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');

/**
 * The icon as an SVG document drawn as the package's component draws it (24-unit box, round
 * strokes of 2), in black: only its coverage matters to a mask.
 */
export function iconSvg(icon: LucideIconData): string {
  const width = icon.size ?? icon.width ?? 24;
  const height = icon.size ?? icon.height ?? 24;
  const shapes = icon.node.map(([tag, attributes]) => {
    const drawn = Object.entries(attributes).filter(([name, value]) => name !== 'key' && value !== undefined && value !== null);
    return `<${tag}${drawn.map(([name, value]) => ` ${name}="${quoted(value)}"`).join('')}/>`;
  });
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 ${width} ${height}" fill="none" stroke="#000" stroke-width="2" stroke-linecap="round" stroke-linejoin="round">${shapes.join('')}</svg>`;
}

/** The style rules that give each `.tile-icon.icon-<name>` its image. */
export function tileIconRules(): string {
  return Object.entries(TILE_ICONS)
    .map(([name, icon]) => `.tile-icon.icon-${name}{--icon:url("data:image/svg+xml,${encodeURIComponent(iconSvg(icon))}")}`)
    .join('\n');
}

let installed = false;

/** Adds the icons' rules to the document once, before the first tile is drawn. */
export function installTileIcons(): void {
  if (installed || typeof document === 'undefined') return;
  installed = true;
  const style = document.createElement('style');
  style.dataset.tileIcons = '';
  style.textContent = tileIconRules();
  document.head.append(style);
}
