// The line diff as a `pre` that draws only the lines near the view: a 1 MiB page gives some
// 20,000 lines, and laying them all out at once would hold the window for seconds. Blank space
// of the same height stands for the lines above and below, so the scroll bar and the position
// are those of the whole diff.

import { useLayoutEffect, useMemo, useRef, useState } from 'react';
import { drawnRange, lineCount, shownSpans, stepRange, type DiffRun } from './linediff';

// What is drawn before the first measurement when no line height is known yet: about a
// window's height of lines.
const FIRST_LINES = 80;
// The last line height measured: a diff opened again starts with its blank space in place, so
// the measurement after the first paint finds nothing to change and the diff is laid out once.
let knownLine = 0;

export function LineDiffView({ runs, label }: { runs: readonly DiffRun[]; label: string }) {
  const ref = useRef<HTMLPreElement>(null);
  const total = useMemo(() => lineCount(runs), [runs]);
  // The first frame draws only the lines a window can show: laying out the new lines' text is
  // most of that frame, and the lines past the view are added once it is painted.
  const [range, setRange] = useState<[number, number]>(() => [0, Math.min(total, knownLine > 0 ? Math.ceil(window.innerHeight / knownLine) + 1 : FIRST_LINES)]);
  const [line, setLine] = useState(knownLine);
  const drawnLines = useRef(0);
  const rangeRef = useRef(range);

  useLayoutEffect(() => {
    const pre = ref.current;
    if (!pre) return;
    let painted = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    // The next step of a widening range, after the frame that shows the last one.
    let stepFrame = 0;
    let stepTimer: ReturnType<typeof setTimeout> | undefined;
    const update = () => {
      const style = getComputedStyle(pre);
      // A line's height as laid out, which the layout rounds: the drawn lines tell it best.
      const spans = pre.getElementsByTagName('span');
      const drawn = drawnLines.current;
      const span = spans.length > 0 && drawn > 0 ? (spans[spans.length - 1]!.getBoundingClientRect().bottom - spans[0]!.getBoundingClientRect().top) / drawn : 0;
      const height = span > 0 ? span : parseFloat(style.lineHeight);
      if (!(height > 0)) return;
      // The part of the diff in view: the pre's box cut by its scrolling panel and the window.
      const box = pre.getBoundingClientRect();
      const frame = pre.closest('.panel-body')?.getBoundingClientRect();
      const top = Math.max(frame?.top ?? 0, 0);
      const bottom = Math.min(frame?.bottom ?? window.innerHeight, window.innerHeight);
      const origin = box.top + parseFloat(style.paddingTop);
      const first = Math.max(0, Math.floor((top - origin) / height));
      const last = Math.max(first, Math.ceil((bottom - origin) / height));
      const inView: [number, number] = [Math.min(first, total), Math.min(last, total)];
      const target = drawnRange(inView[0], inView[1], total);
      knownLine = height;
      setLine(height);
      // Before the first paint, the lines around the view wait for it unless some in view are missing.
      if (!painted) {
        if (inView[0] < rangeRef.current[0] || inView[1] > rangeRef.current[1]) setRange((held) => (held[0] === target[0] && held[1] === target[1] ? held : target));
        return;
      }
      setRange((held) => {
        const next = stepRange(held, target, inView[0], inView[1]);
        return held[0] === next[0] && held[1] === next[1] ? held : next;
      });
      const reached = stepRange(rangeRef.current, target, inView[0], inView[1]);
      if ((reached[0] !== target[0] || reached[1] !== target[1]) && stepFrame === 0 && stepTimer === undefined) {
        stepFrame = requestAnimationFrame(() => {
          stepFrame = 0;
          stepTimer = setTimeout(() => {
            stepTimer = undefined;
            update();
          }, 0);
        });
      }
    };
    update();
    const later = requestAnimationFrame(() => {
      timer = setTimeout(() => {
        painted = true;
        update();
      }, 0);
    });
    document.addEventListener('scroll', update, { capture: true, passive: true });
    const resized = new ResizeObserver(update);
    resized.observe(pre.closest('.panel-body') ?? pre);
    return () => {
      cancelAnimationFrame(later);
      clearTimeout(timer);
      cancelAnimationFrame(stepFrame);
      clearTimeout(stepTimer);
      document.removeEventListener('scroll', update, { capture: true });
      resized.disconnect();
    };
  }, [total]);

  const [from, to] = range;
  rangeRef.current = range;
  const spans = useMemo(() => shownSpans(runs, from, to), [runs, from, to]);
  drawnLines.current = Math.max(0, Math.min(to, total) - from);
  return (
    <pre ref={ref} className="line-diff" aria-label={label}>
      {from > 0 && line > 0 && <div className="line-diff-gap" style={{ height: from * line }} />}
      {spans.map((span, i) => (
        <span key={`${from}:${i}`} className={span.kind}>
          {span.text}
        </span>
      ))}
      {to < total && line > 0 && <div className="line-diff-gap" style={{ height: (total - to) * line }} />}
    </pre>
  );
}
