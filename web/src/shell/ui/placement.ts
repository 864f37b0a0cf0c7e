// Where a popover goes: beside its anchor inside the usable area, above only when it does not
// fit below (or when asked and there is room).
export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface PlacementInput {
  anchor: Box;
  /** The popover's own size as last measured. */
  width: number;
  height: number;
  area: Box;
  align: 'left' | 'right' | 'center';
  above?: boolean;
  compact?: boolean;
  /** The bottom of an element above the anchor that the popover must not cover. */
  avoidBottom?: number;
}

export interface Placement {
  left: number;
  top: number;
  above: boolean;
  /** `--popover-width` and `--popover-room`. */
  maxWidth: number;
  maxHeight: number;
}

export function placePopover({ anchor, width, height, area, align, above: askAbove = false, compact = false, avoidBottom }: PlacementInput): Placement {
  const gap = compact || askAbove ? 8 : 5;
  const areaHeight = area.bottom - area.top;
  const ceiling = avoidBottom !== undefined && avoidBottom <= anchor.top ? Math.max(area.top, avoidBottom) : area.top;
  const spaceAbove = anchor.top - ceiling - gap - 8;
  const spaceBelow = area.bottom - anchor.bottom - gap - 8;
  const above = askAbove
    ? spaceAbove >= height || spaceAbove > spaceBelow
    : height > spaceBelow && spaceAbove > spaceBelow;
  const chosen = above ? spaceAbove : spaceBelow;
  let maxHeight: number;
  if (askAbove) maxHeight = Math.max(72, chosen);
  else if (compact && chosen >= 132) maxHeight = chosen;
  else maxHeight = areaHeight - 16;
  maxHeight = Math.min(maxHeight, areaHeight - 16);
  const maxWidth = area.right - area.left;
  const shown = Math.min(width, maxWidth);
  let left = align === 'left' ? anchor.left : align === 'right' ? anchor.right - shown : (anchor.left + anchor.right) / 2 - shown / 2;
  const shownHeight = Math.min(height, maxHeight);
  let top = above ? anchor.top - gap - shownHeight : anchor.bottom + gap;
  left = Math.max(area.left + 8, Math.min(left, area.right - 8 - shown));
  top = Math.max(area.top + 8, Math.min(top, area.bottom - 8 - shownHeight));
  return { left, top, above, maxWidth, maxHeight };
}
