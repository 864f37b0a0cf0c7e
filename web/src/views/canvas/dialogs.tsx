// The card dialog ("Edit card" or the kind's name) and the connection dialog of the canvas.

import { useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import { restoreLineEndings } from '../../workspace/document/edits';
import { isImagePath } from '../../workspace/files/media';
import { newUuid } from '../../workspace/files/text';
import type { Work } from '../../workspace/work/work';
import { Dialog, FormActions } from '../popups/Dialog';
import { cardName } from './geometry';
import { CANVAS_LIMITS, isCanvasUrl, isSubpath, type CanvasNode, type NodeType } from './model';
import { canvasOf, saveCard, saveConnection, targetOf, type Geometry } from './operations';
import type { Card, Connection, EdgeData } from './page';
import { cardFiles } from './references';

type Words = (key: string, ...args: unknown[]) => string;

export interface CardDraft {
  type: NodeType;
  card?: Card;
  /** The place of a new card. */
  place?: Geometry;
}

const INKS = [
  ['1', 'canvasRed'],
  ['2', 'canvasOrange'],
  ['3', 'canvasYellow'],
  ['4', 'canvasGreen'],
  ['5', 'canvasBlue'],
  ['6', 'canvasPurple'],
] as const;
const CUSTOM_START = '#7086cc';
const PAGE_ROWS = 40;
const TITLES: Record<NodeType, string> = { text: 'canvasNote', link: 'canvasLink', file: 'canvasFile', group: 'canvasGroup' };

function ColorField({ value, set, words }: { value: string; set: (value: string) => void; words: Words }) {
  const custom = value.startsWith('#');
  return (
    <fieldset className="canvas-colors">
      <legend>{words('canvasColor')}</legend>
      <select aria-label={words('canvasColor')} value={custom ? 'custom' : value} onChange={(event) => set(event.target.value === 'custom' ? CUSTOM_START : event.target.value)}>
        <option value="">{words('canvasDefault')}</option>
        {INKS.map(([ink, name]) => (
          <option key={ink} value={ink}>
            {words(name)}
          </option>
        ))}
        <option value="custom">{words('canvasCustom')}</option>
      </select>
      {custom && <input type="color" aria-label={words('canvasCustom')} value={value.toLowerCase()} onChange={(event) => set(event.target.value)} />}
    </fieldset>
  );
}

function FileChoice({ files, value, set, words, label, none }: { files: readonly string[]; value: string; set: (path: string) => void; words: Words; label: string; none?: string }) {
  const [query, setQuery] = useState('');
  const [count, setCount] = useState(PAGE_ROWS);
  const matching = useMemo(() => {
    const q = query.trim().toLowerCase();
    return q ? files.filter((path) => path.toLowerCase().includes(q)) : files;
  }, [files, query]);
  return (
    <fieldset className="canvas-files">
      <legend>{label}</legend>
      <input type="search" aria-label={words('findFile')} placeholder={words('findFile')} value={query} onChange={(event) => setQuery(event.target.value)} />
      <div className="canvas-file-list" role="listbox" aria-label={label} data-no-zoom>
        {none !== undefined && (
          <button type="button" role="option" aria-selected={value === ''} className={value === '' ? 'selected' : undefined} onClick={() => set('')}>
            {none}
          </button>
        )}
        {matching.slice(0, count).map((path) => (
          <button key={path} type="button" role="option" aria-selected={value === path} className={value === path ? 'selected' : undefined} onClick={() => set(path)}>
            {path}
          </button>
        ))}
      </div>
      {matching.length > count && (
        <button type="button" className="btn btn-quiet size-sm" onClick={() => setCount((n) => n + PAGE_ROWS)}>
          {words('more')}
        </button>
      )}
    </fieldset>
  );
}

const int = (text: string) => (/^-?\d+$/.test(text.trim()) ? Number(text.trim()) : NaN);

export function CardDialog({ work, pageId, draft, words, close, saved }: { work: Work; pageId: string; draft: CardDraft; words: Words; close: () => void; saved: (key: string) => void }) {
  const { card, type } = draft;
  const node = card?.node;
  const start: Geometry = node ?? draft.place ?? { x: 0, y: 0, width: 286, height: 168 };
  // The text field holds its lines with "\n" alone whatever the card has; so does the draft, or an
  // unchanged CRLF note would come back with each of its line ends doubled.
  const [text, setText] = useState(node?.type === 'text' ? node.text.replace(/\r\n?/g, '\n') : '');
  const [url, setUrl] = useState(node?.type === 'link' ? node.url : '');
  const [file, setFile] = useState(node?.type === 'file' ? node.file : '');
  const [subpath, setSubpath] = useState(node?.type === 'file' ? (node.subpath ?? '') : '');
  const [label, setLabel] = useState(node?.type === 'group' ? (node.label ?? '') : '');
  const [background, setBackground] = useState(node?.type === 'group' ? (node.background ?? '') : '');
  const [style, setStyle] = useState(node?.type === 'group' ? (node.backgroundStyle ?? '') : '');
  const [color, setColor] = useState(node?.color ?? (type === 'group' && !card ? '5' : ''));
  const [place, setPlace] = useState({ x: String(start.x), y: String(start.y), width: String(start.width), height: String(start.height) });
  const [error, setError] = useState<string | null>(null);
  const linked = !!card && card.blocks.some((block) => work.linked(pageId, block));
  const files = useMemo(() => cardFiles(work), [work]);
  const images = useMemo(() => files.filter(isImagePath), [files]);

  const build = (): CanvasNode => {
    const g = { x: int(place.x), y: int(place.y), width: int(place.width), height: int(place.height) };
    const { coordinate, size } = CANVAS_LIMITS;
    if (![g.x, g.y].every((v) => Math.abs(v) <= coordinate) || ![g.width, g.height].every((v) => v >= 1 && v <= size)) fail('invalid_field');
    const base = { id: node?.id ?? newUuid(), ...g, ...(color ? { color } : {}) };
    switch (type) {
      case 'text': {
        const doc = work.docs.get(pageId);
        const eol = doc?.eol ?? '\n';
        // The text field gives LF: an edited card gets its own line ends back, a new one the page's.
        const body = card ? restoreLineEndings(card.text, text) : eol === '\n' ? text : text.replaceAll('\n', eol);
        return { ...base, type, text: body };
      }
      case 'link':
        if (!isCanvasUrl(url.trim())) fail('invalid_url');
        return { ...base, type, url: url.trim() };
      case 'file':
        if (!file) fail('invalid_reference');
        if (subpath.trim() !== '' && !isSubpath(subpath.trim())) fail('invalid_field');
        return { ...base, type, file, ...(subpath.trim() ? { subpath: subpath.trim() } : {}) };
      case 'group': {
        const group: CanvasNode = { ...base, type };
        const hadLabel = !card || (node?.type === 'group' && node.label !== undefined);
        if (hadLabel || label !== '') group.label = label;
        if (background) group.background = background;
        if (style) group.backgroundStyle = style as 'cover' | 'ratio' | 'repeat';
        return group;
      }
    }
  };
  const submit = () => {
    try {
      const target = targetOf(work, pageId) ?? fail('stale_edit');
      const key = saveCard(work, target, build(), card);
      saved(key);
    } catch (caught) {
      setError(errorCode(caught));
    }
  };
  const title = card ? words('canvasEdit') : words(TITLES[type]);
  const number = (name: keyof typeof place, text: string) => (
    <label className="canvas-number">
      <span>{text}</span>
      <input type="number" inputMode="numeric" step={1} value={place[name]} onChange={(event) => setPlace((p) => ({ ...p, [name]: event.target.value }))} />
    </label>
  );
  return (
    <Dialog title={title} close={close} onSubmit={submit} className="canvas-dialog">
      {type === 'text' && (
        <label className="field">
          <span>{words('canvasText')}</span>
          <textarea value={text} rows={8} readOnly={linked} autoFocus onChange={(event) => setText(event.target.value)} />
          {linked && <small className="field-hint">{words('canvasTaskHint')}</small>}
        </label>
      )}
      {type === 'link' && (
        <label className="field">
          <span>{words('linkAddress')}</span>
          <input type="url" value={url} placeholder="https://" autoFocus maxLength={CANVAS_LIMITS.url} onChange={(event) => setUrl(event.target.value)} />
        </label>
      )}
      {type === 'file' && (
        <>
          <FileChoice files={files} value={file} set={setFile} words={words} label={words('canvasFile')} />
          <label className="field">
            <span>{words('canvasSection')}</span>
            <input value={subpath} placeholder={words('canvasSectionHint')} maxLength={CANVAS_LIMITS.subpath} onChange={(event) => setSubpath(event.target.value)} />
          </label>
        </>
      )}
      {type === 'group' && (
        <>
          <label className="field">
            <span>{words('groupName')}</span>
            <input value={label} autoFocus maxLength={CANVAS_LIMITS.label} onChange={(event) => setLabel(event.target.value.replace(/[\r\n]/g, ' '))} />
          </label>
          <FileChoice files={images} value={background} set={setBackground} words={words} label={words('canvasBackground')} none={words('noBackground')} />
          {background && (
            <label className="field">
              <span>{words('canvasBackgroundStyle')}</span>
              <select value={style} onChange={(event) => setStyle(event.target.value)}>
                <option value="">{words('canvasCover')}</option>
                <option value="ratio">{words('canvasRatio')}</option>
                <option value="repeat">{words('canvasRepeat')}</option>
              </select>
            </label>
          )}
        </>
      )}
      <ColorField value={color} set={setColor} words={words} />
      <fieldset className="canvas-place">
        <legend>{words('canvasPosition')}</legend>
        {number('x', words('x'))}
        {number('y', words('y'))}
        {number('width', words('canvasWidth'))}
        {number('height', words('canvasHeight'))}
      </fieldset>
      {error && (
        <p className="form-error" role="alert">
          {words(error)}
        </p>
      )}
      <FormActions back={close} submit={words('save')} />
    </Dialog>
  );
}

const SIDES = [
  ['top', 'canvasTop'],
  ['bottom', 'canvasBottom'],
  ['left', 'canvasLeft'],
  ['right', 'canvasRight'],
] as const;

export function ConnectionDialog({
  work,
  pageId,
  from,
  prior,
  words,
  names,
  close,
}: {
  work: Work;
  pageId: string;
  from: Card;
  prior?: Connection;
  words: Words;
  names: { untitled: string; group: string };
  close: () => void;
}) {
  const doc = work.docs.get(pageId);
  const path = work.data.pages[pageId]?.path ?? '';
  const cards = doc ? canvasOf(doc, path).cards : [];
  const edge = prior?.edge;
  const [to, setTo] = useState(edge?.toNode ?? cards.find((card) => card.key !== from.key)?.key ?? '');
  const [fromSide, setFromSide] = useState<string>(edge?.fromSide ?? '');
  const [toSide, setToSide] = useState<string>(edge?.toSide ?? '');
  const [fromEnd, setFromEnd] = useState<string>(edge?.fromEnd ?? '');
  const [toEnd, setToEnd] = useState<string>(edge?.toEnd ?? '');
  const [color, setColor] = useState(edge?.color ?? '');
  const [label, setLabel] = useState(edge?.label ?? '');
  const [error, setError] = useState<string | null>(null);
  const run = (edgeData: EdgeData | null) => {
    try {
      const target = targetOf(work, pageId) ?? fail('stale_edit');
      saveConnection(work, target, prior ?? null, edgeData);
      close();
    } catch (caught) {
      setError(errorCode(caught));
    }
  };
  const submit = () => {
    if (!to) return setError('canvasNoTarget');
    const next: EdgeData = { id: edge?.id ?? newUuid(), fromNode: from.key, toNode: to };
    if (fromSide) next.fromSide = fromSide as EdgeData['fromSide'];
    if (toSide) next.toSide = toSide as EdgeData['toSide'];
    if (fromEnd) next.fromEnd = fromEnd as EdgeData['fromEnd'];
    if (toEnd) next.toEnd = toEnd as EdgeData['toEnd'];
    if (color) next.color = color;
    if (label !== '' || edge?.label !== undefined) next.label = label;
    run(next);
  };
  const sides = (value: string, set: (value: string) => void, name: string) => (
    <label className="field">
      <span>{words(name)}</span>
      <select value={value} onChange={(event) => set(event.target.value)}>
        <option value="">{words('sideAuto')}</option>
        {SIDES.map(([side, text]) => (
          <option key={side} value={side}>
            {words(text)}
          </option>
        ))}
      </select>
    </label>
  );
  const ends = (value: string, set: (value: string) => void, name: string) => (
    <label className="field">
      <span>{words(name)}</span>
      <select value={value} onChange={(event) => set(event.target.value)}>
        <option value="">{words('sideAuto')}</option>
        <option value="arrow">{words('arrow')}</option>
        <option value="none">{words('noArrow')}</option>
      </select>
    </label>
  );
  return (
    <Dialog title={prior ? words('canvasEditEdge') : words('canvasConnect')} close={close} onSubmit={submit} className="canvas-dialog">
      <p className="field">
        <span>{words('canvasSource')}</span> <strong>{cardName(from.node, names)}</strong>
      </p>
      <label className="field">
        <span>{words('canvasTarget')}</span>
        <select value={to} autoFocus onChange={(event) => setTo(event.target.value)}>
          {cards.map((card) => (
            <option key={card.key} value={card.key}>
              {cardName(card.node, names)}
            </option>
          ))}
        </select>
      </label>
      <div className="canvas-pair">
        {sides(fromSide, setFromSide, 'canvasFromSide')}
        {sides(toSide, setToSide, 'canvasToSide')}
        {ends(fromEnd, setFromEnd, 'canvasFromEnd')}
        {ends(toEnd, setToEnd, 'canvasToEnd')}
      </div>
      <ColorField value={color} set={setColor} words={words} />
      <label className="field">
        <span>{words('canvasLabel')}</span>
        <input value={label} maxLength={CANVAS_LIMITS.label} onChange={(event) => setLabel(event.target.value)} />
      </label>
      {error && (
        <p className="form-error" role="alert">
          {words(error)}
        </p>
      )}
      {prior && (
        <button type="button" className="btn btn-quiet danger size-sm" onClick={() => run(null)}>
          {words('canvasRemoveEdge')}
        </button>
      )}
      <FormActions back={close} submit={words('save')} />
    </Dialog>
  );
}
