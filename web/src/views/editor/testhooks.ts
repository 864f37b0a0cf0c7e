// Test hooks of the block editor (testing programs only): until the project window exists, a
// page is opened in the editor by mounting it over the root page.

import type { Work } from '../../workspace/work/work';

export interface EditorTestHooks {
  /** Shows the page in the block editor, replacing what the root page shows. */
  openEditor(path: string): Promise<void>;
  /** The error codes the editor reported since it was opened. */
  editorErrors(): Promise<string[]>;
  closeEditor(): Promise<void>;
}

let unmount: (() => void) | null = null;
let errors: string[] = [];

export function editorHooks(current: () => Promise<Work>): EditorTestHooks {
  return {
    async openEditor(path) {
      const work = await current();
      const page = work.pages.find((p) => p.path === path);
      if (!page) throw new Error('missing_page');
      const doc = await work.load(page.id);
      const [{ createRoot }, { createElement }, { VisualEditor }, { hostProps }] = await Promise.all([
        import('react-dom/client'),
        import('react'),
        import('./VisualEditor'),
        import('./host'),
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
      const react = createRoot(reading);
      const host = hostProps({ work, pageId: page.id, doc, onError: (code) => errors.push(code) });
      const draw = () => react.render(createElement(VisualEditor, { ...host, readOnly: work.readOnly || !work.canWritePage(page.id), autoFocus: true }));
      draw();
      const stop = work.subscribe(draw);
      unmount = () => {
        stop();
        react.unmount();
        frame.remove();
      };
      await new Promise((r) => setTimeout(r, 50));
    },
    async editorErrors() {
      return errors.slice();
    },
    async closeEditor() {
      unmount?.();
      unmount = null;
    },
  };
}
