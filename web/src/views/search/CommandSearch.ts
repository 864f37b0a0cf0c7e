// The search box's state and keys. Typing stores the text, and the search's first slice runs in
// a task of its own right after the keystroke; the rest follows the keystroke's frame, in slices
// of a few milliseconds that hand the thread back between them, so the keystroke's frame waits
// at most one slice. A change meanwhile supersedes it: the old search stops at its next slice
// and its answer is never shown.

import type { NavState } from '../../workspace/records/records';
import { composing, keyIs, type KeyInput } from '../room/shortcuts';
import { browserClock, runSliced, type Clock, type SlicedRun } from '../../shell/ui/slices';
import { showsCardTips } from './tips';
import { errorCode, QuillfenError } from '../../shell/host/errors';
import { cloudAnswer, cloudQuery, computing, type CloudBody, modeOf, PAGE_SIZE, type CloudSearch, savedOf, toggleSaved, type Category, type Result, type Scope, type Shown, type Sources, type State } from './results';

export interface SearchHost {
  sources(): Sources;
  /** The nav record the saved searches live in. */
  nav(): Pick<NavState, 'savedSearches'>;
  saveNav(): void;
  run(result: Result): void;
  close(): void;
  mac: boolean;
  /** The clock that slices the search; the browser's when absent. */
  clock?: Clock;
  /** The project's cloud search (abortable); absent without a cloud connection. */
  cloudSearch?(body: CloudBody, signal: AbortSignal): Promise<unknown>;
  /** Asks the live channel to sync, after the service refused the session. */
  syncNow?(): void;
}

/** The pause after the last keystroke before the cloud is asked. */
export const CLOUD_DELAY = 65;

export interface Box extends State {
  active: string | null;
  tips: boolean;
  /** The text kept while the box is in command mode. */
  kept: string | null;
  /** A dictionary key shown once over the results (the saved-search limit). */
  notice: string | null;
}

const timed = () => typeof window !== 'undefined' && window.__QUILLFEN_TESTING__ === true && typeof performance.measure === 'function';

/**
 * The clock with its first later task put after the next frame: a search begun before a
 * keystroke's frame goes on once that frame is drawn, though the browser would run the
 * search's tasks first. The task is the clock's own, asked for in the frame: it runs once the
 * frame is painted.
 */
function afterFrame(clock: Clock): Clock {
  let first = typeof requestAnimationFrame === 'function';
  return {
    now: () => clock.now(),
    later: (run) => {
      if (!first) return clock.later(run);
      first = false;
      requestAnimationFrame(() => clock.later(run));
    },
  };
}

const EMPTY: Shown = { mode: 'plain', groups: [], results: [], status: null, error: null, approximate: false, create: null, pager: null };

export class CommandSearch {
  box: Box;
  shown: Shown = EMPTY;
  /** The text the shown results are for. */
  searched: string | null = null;
  private generation = 0;
  private timer: ReturnType<typeof setTimeout> | null = null;
  private running: SlicedRun | null = null;
  private readonly listeners = new Set<() => void>();
  private version = 0;
  /** The cloud search for `cloudKey`: under way (null) or done. */
  private cloud: CloudSearch = null;
  private cloudKey: string | null = null;
  private cloudTimer: ReturnType<typeof setTimeout> | null = null;
  private cloudCall: AbortController | null = null;

  constructor(private readonly host: SearchHost, text = '') {
    this.box = { text: '', scope: 'device', category: 'all', offset: 0, active: null, tips: false, kept: null, notice: null };
    this.setText(text);
  }

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  snapshot = (): number => this.version;

  dispose(): void {
    this.generation++;
    this.stopSearch();
    this.stopCloud();
    this.listeners.clear();
  }

  private emit(): void {
    this.version++;
    for (const listener of [...this.listeners]) listener();
  }

  private change(patch: Partial<Box>): void {
    this.box = { ...this.box, ...patch };
    this.askCloud();
    this.start(false);
    this.emit();
  }

  private stopCloud(): void {
    if (this.cloudTimer !== null) clearTimeout(this.cloudTimer);
    this.cloudTimer = null;
    this.cloudCall?.abort();
    this.cloudCall = null;
  }

  /**
   * In cloud mode the service is asked once typing pauses: a key within the pause sends
   * nothing, and a newer text aborts the older call, whose answer is never shown.
   */
  private askCloud(): void {
    const host = this.host;
    const body = host.cloudSearch ? cloudQuery(this.box, host.sources().connected) : null;
    const key = body && JSON.stringify(body);
    if (key === this.cloudKey) return;
    this.stopCloud();
    this.cloudKey = key;
    this.cloud = null;
    if (!body) return;
    this.cloudTimer = setTimeout(() => {
      this.cloudTimer = null;
      const call = new AbortController();
      this.cloudCall = call;
      const settle = (cloud: CloudSearch) => {
        if (this.cloudCall !== call) return;
        this.cloudCall = null;
        this.cloud = cloud;
        this.start(false);
      };
      host.cloudSearch!(body, call.signal).then(
        (answer) => {
          try {
            settle(cloudAnswer(answer));
          } catch (e) {
            settle({ error: errorCode(e) });
          }
        },
        (e: unknown) => {
          if (call.signal.aborted) return;
          const status = e instanceof QuillfenError ? e.status : 0;
          if (status === 401 || status === 403) host.syncNow?.();
          settle({ error: status === 404 || status === 405 ? 'search_unsupported' : errorCode(e) });
        },
      );
    }, CLOUD_DELAY);
  }

  private stopSearch(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
    this.running?.cancel();
    this.running = null;
  }

  /** Whether a search is under way (started and not yet shown). */
  get searching(): boolean {
    return this.running !== null;
  }

  /**
   * Searches after the next frame; a change before it ends supersedes it. For changes from
   * outside the box (the index, the workspace): while the indexer stores page after page, the
   * search starts over at most once a frame.
   */
  schedule(): void {
    this.start(true);
  }

  /**
   * Searches in a later task, after the next frame when `frame` holds; the box's own changes
   * (keys) start in the task right after theirs, so that the search's first slice does not
   * wait for the key's frame, and its next one does.
   */
  private start(frame: boolean): void {
    const generation = ++this.generation;
    this.stopSearch();
    const later = () => {
      if (generation !== this.generation) return;
      this.timer = setTimeout(() => {
        this.timer = null;
        if (generation === this.generation) this.refresh(!frame);
      }, 0);
    };
    if (frame && typeof requestAnimationFrame === 'function') requestAnimationFrame(later);
    else later();
  }

  /**
   * The page index changed. Only a search of pages reads it: a card query or a command would
   * be searched again for nothing, and each page the index finishes after an edit would start
   * a search of 10,000 cards over.
   */
  indexChanged(): void {
    const box = this.box;
    if (modeOf(box.text, box.scope, this.host.sources().connected) === 'plain' && (box.category === 'all' || box.category === 'page')) this.schedule();
  }

  /**
   * Starts the search of the box as it is now; its answer shows unless something supersedes it.
   * `beforeFrame`: the frame that paints the change is still to come; only the first slice runs before it.
   */
  refresh(beforeFrame = false): void {
    this.stopSearch();
    const generation = ++this.generation;
    const box = this.box;
    const started = performance.now();
    const timing = timed();
    let ended = false;
    if (timing) performance.mark('quillfen:search-start', { detail: { text: box.text } });
    const run = runSliced(
      computing(this.host.sources(), box, this.cloud),
      (shown, count) => {
        ended = true;
        if (generation !== this.generation) return;
        this.running = null;
        // A testing program's benchmark reads how long the search took, in slices and in
        // script time; elsewhere the entries would only pile up.
        if (timing) performance.measure('quillfen:search', { start: started, detail: { text: box.text, ...count } });
        this.show(shown, box.text);
      },
      beforeFrame ? afterFrame(this.host.clock ?? browserClock) : this.host.clock,
    );
    // A search that ended in its first slice has shown its answer already.
    if (!ended) this.running = run;
  }

  private show(shown: Shown, text: string): void {
    this.shown = shown;
    this.searched = text;
    const active = this.box.active;
    if (!active || !shown.results.some((result) => result.id === active)) this.box = { ...this.box, active: shown.results[0]?.id ?? null };
    this.emit();
  }

  setText(text: string): void {
    const patch: Partial<Box> = { text, offset: 0, notice: null };
    const mode = modeOf(text, this.box.scope, this.host.sources().connected);
    if (mode === 'command') Object.assign(patch, { scope: 'device', category: 'all', tips: false });
    if (mode === 'card') Object.assign(patch, { scope: 'device', category: 'all' });
    this.change(patch);
  }

  setCategory(category: Category): void {
    this.change({ category, offset: 0 });
  }

  /** "Commands" keeps the text and shows "> "; back on the device the kept text returns. */
  setScope(scope: Scope | 'commands'): void {
    const mode = modeOf(this.box.text, this.box.scope, this.host.sources().connected);
    if (scope === 'commands') {
      if (mode === 'command') return;
      this.change({ kept: mode === 'cloud' ? null : this.box.text, text: '> ', scope: 'device', category: 'all', tips: false, offset: 0 });
      return;
    }
    if (scope === 'device') {
      const text = mode === 'command' ? this.box.kept ?? '' : this.box.text;
      this.change({ scope, text, kept: null, offset: 0 });
      return;
    }
    this.change({ scope, text: mode === 'command' || mode === 'card' ? '' : this.box.text, kept: null, category: 'all', offset: 0 });
  }

  setTips(tips: boolean): void {
    this.box = { ...this.box, tips };
    this.emit();
  }

  /** Whether the tips show their card part (examples, notes and filters) for the box as it is. */
  cardTips(): boolean {
    const box = this.box;
    return showsCardTips(modeOf(box.text, box.scope, this.host.sources().connected), box.text);
  }

  /** Appends a filter's text to the query. */
  append(filter: string): void {
    const text = this.box.text;
    this.setText(text === '' || /\s$/.test(text) ? `${text}${filter}` : `${text} ${filter}`);
  }

  activate(id: string): void {
    if (this.box.active === id) return;
    this.box = { ...this.box, active: id };
    this.emit();
  }

  /** Moves through all results, wrapping. */
  move(step: number): void {
    const results = this.shown.results;
    if (results.length === 0) return;
    const at = results.findIndex((result) => result.id === this.box.active);
    const next = at < 0 ? (step > 0 ? 0 : results.length - 1) : (at + step + results.length) % results.length;
    this.activate(results[next]!.id);
  }

  page(step: 1 | -1): void {
    const pager = this.shown.pager;
    if (!pager || (step > 0 ? !pager.next : !pager.previous)) return;
    this.change({ offset: Math.max(0, this.box.offset + step * PAGE_SIZE), active: null });
  }

  runActive(): void {
    const result = this.shown.results.find((entry) => entry.id === this.box.active);
    if (result) this.host.run(result);
  }

  saved(): string[] {
    return savedOf(this.host.nav());
  }

  isSaved(): boolean {
    return this.saved().includes(this.box.text.trim());
  }

  /** Stars or unstars the text; the 61st is refused with the limit message. */
  star(): void {
    const text = this.box.text.trim();
    if (text === '') return;
    try {
      const list = toggleSaved(this.saved(), text);
      this.host.nav().savedSearches = list;
      this.host.saveNav();
      this.box = { ...this.box, notice: null };
    } catch {
      this.box = { ...this.box, notice: 'searchSavedLimit' };
    }
    this.emit();
  }

  /** A saved search is searched on the device. */
  pick(text: string): void {
    this.box = { ...this.box, scope: 'device', kept: null };
    this.setText(text);
  }

  /** The input's keys; true when the key was the box's. */
  key(event: KeyInput): boolean {
    const mod = this.host.mac ? event.metaKey : event.ctrlKey;
    if (mod && !event.altKey && !event.shiftKey && keyIs(event, 'k', 'KeyK')) {
      this.setScope(modeOf(this.box.text, this.box.scope, this.host.sources().connected) === 'command' ? 'device' : 'commands');
      return true;
    }
    if (mod || event.altKey) return false;
    switch (event.key) {
      case 'Escape':
        if (composing(event)) return false;
        if (this.box.tips) this.setTips(false);
        else this.host.close();
        return true;
      case 'Enter':
        // Enter that ends an input method's composition belongs to it.
        if (composing(event)) return true;
        this.runActive();
        return true;
      case 'ArrowDown':
        this.move(1);
        return true;
      case 'ArrowUp':
        this.move(-1);
        return true;
      case 'PageDown':
        this.page(1);
        return true;
      case 'PageUp':
        this.page(-1);
        return true;
    }
    return false;
  }
}
