// The web view's engine gathers the resize observations due in a frame, then calls each observer
// in turn, holding the gathered targets only weakly. A target that left the page while observed
// (or that an earlier observer's callback unobserved) and that the collector found unreachable can
// be destroyed while an earlier callback runs; the later observer's delivery then reads the
// destroyed element and the web process aborts: the window reloads under the user. So each target
// is held here while it is observed, and one let go (unobserved, or its observer disconnected) is
// held until the next task, when every frame that gathered it has delivered it.

const installed = new WeakSet<object>();

/** Targets let go in this task; released in the next. */
let leaving: Element[] = [];
let releasing = false;

function letGo(targets: Iterable<Element>): void {
  for (const target of targets) leaving.push(target);
  if (releasing) return;
  releasing = true;
  setTimeout(() => {
    leaving = [];
    releasing = false;
  }, 0);
}

/**
 * Makes every observer of `kind` hold its targets (once per kind). The targets are held by
 * their observer: one dropped without a disconnect lets them go with itself.
 */
export function holdResizeTargets(kind: typeof ResizeObserver | undefined = globalThis.ResizeObserver): void {
  if (typeof kind !== 'function' || installed.has(kind)) return;
  installed.add(kind);
  const held = new WeakMap<ResizeObserver, Set<Element>>();
  const { observe, unobserve, disconnect } = kind.prototype;
  kind.prototype.observe = function (this: ResizeObserver, target: Element, options?: ResizeObserverOptions) {
    observe.call(this, target, options);
    let targets = held.get(this);
    if (!targets) held.set(this, (targets = new Set()));
    targets.add(target);
  };
  kind.prototype.unobserve = function (this: ResizeObserver, target: Element) {
    unobserve.call(this, target);
    if (held.get(this)?.delete(target)) letGo([target]);
  };
  kind.prototype.disconnect = function (this: ResizeObserver) {
    disconnect.call(this);
    const targets = held.get(this);
    if (!targets) return;
    held.delete(this);
    letGo(targets);
  };
}
