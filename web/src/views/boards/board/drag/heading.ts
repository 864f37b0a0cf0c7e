// A column dragged by its heading: lifted after 5 pixels, the others sliding aside, dropped in
// the nearest slot when released within 12 pixels of the columns area. Escape, pointer cancel,
// blur, a resize, page hide or a hidden page put everything back.

const SLOP = 5;
const REACH = 12;

export interface HeadingHost {
  area(): HTMLElement | null;
  /** The movable columns in their visible order. */
  columns(): readonly { key: string; element: HTMLElement }[];
  move(key: string, slot: number): void;
}

/** The slot for a column whose middle is at `x`, among the other columns' middles. */
export function slotAt(middles: readonly number[], from: number, x: number): number {
  let slot = 0;
  middles.forEach((middle, k) => {
    if (k !== from && x > middle) slot++;
  });
  return slot;
}

export class ColumnDrag {
  readonly #host: HeadingHost;
  readonly #key: string;
  readonly #pointer: number;
  readonly #start: number;
  readonly #startY: number;
  #lifted = false;
  #slot = -1;
  #from = -1;
  #ended = false;
  #x = 0;
  #y = 0;

  constructor(host: HeadingHost, key: string, event: PointerEvent) {
    this.#host = host;
    this.#key = key;
    this.#pointer = event.pointerId;
    this.#start = event.clientX;
    this.#startY = event.clientY;
    window.addEventListener('pointermove', this.#move, true);
    window.addEventListener('pointerup', this.#up, true);
    window.addEventListener('pointercancel', this.#cancel, true);
    window.addEventListener('keydown', this.#key2, true);
    window.addEventListener('blur', this.#cancel);
    window.addEventListener('resize', this.#cancel);
    window.addEventListener('pagehide', this.#cancel);
    document.addEventListener('visibilitychange', this.#hidden);
  }

  get lifted(): boolean {
    return this.#lifted;
  }

  #move = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) return;
    this.#x = event.clientX;
    this.#y = event.clientY;
    if (!this.#lifted) {
      if (Math.hypot(event.clientX - this.#start, event.clientY - this.#startY) < SLOP) return;
      const columns = this.#host.columns();
      this.#from = columns.findIndex((column) => column.key === this.#key);
      if (this.#from < 0) return this.end();
      this.#lifted = true;
      columns[this.#from]!.element.classList.add('lifting');
    }
    event.preventDefault();
    this.#layout(event.clientX - this.#start);
  };

  /** The lifted column follows the pointer; the others slide to leave its slot open. */
  #layout(dx: number): void {
    const columns = this.#host.columns();
    const lifted = columns[this.#from];
    if (!lifted) return;
    const boxes = columns.map((column) => column.element.getBoundingClientRect());
    const own = boxes[this.#from]!;
    const middle = own.left + own.width / 2 + dx;
    const slot = slotAt(
      boxes.map((box) => box.left + box.width / 2),
      this.#from,
      middle,
    );
    this.#slot = slot;
    const width = own.width + (columns.length > 1 ? Math.abs((boxes[1]?.left ?? 0) - (boxes[0]?.right ?? 0)) : 0);
    columns.forEach((column, k) => {
      if (k === this.#from) {
        column.element.style.transform = `translateX(${dx}px)`;
        return;
      }
      const shift = this.#from < slot && k > this.#from && k <= slot ? -width : this.#from > slot && k < this.#from && k >= slot ? width : 0;
      column.element.style.transform = shift === 0 ? '' : `translateX(${shift}px)`;
    });
  }

  #up = (event: PointerEvent) => {
    if (event.pointerId !== this.#pointer) return;
    this.#x = event.clientX;
    this.#y = event.clientY;
    const lifted = this.#lifted;
    const area = this.#host.area()?.getBoundingClientRect();
    const near = !!area && this.#x >= area.left - REACH && this.#x <= area.right + REACH && this.#y >= area.top - REACH && this.#y <= area.bottom + REACH;
    const slot = this.#slot;
    const from = this.#from;
    this.end();
    if (lifted && near && slot >= 0 && slot !== from) this.#host.move(this.#key, slot);
  };

  #cancel = () => this.end();

  #key2 = (event: KeyboardEvent) => {
    if (event.key !== 'Escape') return;
    if (this.#lifted) {
      event.preventDefault();
      event.stopPropagation();
    }
    this.end();
  };

  #hidden = () => {
    if (document.visibilityState === 'hidden') this.end();
  };

  end(): void {
    if (this.#ended) return;
    this.#ended = true;
    window.removeEventListener('pointermove', this.#move, true);
    window.removeEventListener('pointerup', this.#up, true);
    window.removeEventListener('pointercancel', this.#cancel, true);
    window.removeEventListener('keydown', this.#key2, true);
    window.removeEventListener('blur', this.#cancel);
    window.removeEventListener('resize', this.#cancel);
    window.removeEventListener('pagehide', this.#cancel);
    document.removeEventListener('visibilitychange', this.#hidden);
    for (const column of this.#host.columns()) {
      column.element.style.transform = '';
      column.element.classList.remove('lifting');
    }
  }
}
