// The thirteen graph colours, read from the theme's custom properties of the document.

export const COLOR_PROPERTIES: readonly string[] = [
  '--graph-node',
  '--graph-sky',
  '--graph-indigo',
  '--graph-silver',
  '--graph-neutral',
  '--graph-edge',
  '--graph-paper',
  '--text',
  '--graph-mint',
  '--graph-gold',
  '--graph-violet',
  '--graph-rose',
  '--graph-apricot',
];

/** Only colour values reach the canvas: a property holding anything else reads as grey. */
const COLOR = /^(#[0-9a-f]{3,8}|(rgb|rgba|hsl|hsla|oklch|oklab|lab|lch|color)\([0-9a-z.,%\s/+-]*\)|[a-z]+)$/i;

export function readColors(forced: boolean, root: Element = document.documentElement): string[] {
  const style = getComputedStyle(root);
  const colors = COLOR_PROPERTIES.map((name) => {
    const value = style.getPropertyValue(name).trim();
    return COLOR.test(value) ? value : '#808080';
  });
  if (forced) {
    colors[0] = 'Highlight';
    colors[7] = 'CanvasText';
  }
  return colors;
}
