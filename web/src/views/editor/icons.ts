// The small 24-unit line icons of the row controls: the callout types, code, copy, edit and the comment badge. One
// set of path data drawn as DOM by the row views and as elements by the menus.

const SVG = 'http://www.w3.org/2000/svg';

export const iconPaths: Record<string, string> = {
  note: 'M12 3a9 9 0 1 0 0 18 9 9 0 0 0 0-18z M12 11v5 M12 8h.01',
  tip: 'M9 18h6 M10 21h4 M12 3a6 6 0 0 0-4 10.5c.8.8 1 1.5 1 2.5h6c0-1 .2-1.7 1-2.5A6 6 0 0 0 12 3z',
  warning: 'M12 3 2 20h20L12 3z M12 9v5 M12 17h.01',
  important: 'M4 4h16v12H9l-5 4V4z M12 7v4 M12 14h.01',
  caution: 'M8 2h8l6 6v8l-6 6H8l-6-6V8z M12 7v6 M12 16h.01',
  code: 'M8 7l-5 5 5 5 M16 7l5 5-5 5',
  copy: 'M10 8h10v12H10z M14 8V4H4v12h6',
  edit: 'M4 20h4L19 9l-4-4L4 16v4z M14 6l4 4',
  comment: 'M21 12a8 8 0 0 1-11.6 7.1L4 20l1-4.6A8 8 0 1 1 21 12z',
};

/** An icon as a DOM element, hidden from assistive technology. */
export function lineIcon(name: string, size = 14): SVGSVGElement {
  const svg = document.createElementNS(SVG, 'svg');
  for (const [k, v] of Object.entries({ viewBox: '0 0 24 24', width: String(size), height: String(size), fill: 'none', stroke: 'currentColor', 'stroke-width': '2', 'stroke-linecap': 'round', 'stroke-linejoin': 'round', 'aria-hidden': 'true' })) {
    svg.setAttribute(k, v);
  }
  svg.classList.add('line-icon');
  const path = document.createElementNS(SVG, 'path');
  path.setAttribute('d', iconPaths[name] ?? '');
  svg.append(path);
  return svg;
}
