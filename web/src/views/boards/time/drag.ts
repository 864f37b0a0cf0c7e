// A tile dragged onto a calendar day by pointer events (WebDriver cannot drive HTML drag and
// drop, and neither can touch): the drag starts after a few pixels, a ghost with the card's
// name follows the pointer, the day under it is marked, and the drop is handed to the view.
// Escape, pointer cancel, blur and a hidden page end it without a drop.

const MOUSE_SLOP = 4;
const TOUCH_SLOP = 6;

export interface DayDragHost {
  /** The card's name for the ghost; reaches the page as text. */
  label(): string;
  /** The drop target under the pointer changed: a date, `none` for "No due date", or null. */
  over(target: string | null): void;
  drop(target: string): void;
  /** The drag began (true) or ended (false). */
  lifted(on: boolean): void;
}

/** The drop target under a point: the `data-drop` of the nearest element holding one. */
export function dropAt(x: number, y: number): string | null {
  const element = document.elementFromPoint(x, y)?.closest<HTMLElement>('[data-drop]');
  return element?.dataset.drop ?? null;
}

export class DayDrag {
  readonly #host: DayDragHost;
  readonly #pointer: number;
  readonly #x: number;
  readonly #y: number;
  readonly #slop: number;
  #ghost: HTMLElement | null = null;
  #target: string | null = null;
  #ended = false;
  /** The pointer moved far enough to drag; the click that follows the release opens nothing. */
  moved = false;

  constructor(host: DayDragHost, event: PointerEvent) {
    this.#host = host;
    this.#pointer = event.pointerId;
    this.#x = event.clientX;
    this.#y = event.clientY;
    this.#slop = event.pointerType === 'mouse' ? MOUSE_SLOP : TOUCH_SLOP;
    window.addEventListener('pointermove', this.#move);
    window.addEventListener('pointerup', this.#up);
    window.addEventListener('pointercancel', this.#cancel);
    window.addEventListener('keydown', this.#key, true);
    window.addEventListener('blur', this.#cancel);
    document.addEventListener('visibilitychange', this.#cancel);
  }

  get active(): boolean {
    return this.moved && !this.#ended;
  }

  #move = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer || this.#ended) return;
    if (!this.moved) {
      if (Math.hypot(event.clientX - this.#x, event.clientY - this.#y) <= this.#slop) return;
      this.moved = true;
      this.#ghost = document.createElement('div');
      this.#ghost.className = 'calendar-ghost';
      this.#ghost.textContent = this.#host.label();
      document.body.append(this.#ghost);
      this.#host.lifted(true);
    }
    event.preventDefault();
    this.#ghost!.style.transform = `translate(${event.clientX + 8}px, ${event.clientY + 8}px)`;
    const target = dropAt(event.clientX, event.clientY);
    if (target !== this.#target) {
      this.#target = target;
      this.#host.over(target);
    }
  };

  #up = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) return;
    const target = this.moved ? dropAt(event.clientX, event.clientY) : null;
    this.end();
    if (target !== null) this.#host.drop(target);
  };

  #cancel = () => this.end();

  #key = (event: KeyboardEvent) => {
    if (event.key !== 'Escape' || !this.moved) return;
    event.preventDefault();
    event.stopPropagation();
    this.end();
  };

  /** Ends the drag without a drop; safe to call again. */
  end(): void {
    if (this.#ended) return;
    this.#ended = true;
    window.removeEventListener('pointermove', this.#move);
    window.removeEventListener('pointerup', this.#up);
    window.removeEventListener('pointercancel', this.#cancel);
    window.removeEventListener('keydown', this.#key, true);
    window.removeEventListener('blur', this.#cancel);
    document.removeEventListener('visibilitychange', this.#cancel);
    this.#ghost?.remove();
    if (this.moved) {
      this.#host.over(null);
      this.#host.lifted(false);
    }
  }
}
