// Test hooks of the block editor (testing programs only): a page is opened in an editor of its
// own, mounted over the root page, which the editor's benchmarks time and type into.

import type { PageDoc } from '../../workspace/document/pagedoc';
import { latenciesOf } from '../source/testhooks';
import type { Work } from '../../workspace/work/work';

export interface BenchResult {
  /** Keydown to a task after the next frame, per key, in ms. */
  latencies: number[];
  /** Keys that reached the page. */
  keys: number;
}

export interface EditorTestHooks {
  /** Shows the page in the block editor over the root page; answers the time to its first frame. */
  openEditor(path: string): Promise<number>;
  /** Puts the caret at the end of the row at this fraction of the page, scrolled into view. */
  editorCaret(fraction: number): Promise<void>;
  /** Starts timing keys and recording the page calls they make. */
  editorBenchStart(): Promise<void>;
  editorBenchStop(): Promise<BenchResult>;
  /** Replays the recorded page calls on a copy of the page as it was at the start: ms per key. */
  editorBenchReplay(): Promise<number[]>;
  /** Types letters through the view itself: the synchronous cost of each, and its page calls. */
  editorTypeProbe(count: number): Promise<{ sync: number[]; page: number[] }>;
  /**
   * Types letters one at a time into the source editor shown for the page at `path` (null: the code
   * editor alone, the floor): per key, the dispatch's synchronous cost, the page listeners' and the
   * page write's shares of it, and the time to a task after its next frame.
   */
  sourceTypeProbe(path: string | null, count: number): Promise<{ sync: number[]; listeners: number[]; page: number[]; frame: number[] }>;
  /** The error codes the editor reported since it was opened. */
  editorErrors(): Promise<string[]>;
  /**
   * Gives every `every`-th row of the open page a comment badge (0: none), as the page view
   * describes rows: the descriptions are made anew at every draw of the editor.
   */
  editorBadges(every: number): Promise<number>;
  /**
   * One badge changed at a time, `count` times, on rows spread over the page: per change, the
   * editor's own redraw of badges and the time to a task after the next frame, in ms.
   */
  editorBadgeProbe(count: number): Promise<{ sync: number[]; frame: number[] }>;
  /** Unmounts the editor: the whole unmount and the editor's own destroy in it, in ms. */
  closeEditor(): Promise<{ total: number; destroy: number; remove: number }>;
}

let unmount: (() => void) | null = null;
let errors: string[] = [];
let opened: {
  doc: PageDoc;
  work: Work;
  pageId: string;
  path: string;
  focus(f: number): void;
  editor(): import('./BlockEditor').BlockEditor | null;
  /** Open comments by block, as the page view would count them. */
  comments: Map<string, number>;
  draw(): void;
} | null = null;

type Call = { key: number; method: string; args: unknown[] };

interface Bench {
  keys: [stamp: number, handled: number, drawn: number][];
  calls: Call[];
  key: number;
  text: string;
  metadata: ReturnType<PageDoc['metadata']>;
  restore: () => void;
}

let bench: Bench | null = null;

const recorded = ['replace', 'replaceRanges', 'edit', 'replaceRows', 'editSource', 'arrange', 'move', 'configure', 'compose', 'undo', 'redo', 'boundary'] as const;

export function editorHooks(current: () => Promise<Work>): EditorTestHooks {
  return {
    async openEditor(path) {
      const work = await current();
      const page = work.pages.find((p) => p.path === path);
      if (!page) throw new Error('missing_page');
      // The window's own view of the page would be a second editor on the same document.
      for (let k = work.nav.tabs.length - 1; k >= 0; k--) {
        const tab = work.nav.tabs[k] as { kind?: string; id?: string } | undefined;
        if (tab?.kind === 'page' && tab.id === page.id) await work.closeTab(k);
      }
      // The tab kept the page in memory; without it, loads of other pages would release the
      // document typed into, and the keys would go to a document no longer saved.
      const release = work.documents.hold(page.id);
      let doc;
      try {
        doc = await work.load(page.id);
      } catch (e) {
        release();
        throw e;
      }
      const [{ createRoot }, { createElement }, { VisualEditor }, { hostProps }, { AppearanceProvider }] = await Promise.all([
        import('react-dom/client'),
        import('react'),
        import('./VisualEditor'),
        import('./host'),
        import('../../shell/appearance/provider'),
      ]);
      unmount?.();
      errors = [];
      // Over the whole window, beside the root page (whose React root stays its own).
      const frame = document.createElement('div');
      frame.className = 'document-scroll';
      frame.id = 'editor-test';
      frame.style.cssText = 'position:fixed;inset:0;z-index:20;background:var(--canvas)';
      const reading = document.createElement('div');
      reading.className = 'document reading';
      frame.append(reading);
      document.body.append(frame);
      // The window beneath goes on with its own pages: an editor it builds there once its page has
      // loaded takes the focus from anything but a text field here (a row's button, a menu's item).
      // Covered as by a modal dialog, it is inert meanwhile and cannot take the focus or the keys.
      const beneath = document.getElementById('root');
      const wasInert = beneath?.inert ?? false;
      if (beneath) {
        beneath.inert = true;
        if (beneath.contains(document.activeElement)) (document.activeElement as HTMLElement).blur();
      }
      const react = createRoot(reading);
      const host = hostProps({ work, pageId: page.id, doc, onError: (code) => errors.push(code) });
      const handle: { current: { editor: import('./BlockEditor').BlockEditor | null } | null } = { current: null };
      const start = performance.now();
      const comments = new Map<string, number>();
      const draw = () => {
        // Made anew at every draw, as the page view makes them whenever the workspace changes.
        const counts = new Map(comments);
        const badges = comments.size ? { describe: (id: string) => (counts.has(id) ? { comments: counts.get(id)! } : undefined), decoratedBlocks: new Set(counts.keys()) } : {};
        // Under the providers the window gives its views: the dialogs read the dictionary there.
        react.render(
          createElement(AppearanceProvider, null, createElement(VisualEditor, { ...host, ...badges, ref: handle as never, readOnly: work.readOnly || !work.canWritePage(page.id), autoFocus: true })),
        );
      };
      draw();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const firstFrame = performance.now() - start;
      opened = {
        doc,
        work,
        pageId: page.id,
        path,
        comments,
        draw,
        editor: () => handle.current?.editor ?? null,
        focus: (fraction) => {
          const editor = handle.current?.editor;
          if (!editor) return;
          const k = Math.min(doc.rowCount - 1, Math.max(0, Math.floor(fraction * doc.rowCount)));
          const row = doc.rowAt(k)!;
          editor.focus({ block: row.id, offset: row.raw.length, relative: '' });
          editor.view.dom.querySelector(`[data-block="${row.id}"]`)?.scrollIntoView({ block: 'center' });
        },
      };
      const stop = work.subscribe(draw);
      unmount = () => {
        stop();
        react.unmount();
        release();
        frame.remove();
        if (beneath) beneath.inert = wasInert;
        opened = null;
      };
      return firstFrame;
    },
    async editorCaret(fraction) {
      opened?.focus(fraction);
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    },
    async editorBenchStart() {
      if (!opened) throw new Error('no_editor');
      const { doc, pageId, path } = opened;
      const b: Bench = { keys: [], calls: [], key: 0, text: doc.text, metadata: doc.metadata(pageId, path), restore: () => {} };
      const onKey = (e: KeyboardEvent) => {
        const key: [number, number, number] = [e.timeStamp, performance.now(), 0];
        b.keys.push(key);
        b.key++;
        requestAnimationFrame(() => setTimeout(() => (key[2] = performance.now()), 0));
      };
      document.addEventListener('keydown', onKey, true);
      const target = doc as unknown as Record<string, (...args: unknown[]) => unknown>;
      const originals = new Map<string, (...args: unknown[]) => unknown>();
      for (const name of recorded) {
        const original = target[name]!;
        originals.set(name, original);
        target[name] = function (this: PageDoc, ...args: unknown[]) {
          // An edit with its span is kept as the span: the replay rebuilds the text from it.
          const kept = name === 'edit' && (args[1] as { span?: unknown } | undefined)?.span ? [null, args[1]] : args;
          b.calls.push({ key: b.key, method: name, args: structuredClone(kept instanceof Array ? kept.map((a) => (a instanceof Map ? [...a] : a)) : kept) });
          return original.apply(this, args);
        };
      }
      b.restore = () => {
        document.removeEventListener('keydown', onKey, true);
        for (const [name, fn] of originals) target[name] = fn;
      };
      bench = b;
    },
    async editorBenchStop() {
      const b = bench ?? (() => { throw new Error('no_bench'); })();
      await new Promise((r) => setTimeout(r, 100));
      b.restore();
      return { latencies: latenciesOf(b.keys), keys: b.key };
    },
    async editorBenchReplay() {
      const b = bench ?? (() => { throw new Error('no_bench'); })();
      const { PageDoc } = await import('../../workspace/document/pagedoc');
      const copy = PageDoc.open(b.text, b.metadata);
      const per = new Array<number>(b.key + 1).fill(0);
      const target = copy as unknown as Record<string, (...args: unknown[]) => unknown>;
      for (const call of b.calls) {
        let args = call.args;
        if (call.method === 'edit' && args[0] === null) {
          const span = (args[1] as { span: { from: number; to: number; insert: string } }).span;
          const text = copy.text;
          args = [text.slice(0, span.from) + span.insert + text.slice(span.to), args[1]];
        }
        if ((call.method === 'replaceRows' || call.method === 'compose') && Array.isArray(args[0])) args = [new Map(args[0] as [string, unknown][]), ...args.slice(1)];
        const at = performance.now();
        try {
          target[call.method]!.apply(copy, args);
        } catch {
          // A call that failed in the editor fails here too.
        }
        per[call.key] = per[call.key]! + performance.now() - at;
      }
      copy.destroy();
      bench = null;
      return per.slice(1);
    },
    async editorTypeProbe(count) {
      const editor = opened?.editor();
      if (!editor || !opened) throw new Error('no_editor');
      const doc = opened.doc as unknown as Record<string, (...a: unknown[]) => unknown>;
      let inPage = 0;
      const originals = recorded.map((name) => [name, doc[name]!] as const);
      for (const [name, fn] of originals) {
        doc[name] = function (this: unknown, ...args: unknown[]) {
          const at = performance.now();
          try {
            return fn.apply(this, args);
          } finally {
            inPage += performance.now() - at;
          }
        };
      }
      const sync: number[] = [];
      const page: number[] = [];
      try {
        for (let k = 0; k < count; k++) {
          inPage = 0;
          const at = performance.now();
          editor.view.dispatch(editor.view.state.tr.insertText('p'));
          sync.push(performance.now() - at);
          page.push(inPage);
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
        }
      } finally {
        for (const [name, fn] of originals) doc[name] = fn;
      }
      return { sync, page };
    },
    async sourceTypeProbe(path, count) {
      const work = await current();
      const page = work.pages.find((p) => p.path === path);
      const doc = page ? work.docs.get(page.id) : undefined;
      const { EditorView } = await import('@codemirror/view');
      // Without a page: the code editor alone (the floor).
      const dom = document.querySelector(path ? '.page-view .cm-editor' : '.cm-editor') as HTMLElement | null;
      const view = dom ? EditorView.findFromDOM(dom) : null;
      if ((path && !doc) || !view) throw new Error('no_source_editor');
      const listeners = doc ? (doc as unknown as { listeners: Set<(...a: unknown[]) => void> }).listeners : new Set<(...a: unknown[]) => void>();
      let inPage = 0;
      const pageCalls: number[] = [];
      const methods = doc as unknown as Record<string, (...a: unknown[]) => unknown>;
      const editSource = doc ? methods.editSource! : null;
      if (doc && editSource)
        methods.editSource = function (this: unknown, ...args: unknown[]) {
          const at = performance.now();
          try {
            return editSource.apply(this, args);
          } finally {
            inPage += performance.now() - at;
          }
        };
      const originals = [...listeners];
      const spent = new Map<(...a: unknown[]) => void, number>();
      const timed = originals.map((fn) => {
        const wrapped = (...args: unknown[]) => {
          const at = performance.now();
          try {
            fn(...args);
          } finally {
            spent.set(fn, (spent.get(fn) ?? 0) + performance.now() - at);
          }
        };
        return wrapped;
      });
      listeners.clear();
      for (const fn of timed) listeners.add(fn);
      const sync: number[] = [];
      const inListeners: number[] = [];
      const frame: number[] = [];
      try {
        for (let k = 0; k < count; k++) {
          spent.clear();
          inPage = 0;
          const head = view.state.selection.main.head;
          const at = performance.now();
          view.dispatch({ changes: { from: head, insert: 'p' }, selection: { anchor: head + 1 }, userEvent: 'input.type' });
          sync.push(performance.now() - at);
          let total = 0;
          for (const ms of spent.values()) total += ms;
          inListeners.push(total);
          pageCalls.push(inPage);
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          frame.push(performance.now() - at);
          // Whatever the key scheduled (renders, timers) runs before the next.
          await new Promise((r) => setTimeout(r, 150));
        }
      } finally {
        listeners.clear();
        for (const fn of originals) listeners.add(fn);
        if (doc && editSource) methods.editSource = editSource;
      }
      return { sync, listeners: inListeners, page: pageCalls, frame };
    },
    async editorBadges(every) {
      if (!opened) throw new Error('no_editor');
      const { comments, doc } = opened;
      comments.clear();
      if (every > 0) for (let k = 0; k < doc.rowCount; k += every) comments.set(doc.rowAt(k)!.id, 1);
      opened.draw();
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      return comments.size;
    },
    async editorBadgeProbe(count) {
      const editor = opened?.editor();
      if (!editor || !opened) throw new Error('no_editor');
      const { comments, doc } = opened;
      let spent = 0;
      const redescribe = editor.redescribe;
      editor.redescribe = function (this: typeof editor) {
        const at = performance.now();
        try {
          redescribe.call(this);
        } finally {
          spent += performance.now() - at;
        }
      };
      const sync: number[] = [];
      const frame: number[] = [];
      try {
        for (let k = 0; k < count; k++) {
          // Rows spread over the page: on screen, and in chunks far from it.
          const id = doc.rowAt(Math.floor(((k * 7919) % count) / count * doc.rowCount))!.id;
          comments.set(id, (comments.get(id) ?? 0) + 1);
          spent = 0;
          const at = performance.now();
          opened.draw();
          await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
          frame.push(performance.now() - at);
          sync.push(spent);
          await new Promise((r) => setTimeout(r, 50));
        }
      } finally {
        editor.redescribe = redescribe;
      }
      return { sync, frame };
    },
    async editorErrors() {
      return errors.slice();
    },
    async closeEditor() {
      const editor = opened?.editor() ?? null;
      let destroy = 0;
      let remove = 0;
      if (editor) {
        const original = editor.destroy;
        editor.destroy = function (this: typeof editor) {
          const at = performance.now();
          const dom = this.view.dom;
          dom.remove();
          remove = performance.now() - at;
          original.call(this);
          destroy = performance.now() - at;
        };
      }
      const at = performance.now();
      unmount?.();
      unmount = null;
      return { total: performance.now() - at, destroy, remove };
    },
  };
}
