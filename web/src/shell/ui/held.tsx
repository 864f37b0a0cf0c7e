// The whole height of a windowed list (see virtual.ts), held by an element of its own: React takes
// the rows scrolled out away before it puts in the space above the new ones, and the web view,
// laying the list out in between, would pull a jump to the end back to what is left. Placed
// absolutely at the list's top (styles/components.css), it stands apart from the rows and spaces
// that come and go; the list itself is placed relatively while it is windowed.

export interface HeldHeightProps {
  /** The rows' whole height, spaces between them included. */
  height: number;
  /** Inside a list element: drawn as one of its items. */
  item?: boolean;
}

export function HeldHeight({ height, item = false }: HeldHeightProps) {
  const Held = item ? 'li' : 'div';
  return <Held className="list-held" style={{ height }} aria-hidden />;
}
