// @vitest-environment jsdom
// A tile's icon images draw what the icon package's components draw for the same icon: the same
// shapes with the same geometry, in the same box and stroke.
import { ArrowDown, ArrowUp, CalendarClock, Ellipsis, FileText, GripVertical, MessageSquare, Paperclip, SquareCheckBig, TextAlignStart, type LucideIcon } from 'lucide-react';
import { renderToStaticMarkup } from 'react-dom/server';
import { describe, expect, test } from 'vitest';
import { iconSvg, TILE_ICONS, tileIconRules, type TileIconName } from './icons';

/** An SVG document's box, stroke and shapes (each shape's tag and geometry). */
function drawingOf(markup: string) {
  const svg = new DOMParser().parseFromString(markup, 'image/svg+xml').documentElement;
  const shapes = [...svg.children].map((shape) => [shape.tagName, Object.fromEntries([...shape.attributes].map((attribute) => [attribute.name, attribute.value]))]);
  const looks = ['viewBox', 'fill', 'stroke-width', 'stroke-linecap', 'stroke-linejoin'].map((name) => svg.getAttribute(name));
  return { root: svg.tagName, looks, shapes };
}

describe('tile icons', () => {
  test.each<[TileIconName, LucideIcon]>([
    ['grip', GripVertical],
    ['menu', Ellipsis],
    ['up', ArrowUp],
    ['down', ArrowDown],
    ['due', CalendarClock],
    ['checklist', SquareCheckBig],
    ['description', TextAlignStart],
    ['comments', MessageSquare],
    ['attachments', Paperclip],
    ['page', FileText],
  ])('%s draws as the package’s component draws it', (name, Component) => {
    const image = drawingOf(iconSvg(TILE_ICONS[name]));
    const component = drawingOf(renderToStaticMarkup(<Component />));
    expect(image.shapes.length).toBeGreaterThan(0);
    expect(image).toEqual(component);
  });

  test('every icon gets one rule, its image quoted whole inside the URL', () => {
    const rules = tileIconRules().split('\n');
    expect(rules.map((rule) => /^\.tile-icon\.icon-([a-z]+)\{/.exec(rule)?.[1])).toEqual(Object.keys(TILE_ICONS));
    for (const rule of rules) {
      const url = /--icon:url\("data:image\/svg\+xml,([^"]*)"\)\}$/.exec(rule)?.[1];
      expect(url).toBeDefined();
      expect(decodeURIComponent(url!)).toMatch(/^<svg [^]*<\/svg>$/);
    }
  });
});
