// "New canvas", "Import .canvas" (a chosen file or a project file) and, from the graph, "Create
// canvas from graph": a name and folder, what will be created, and the page made from it.

import { useEffect, useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { cloudPath, joinPath } from '../../workspace/files/paths';
import type { Work } from '../../workspace/work/work';
import { Dialog, FormActions } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { assertCanvasUnchanged, canvasPagePath, createCanvasPage, readProjectCanvas } from './create';
import { cardName } from './geometry';
import { canvasFromGraph } from './graph';
import { cardMarkdown } from './markdown';
import { canvasWords } from './messages';
import { readCanvasFile, type Canvas } from './model';

const NAME_LIMIT = 1024;
const EMPTY: Canvas = { nodes: [], edges: [] };

function baseOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1).replace(/\.canvas$/i, '');
}

/** The preview of what the page will hold: each card's Markdown, then one line per connection. */
export function previewLines(canvas: Canvas, path: string, names: { untitled: string; group: string }): string {
  const byId = new Map(canvas.nodes.map((node) => [node.id, node]));
  const cards = canvas.nodes.map((node) => cardMarkdown(node, path));
  const links = canvas.edges.map((edge) => {
    const from = cardName(byId.get(edge.fromNode)!, names);
    const to = cardName(byId.get(edge.toNode)!, names);
    return `${from} → ${to}${edge.label ? ` · ${edge.label}` : ''}`;
  });
  return [...cards, ...links].join('\n');
}

export function NewCanvasDialog({ popup, close }: PopupProps<'newCanvas'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const words = useMemo(() => canvasWords(c.locale, c.t), [c.locale, c.t]);
  const projectFile = popup.file;
  const importing = !!popup.import || !!projectFile;
  const [folder, setFolder] = useState(popup.path ?? '');
  const [name, setName] = useState(() => (projectFile ? baseOf(projectFile) : popup.graph ? w.availableName(joinPath(popup.path ?? '', 'Local graph.md')).replace(/^.*\//, '').replace(/\.md$/, '') : ''));
  const [fromGraph] = useState(() => {
    if (!popup.graph) return null;
    try {
      return { canvas: canvasFromGraph(popup.graph), error: null };
    } catch (caught) {
      return { canvas: null, error: errorCode(caught) };
    }
  });
  const [canvas, setCanvas] = useState<Canvas | null>(fromGraph ? fromGraph.canvas : importing ? null : EMPTY);
  const [source, setSource] = useState<string | null>(null);
  const [localOnly, setLocalOnly] = useState(false);
  const [consent, setConsent] = useState(false);
  const [error, setError] = useState<string | null>(fromGraph?.error ?? null);
  const [busy, setBusy] = useState(false);
  const names = { untitled: words('untitled'), group: words('canvasGroup') };

  // A project file is read once when the dialog opens; its text is compared again on create.
  useEffect(() => {
    if (!projectFile) return;
    let live = true;
    readProjectCanvas(w, projectFile).then(
      (read) => {
        if (!live) return;
        setCanvas(read.canvas);
        setSource(read.text);
      },
      (caught: unknown) => live && setError(errorCode(caught)),
    );
    return () => {
      live = false;
    };
  }, [w, projectFile]);

  const full = joinPath(folder, name.trim());
  let path: string | null = null;
  try {
    path = name.trim() ? canvasPagePath(full) : null;
  } catch {
    path = null;
  }
  const scoped = !!path && cloudPath(path, w.data.scopes) !== null;
  const shared = scoped && !localOnly;
  const [audience] = useState(() => ({ scopes: JSON.stringify(w.data.scopes) }));
  const needsConsent = shared && !!canvas && canvas.nodes.length > 0;

  const choose = (file: File | undefined) => {
    setError(null);
    setCanvas(null);
    if (!file) return;
    if (!name.trim()) setName(baseOf(file.name));
    void readCanvasFile(file).then(setCanvas, (caught: unknown) => setError(errorCode(caught)));
  };

  const submit = () => {
    if (!canvas || busy) return;
    setError(null);
    setBusy(true);
    void (async () => {
      if (!path) fail('bad_path');
      if (needsConsent && !consent) return;
      if (projectFile && source !== null) await assertCanvasUnchanged(w, projectFile, source);
      if (JSON.stringify(w.data.scopes) !== audience.scopes) fail('audience_changed');
      await createCanvasPage(w, full, canvas, scoped && localOnly);
      close();
    })()
      .catch((caught: unknown) => setError(errorCode(caught)))
      .finally(() => setBusy(false));
  };

  const title = fromGraph ? words('canvasFromGraph') : popup.import || projectFile ? words('canvasImport') : words('newCanvas');
  return (
    <Dialog title={title} close={close} onSubmit={submit} className="canvas-dialog canvas-new">
      {importing && (
        <>
          <p className="dialog-hint">{words('canvasImportHint')}</p>
          <p className="dialog-hint">{words('canvasFileHint')}</p>
        </>
      )}
      {fromGraph && <p className="dialog-hint">{words('canvasGraphHint')}</p>}
      {importing && !projectFile && (
        <label className="field">
          <span>{words('chooseFile')}</span>
          <input type="file" accept=".canvas" onChange={(event) => choose(event.target.files?.[0])} />
        </label>
      )}
      <label className="field">
        <span>{words('canvasName')}</span>
        <input value={name} autoFocus={!importing} maxLength={NAME_LIMIT} placeholder={words('namePlaceholder')} onChange={(event) => setName(event.target.value)} />
      </label>
      <label className="field">
        <span>{words('folder')}</span>
        <select value={folder} onChange={(event) => setFolder(event.target.value)}>
          <option value="">{words('rootFolder')}</option>
          {w.folders.map((entry) => (
            <option key={entry} value={entry}>
              {entry}
            </option>
          ))}
        </select>
      </label>
      {canvas && canvas.nodes.length > 0 && (
        <div className="canvas-preview">
          <p className="canvas-counts">{words('counts', canvas.nodes.length, canvas.edges.length)}</p>
          <details>
            <summary>{words('preview')}</summary>
            <pre data-no-zoom>{previewLines(canvas, path ?? 'Canvas.md', names)}</pre>
          </details>
        </div>
      )}
      {scoped && w.folder && (
        <label className="choice">
          <input type="checkbox" checked={localOnly} onChange={(event) => setLocalOnly(event.target.checked)} />
          {words('localOnly')}
        </label>
      )}
      {needsConsent && (
        <label className="choice">
          <input type="checkbox" checked={consent} onChange={(event) => setConsent(event.target.checked)} />
          {words('cloudConsent')}
        </label>
      )}
      {error && (
        <p className="form-error" role="alert">
          {words(error)}
        </p>
      )}
      <FormActions back={close} submit={words('create')} disabled={!canvas || !path || busy || (needsConsent && !consent)} />
    </Dialog>
  );
}
