// A page shown as a canvas: its cards placed freely on a pan-and-zoom plane, joined by
// connections. Only the cards near the viewport are drawn; every change goes through the
// canvas operations, which write the page document in one step.

import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type MouseEvent, type PointerEvent } from 'react';
import { openExternal } from '../../shell/host/command';
import { errorCode, fail } from '../../shell/host/errors';
import { Confirm } from '../../shell/ui/dialog';
import { isImagePath, mediaType } from '../../workspace/files/media';
import { decodeBase64 } from '../../workspace/files/text';
import { saveFile } from '../../workspace/export/save';
import type { Work } from '../../workspace/work/work';
import { ViewControls } from '../plane/ViewControls';
import { homePose } from '../plane/pose';
import { viewPlane, type PlaneDrag, type Pose } from '../plane/viewPlane';
import { useRoom } from '../room/context';
import type { MenuEntry } from '../room/Menu';
import type { ViewProps } from '../room/registry';
import { BODIES_PER_FRAME, keptBodies, moreBodies, noBodies } from './bodies';
import { CardDialog, ConnectionDialog, type CardDraft } from './dialogs';
import { CanvasList, type ListRow } from './list';
import { arrowHead, boundsOf, boxesMeet, cardName, clampDelta, connectionPath, gridShift, gridStep, groupMembers, placeNew, resized, routeAt, toolbarPlace, type ConnectionPath } from './geometry';
import { linkPath } from './markdown';
import type { CanvasNode, NodeType } from './model';
import { canvasOf, clampGeometry, moveCards, removeCard, targetOf, type CanvasTarget, type Geometry } from './operations';
import { canvasToJson, type Card, type Connection } from './page';
import { canvasWords } from './messages';
import { fileReachable, pagePreview } from './references';
import './canvas.css';

const MARGINS = [38, 66] as const;
const NEAR = 24;
const PLAIN_CARDS = 180;
const PLAIN_SCALE = 0.27;
const THUMB_SCALE = 0.24;
const THUMBS_PER_FRAME = 20;
/** How near, in screen pixels, a right-click finds a connection drawn without an element of its own. */
const EDGE_REACH = 7;
/** The height a group's name takes above the group, in canvas units (16 px type and its margin). */
const GROUP_LABEL = 27;
/** The toolbar's size before it is first drawn. */
const TOOLBAR_SIZE = { width: 320, height: 36 };

/** A connection as drawn: its route between the cards where they are now. */
interface Drawn {
  connection: Connection;
  route: ConnectionPath;
}

/** The list given the last time, when it holds the same items: memoised layers then skip their work. */
function useSame<T>(items: readonly T[]): readonly T[] {
  const last = useRef<readonly T[]>(items);
  const prior = last.current;
  if (prior !== items && (prior.length !== items.length || items.some((item, k) => item !== prior[k]))) last.current = items;
  return last.current;
}

interface DragState {
  mode: 'move' | 'resize';
  /** Let go: drawn where it was dropped until the page holds it. */
  settling?: boolean;
  cards: Card[];
  start: { x: number; y: number };
  to: Map<string, Geometry>;
}

type Dialog =
  | { kind: 'card'; draft: CardDraft }
  | { kind: 'connection'; from: Card; prior?: Connection }
  | { kind: 'remove'; card: Card }
  | { kind: 'list' }
  | null;

function useDocVersion(doc: Work['docs'] extends ReadonlyMap<string, infer D> ? D | undefined : never): number {
  const [version, setVersion] = useState(0);
  useEffect(() => doc?.onChange(() => setVersion((v) => v + 1)), [doc]);
  return version;
}

/** Plain text of a note's preview: its first heading as the title, the rest without Markdown marks. */
function notePreview(text: string): { title: string | null; body: string } {
  const lines = text.replace(/^\ufeff/, '').split(/\r\n|\r|\n/);
  const heading = lines.findIndex((line) => /^#{1,6}\s/.test(line));
  const title = heading >= 0 ? lines[heading]!.replace(/^#{1,6}\s+/, '') : null;
  const rest = lines.filter((_, k) => k !== heading).join('\n');
  const body = rest
    .replace(/!?\[([^\]]*)\]\([^)]*\)/g, '$1')
    .replace(/^\s*(?:[-*+]|\d+\.)\s+(?:\[[ xX]\]\s+)?/gm, '')
    .replace(/^>\s?/gm, '')
    .replace(/[*_~`]/g, '')
    .slice(0, 720);
  return { title, body };
}

export function CanvasView({ tab }: ViewProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const words = useMemo(() => canvasWords(c.locale, c.t), [c.locale, c.t]);
  const names = useMemo(() => ({ untitled: words('untitled'), group: words('canvasGroup') }), [words]);
  const id = tab.id;
  const record = w.data.pages[id];
  const doc = w.docs.get(id);
  const version = useDocVersion(doc);
  const path = record?.path ?? '';
  const page = useMemo(() => (doc ? canvasOf(doc, path) : null), [doc, path, version]); // eslint-disable-line react-hooks/exhaustive-deps
  const writable = !!record && !record.missing && w.canWritePage(id) && !w.readOnly && !w.isClosed;
  const readOnly = !writable || !page || page.invalid;
  const stored = (w.nav.canvases?.[id] ?? {}) as { camera?: unknown; selected?: unknown };
  const [selected, setSelected] = useState<string | null>(typeof stored.selected === 'string' ? stored.selected : null);
  const [drag, setDrag] = useState<DragState | null>(null);
  const [dialog, setDialog] = useState<Dialog>(null);
  const [error, setError] = useState<string | null>(null);
  const downOn = useRef<{ card: string | null; resize: boolean }>({ card: null, resize: false });
  const surface = useRef<HTMLDivElement | null>(null);
  // The toolbar's size as drawn for this selection: its buttons differ by card kind and language.
  const [toolbarSize, setToolbarSize] = useState(TOOLBAR_SIZE);
  const toolbarRef = useRef<HTMLDivElement | null>(null);
  const selectedKind = selected ? page?.byKey.get(selected)?.node.type : undefined;
  useLayoutEffect(() => {
    const node = toolbarRef.current;
    if (!node) return;
    const width = node.offsetWidth;
    const height = node.offsetHeight;
    setToolbarSize((prior) => (prior.width === width && prior.height === height ? prior : { width, height }));
  }, [selected, selectedKind, readOnly, c.locale, drag?.settling]);

  const cards = page?.cards ?? [];
  const bounds = useMemo(() => boundsOf(cards) ?? { x: 0, y: 0, width: 1, height: 1 }, [cards]);
  const remember = useCallback(
    (patch: Record<string, unknown>) => {
      w.model.nav(
        'user',
        (nav) => {
          const all = (nav.canvases ??= {}) as Record<string, Record<string, unknown>>;
          all[id] = { ...(all[id] ?? {}), ...patch };
        },
        'later',
      );
    },
    [w, id],
  );

  const target = (): CanvasTarget => {
    return targetOf(w, id) ?? fail('stale_edit');
  };
  const attempt = (run: () => unknown): boolean => {
    setError(null);
    try {
      run();
      return true;
    } catch (caught) {
      setError(errorCode(caught));
      return false;
    }
  };

  const live = useRef<{ drag: DragState | null; scale: number }>({ drag: null, scale: 1 });
  const onDrag = (d: PlaneDrag): boolean | void => {
    if (d.phase === 'start') {
      const key = downOn.current.card;
      const card = key ? page?.byKey.get(key) : undefined;
      if (!card || readOnly || d.button !== 0) return false;
      const resize = downOn.current.resize;
      const moving = resize ? [card] : card.node.type === 'group' ? [card, ...groupMembers(cards, card)] : [card];
      const state: DragState = { mode: resize ? 'resize' : 'move', cards: moving, start: d.start, to: new Map() };
      live.current.drag = state;
      setSelected(card.key);
      setDrag(state);
      return true;
    }
    const state = live.current.drag;
    if (!state) return;
    const scale = plane.view.scale;
    const dx = (d.at.x - state.start.x) / scale;
    const dy = (d.at.y - state.start.y) / scale;
    const to = new Map<string, Geometry>();
    if (state.mode === 'resize') {
      const node = state.cards[0]!.node;
      to.set(state.cards[0]!.key, resized(node, node.width + dx, node.height + dy));
    } else {
      const delta = clampDelta(
        state.cards.map((card) => card.node),
        dx,
        dy,
      );
      for (const card of state.cards) to.set(card.key, clampGeometry({ ...card.node, x: card.node.x + delta.dx, y: card.node.y + delta.dy }));
    }
    const next = { ...state, to };
    live.current.drag = next;
    setDrag(next);
  };
  const onRelease = () => {
    const state = live.current.drag;
    live.current.drag = null;
    if (!state || state.to.size === 0) return setDrag(null);
    // The cards are drawn where they were let go at once; the page is written right after that
    // frame, and its reading replaces what is drawn (or the old places come back on a refusal).
    const settling = { ...state, settling: true };
    setDrag(settling);
    const offered = targetOf(w, id);
    const commit = () => {
      attempt(() => moveCards(w, offered ?? fail('stale_edit'), state.cards.map((card) => ({ card, to: state.to.get(card.key) ?? card.node }))));
      setDrag((now) => (now === settling ? null : now));
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => setTimeout(commit, 0));
    else setTimeout(commit, 0);
  };
  const plane = viewPlane(bounds, stored.camera, (pose: Pose) => remember({ camera: pose }), MARGINS, onDrag, onRelease);
  live.current.scale = plane.view.scale;

  // The selection follows the card's key; a card that is gone leaves nothing selected.
  const selectedCard = selected ? page?.byKey.get(selected) : undefined;
  const select = (key: string | null) => {
    setSelected(key);
    remember({ selected: key ?? undefined });
  };
  const selectRef = useRef(select);
  selectRef.current = select;
  const onCardSelect = useCallback((key: string) => selectRef.current(key), []);

  const view = plane.view;
  const size = plane.size;
  const scale = view.scale;
  const visible = useMemo(() => {
    const half = { x: (size.width / 2 + NEAR) / scale, y: (size.height / 2 + NEAR) / scale };
    return { x0: view.x - half.x, y0: view.y - half.y, x1: view.x + half.x, y1: view.y + half.y };
  }, [view.x, view.y, scale, size.width, size.height]);
  const geometryOf = (card: Card): Geometry => drag?.to.get(card.key) ?? card.node;
  const inView = (g: Geometry) => g.x <= visible.x1 && g.x + g.width >= visible.x0 && g.y <= visible.y1 && g.y + g.height >= visible.y0;
  const shown = useSame(cards.filter((card) => inView(geometryOf(card)) || card.key === selected));
  const plain = cards.length > PLAIN_CARDS && scale < PLAIN_SCALE;
  const viewCentre = useRef({ x: view.x, y: view.y });
  viewCentre.current = { x: view.x, y: view.y };

  // Every connection's route, once per reading of the page; a drag redraws only those it moves,
  // and a new reading only those whose ends it changed.
  const routed = useRef<{ routes: Map<Connection, Drawn & { a: CanvasNode; b: CanvasNode }> }>({ routes: new Map() });
  const routes = useMemo(() => {
    const prior = routed.current.routes;
    const out = new Map<Connection, Drawn & { a: CanvasNode; b: CanvasNode }>();
    for (const connection of page?.connections ?? []) {
      const a = page!.byKey.get(connection.edge.fromNode)!;
      const b = page!.byKey.get(connection.edge.toNode)!;
      const held = prior.get(connection);
      out.set(connection, held && held.a === a.node && held.b === b.node ? held : { connection, route: connectionPath(connection.edge, a.node, b.node, a === b), a: a.node, b: b.node });
    }
    routed.current.routes = out;
    return out;
  }, [page]);
  const area = { x: visible.x0, y: visible.y0, width: visible.x1 - visible.x0, height: visible.y1 - visible.y0 };
  const drawn: Drawn[] = [];
  for (const connection of page?.connections ?? []) {
    const { fromNode, toNode } = connection.edge;
    let item: Drawn = routes.get(connection)!;
    if (drag && (drag.to.has(fromNode) || drag.to.has(toNode))) {
      const a = page!.byKey.get(fromNode)!;
      const b = page!.byKey.get(toNode)!;
      item = { connection, route: connectionPath(connection.edge, geometryOf(a), geometryOf(b), a === b) };
    }
    if (boxesMeet(item.route.box, area)) drawn.push(item);
  }
  const edges = useSame(drawn);

  const thumbs = useThumbnails(w, shown, scale >= THUMB_SCALE && !plain);

  const cardAt = (event: { target: EventTarget | null }) => {
    const element = event.target instanceof Element ? event.target.closest<HTMLElement>('[data-card]') : null;
    return element?.dataset.card ?? null;
  };

  const openCard = (card: Card) => {
    const node = card.node;
    setError(null);
    if (node.type === 'link') {
      void openExternal(node.url).catch((caught: unknown) => setError(errorCode(caught)));
      return;
    }
    if (node.type === 'file') {
      if (!fileReachable(w, node.file)) return setError('invalid_reference');
      const page = w.pages.find((p) => p.path === node.file);
      if (page) {
        void c.link(linkPath(path, node.file) + (node.subpath ?? ''), id).catch((caught: unknown) => setError(errorCode(caught)));
      } else void c.open({ kind: 'file', id: node.file });
      return;
    }
    if (readOnly) return;
    setDialog({ kind: 'card', draft: { type: node.type, card } });
  };

  const addCard = (type: NodeType, at?: { x: number; y: number }) => {
    if (readOnly) return;
    const centre = at ?? { x: view.x, y: view.y };
    setDialog({ kind: 'card', draft: { type, place: placeNew(cards, type, centre, !!at) } });
  };

  const nudge = (card: Card, dx: number, dy: number, grow: boolean) => {
    const node = card.node;
    const to = grow ? resized(node, node.width + dx, node.height + dy) : { ...node, x: node.x + dx, y: node.y + dy };
    attempt(() => moveCards(w, target(), [{ card, to }]));
  };

  const onKeyDown = (event: KeyboardEvent<HTMLDivElement>) => {
    const inField = event.target instanceof Element && !!event.target.closest('input, textarea, select');
    if (inField) return;
    const mod = event.ctrlKey || event.metaKey;
    if (mod && !readOnly && doc) {
      const key = event.key.toLowerCase();
      if (key === 'z' && !event.shiftKey) {
        event.preventDefault();
        doc.undo();
        return;
      }
      if (key === 'y' || (key === 'z' && event.shiftKey)) {
        event.preventDefault();
        doc.redo();
        return;
      }
    }
    if (selectedCard) {
      const step = event.shiftKey ? 32 : 8;
      const arrows: Record<string, [number, number]> = { ArrowLeft: [-step, 0], ArrowRight: [step, 0], ArrowUp: [0, -step], ArrowDown: [0, step] };
      const arrow = arrows[event.key];
      if (arrow && !mod) {
        event.preventDefault();
        if (!readOnly) nudge(selectedCard, arrow[0], arrow[1], event.altKey);
        return;
      }
      if (event.key === 'Enter') {
        event.preventDefault();
        openCard(selectedCard);
        return;
      }
      if ((event.key === 'Delete' || event.key === 'Backspace') && !readOnly) {
        event.preventDefault();
        setDialog({ kind: 'remove', card: selectedCard });
        return;
      }
      if (event.key === 'Escape') {
        event.preventDefault();
        select(null);
        return;
      }
    }
    plane.handlers.onKeyDown(event);
  };

  const saveCanvas = () => {
    if (!page) return;
    setError(null);
    void (async () => {
      const text = canvasToJson(page);
      const name = `${path.slice(path.lastIndexOf('/') + 1).replace(/\.(?:md|markdown)$/i, '')}.canvas`;
      if (await saveFile(c.s, name, new Blob([text], { type: 'application/json' }))) c.toast({ label: words('saved') });
    })().catch((caught: unknown) => setError(errorCode(caught)));
  };

  const cardActions = (card: Card): MenuEntry[] =>
    readOnly
      ? [
          (card.node.type === 'link' || card.node.type === 'file') && { label: words('open'), onSelect: () => openCard(card) },
          { label: words('source'), onSelect: () => c.source(true, card.key) },
          { label: words('close'), onSelect: () => select(null) },
        ]
      : [
          (card.node.type === 'link' || card.node.type === 'file') && { label: words('open'), onSelect: () => openCard(card) },
          { label: words('canvasEdit'), onSelect: () => setDialog({ kind: 'card', draft: { type: card.node.type, card } }) },
          cards.length >= 2 && { label: words('canvasConnect'), onSelect: () => setDialog({ kind: 'connection', from: card }) },
          { label: words('source'), onSelect: () => c.source(true, card.key) },
          { label: words('canvasRemove'), danger: true, onSelect: () => setDialog({ kind: 'remove', card }) },
        ];

  const addEntries = (at?: { x: number; y: number }): MenuEntry[] => [
    ...(readOnly
      ? []
      : ([
          { label: words('canvasNote'), onSelect: () => addCard('text', at) },
          { label: words('canvasLink'), onSelect: () => addCard('link', at) },
          { label: words('canvasFile'), onSelect: () => addCard('file', at) },
          { label: words('canvasGroup'), onSelect: () => addCard('group', at) },
        ] as MenuEntry[])),
    { label: words('canvasList'), onSelect: () => setDialog({ kind: 'list' }) },
    page && !page.invalid && 'separator',
    page && !page.invalid && { label: words('canvasExport'), onSelect: saveCanvas },
  ];

  /** Shows a card, or both ends of a connection, at a scale of at most 1, and selects the card (the source). */
  const locate = (row: ListRow) => {
    const ends = row.kind === 'card' ? [row.card] : [row.connection.edge.fromNode, row.connection.edge.toNode].map((key) => page?.byKey.get(key)).filter((card): card is Card => !!card);
    const box = boundsOf(ends);
    if (!box) return;
    const pose = homePose(box, plane.size, MARGINS);
    plane.set({ ...pose, scale: Math.min(1, pose.scale) });
    select(ends[0]!.key);
    surface.current?.focus();
  };

  // Where a press began (a card, its resize handle or empty space), whichever of the two events comes.
  const pressed = (event: PointerEvent<HTMLDivElement> | MouseEvent<HTMLDivElement>) => {
    const element = event.target instanceof Element ? event.target : null;
    downOn.current = { card: cardAt(event), resize: !!element?.closest('[data-resize]') };
  };

  const onContextMenu = (event: MouseEvent<HTMLDivElement>) => {
    event.preventDefault();
    // The window's own menu would replace the canvas's.
    event.stopPropagation();
    const at = { x: event.clientX, y: event.clientY };
    const key = cardAt(event);
    const card = key ? page?.byKey.get(key) : undefined;
    const edge = event.target instanceof Element ? event.target.closest<SVGElement>('[data-edge]')?.dataset.edge : undefined;
    const connection = edge ? page?.connections.find((x) => x.key === edge) : !card && plain ? routeAt(edges, plane.world(event), EDGE_REACH / scale)?.connection : undefined;
    if (card) {
      select(card.key);
      c.menu({ label: cardName(card.node, { untitled: words('untitled'), group: words('canvasGroup') }), items: cardActions(card), at });
    } else if (connection && !readOnly) {
      c.menu({ label: words('canvasEdge'), items: [{ label: words('canvasConnect'), onSelect: () => setDialog({ kind: 'connection', from: page!.byKey.get(connection.edge.fromNode)!, prior: connection }) }], at });
    } else {
      c.menu({ label: words('canvasAdd'), items: addEntries(plane.world(event)), at });
    }
  };

  if (!record || !doc || !page) return null;
  const layer = `translate(${size.width / 2 - view.x * scale}px, ${size.height / 2 - view.y * scale}px) scale(${scale})`;
  const step = gridStep(scale);
  const origin = plane.screen({ x: 0, y: 0 });
  // A group's name stands above it: the toolbar goes above the name, so a click on the name stays on it.
  const lift = selectedCard?.node.type === 'group' && selectedCard.node.label !== undefined ? GROUP_LABEL * scale : 0;
  const onScreen = (g: Geometry): Geometry => ({ ...plane.screen(g), width: g.width * scale, height: g.height * scale });
  // The cards it should not cover: groups lie under cards, so covering one hides nothing.
  const toolbar =
    selectedCard && (!drag || drag.settling)
      ? toolbarPlace(onScreen(geometryOf(selectedCard)), toolbarSize, size.height, lift, shown.filter((card) => card !== selectedCard && card.node.type !== 'group').map((card) => onScreen(geometryOf(card))))
      : null;
  const invalidHint = page.invalid ? c.t('invalid_canvas') : null;

  return (
    <div className="canvas-view" data-readonly={readOnly || undefined} data-plain={plain || undefined} data-dragging={drag && !drag.settling ? '' : undefined}>
      <header className="canvas-head">
        {!readOnly && (
          <div className="canvas-add" role="group" aria-label={words('canvasAdd')}>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => addCard('text')}>
              {words('canvasNote')}
            </button>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => addCard('link')}>
              {words('canvasLink')}
            </button>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => addCard('file')}>
              {words('canvasFile')}
            </button>
            <button type="button" className="btn btn-quiet size-sm" onClick={() => addCard('group')}>
              {words('canvasGroup')}
            </button>
          </div>
        )}
        <span className="canvas-spacer" />
        {!page.invalid && (
          <button type="button" className="btn btn-quiet size-sm" onClick={saveCanvas}>
            {words('canvasExport')}
          </button>
        )}
        <ViewControls plane={plane} />
      </header>
      {invalidHint && (
        <p className="callout warning canvas-invalid" role="status">
          {invalidHint}
        </p>
      )}
      {error && (
        <p className="form-error canvas-error" role="alert">
          {words(error)}
        </p>
      )}
      <div
        ref={(node) => {
          surface.current = node;
          plane.root(node);
        }}
        className="canvas-plane"
        tabIndex={0}
        role="application"
        aria-label={words('canvas')}
        onPointerDownCapture={pressed}
        onMouseDownCapture={pressed}
        {...plane.handlers}
        onKeyDown={onKeyDown}
        onClick={(event) => {
          // Only a press that began on empty space deselects: one that began on a card may end on
          // what its selection drew there (the toolbar), and the click then lands on the plane.
          if (!cardAt(event) && !downOn.current.card && !(event.target instanceof Element && event.target.closest('[data-edge], .canvas-toolbar'))) select(null);
        }}
        onDoubleClick={(event) => {
          const key = cardAt(event);
          const card = key ? page.byKey.get(key) : undefined;
          if (card) openCard(card);
          else if (!(event.target instanceof Element && event.target.closest('.canvas-toolbar'))) addCard('text', plane.world(event));
        }}
        onContextMenu={onContextMenu}
      >
        <div
          className="canvas-grid"
          aria-hidden
          style={{ width: size.width + 2 * step, height: size.height + 2 * step, backgroundSize: `${step}px ${step}px`, transform: `translate(${gridShift(origin.x, step)}px, ${gridShift(origin.y, step)}px)` }}
        />
        <div className="canvas-clip">
          <div className="canvas-layer" style={{ transform: layer }}>
            <EdgeLayer edges={edges} plain={plain} />
            <CardLayer cards={shown} centre={viewCentre} drag={drag?.to ?? null} selected={selected} plain={plain} thumbs={thumbs} readOnly={readOnly} work={w} words={words} names={names} onSelect={onCardSelect} />
          </div>
        </div>
        {toolbar && selectedCard && (
          <div ref={toolbarRef} className="canvas-toolbar" role="toolbar" aria-label={cardName(selectedCard.node, names)} style={{ left: toolbar.x, top: toolbar.y }} data-interactive>
            {cardActions(selectedCard).map((entry) =>
              entry && entry !== 'separator' ? (
                <button key={entry.label} type="button" className={entry.danger ? 'btn btn-quiet size-sm danger' : 'btn btn-quiet size-sm'} onClick={entry.onSelect}>
                  {entry.label}
                </button>
              ) : null,
            )}
          </div>
        )}
        {cards.length === 0 && (
          <div className="canvas-empty">
            <p>{words('canvasStartHint')}</p>
            {!readOnly && (
              <div className="canvas-empty-actions">
                <button type="button" className="btn btn-secondary size-sm" onClick={() => addCard('text')}>
                  {words('canvasNote')}
                </button>
                <button type="button" className="btn btn-secondary size-sm" onClick={() => addCard('file')}>
                  {words('pageLink')}
                </button>
              </div>
            )}
          </div>
        )}
      </div>
      <footer className="canvas-help">{words('canvasHelp')}</footer>
      {dialog?.kind === 'card' && (
        <CardDialog
          work={w}
          pageId={id}
          draft={dialog.draft}
          words={words}
          close={() => setDialog(null)}
          saved={(key) => {
            setDialog(null);
            select(key);
            surface.current?.focus();
          }}
        />
      )}
      {dialog?.kind === 'connection' && <ConnectionDialog work={w} pageId={id} from={dialog.from} prior={dialog.prior} words={words} names={names} close={() => setDialog(null)} />}
      {dialog?.kind === 'list' && (
        <CanvasList
          page={page}
          words={words}
          close={() => setDialog(null)}
          choose={(row) => {
            setDialog(null);
            locate(row);
          }}
        />
      )}
      {dialog?.kind === 'remove' && (
        <Confirm
          title={words('canvasRemove')}
          message={words('canvasRemoveHint')}
          confirmText={words('delete')}
          onClose={() => {
            setDialog(null);
            surface.current?.focus();
          }}
          onSubmit={() => {
            // A refusal shows in the canvas's own words, as its other operations' do.
            if (attempt(() => removeCard(w, target(), dialog.card))) select(null);
          }}
        />
      )}
    </div>
  );
}

/** Connections: each its own hit area, line, arrows and label; drawn plain, one path per colour for lines and one for arrows. */
const EdgeLayer = memo(function EdgeLayer({ edges, plain }: { edges: readonly Drawn[]; plain: boolean }) {
  if (plain) {
    const inks = new Map<string, { lines: string[]; arrows: string[] }>();
    for (const { connection, route } of edges) {
      const color = connection.edge.color ?? '';
      let ink = inks.get(color);
      if (!ink) inks.set(color, (ink = { lines: [], arrows: [] }));
      ink.lines.push(route.d);
      if (connection.edge.toEnd !== 'none') ink.arrows.push(arrowHead(route.to, route.toSide));
      if (connection.edge.fromEnd === 'arrow') ink.arrows.push(arrowHead(route.from, route.fromSide));
    }
    return (
      <svg className="canvas-edges" aria-hidden>
        {[...inks].map(([color, ink]) => (
          <g key={color} className="canvas-edge" data-color={color && !color.startsWith('#') ? color : undefined} style={color.startsWith('#') ? { color } : undefined}>
            <path className="canvas-edge-line" d={ink.lines.join('')} />
            {ink.arrows.length > 0 && <path className="canvas-edge-arrow" d={ink.arrows.join('')} />}
          </g>
        ))}
      </svg>
    );
  }
  // Labels are HTML text, not SVG text: SVG text lays itself out again at every new scale, so each
  // label drawn cost every zoom frame whether in view or not; HTML text is only scaled.
  return (
    <>
      <svg className="canvas-edges" aria-hidden>
        {edges.map(({ connection, route }) => {
          const color = connection.edge.color;
          return (
            <g key={`${connection.key}:${connection.legacy ?? ''}`} className="canvas-edge" data-edge={connection.key} data-color={color && !color.startsWith('#') ? color : undefined} style={color?.startsWith('#') ? { color } : undefined}>
              <path className="canvas-edge-hit" d={route.d} />
              <path className="canvas-edge-line" d={route.d} />
              {connection.edge.toEnd !== 'none' && <path className="canvas-edge-arrow" d={arrowHead(route.to, route.toSide)} />}
              {connection.edge.fromEnd === 'arrow' && <path className="canvas-edge-arrow" d={arrowHead(route.from, route.fromSide)} />}
            </g>
          );
        })}
      </svg>
      {edges.map(({ connection, route }) =>
        route.label ? (
          <span key={`${connection.key}:${connection.legacy ?? ''}`} className="canvas-edge-label" aria-hidden style={{ left: route.label.x, top: route.label.y }}>
            {route.label.text}
          </span>
        ) : null,
      )}
    </>
  );
});

interface CardLayerProps {
  cards: readonly Card[];
  /** The view's centre now, in canvas units: the cards nearest it get their bodies first. */
  centre: { readonly current: { x: number; y: number } };
  drag: ReadonlyMap<string, Geometry> | null;
  selected: string | null;
  plain: boolean;
  thumbs: ReadonlyMap<string, string>;
  readOnly: boolean;
  work: Work;
  words: (key: string, ...args: unknown[]) => string;
  names: { untitled: string; group: string };
  onSelect: (key: string) => void;
}

/** The drawn cards; while the view only pans over the same cards, nothing here is drawn again. */
const CardLayer = memo(function CardLayer({ cards, centre, drag, selected, plain, thumbs, readOnly, work, words, names, onSelect }: CardLayerProps) {
  const bodies = useBodies(cards, !plain, centre);
  return (
    <>
      {cards.map((card) => {
        // The selected card always has its body: its resize handle is part of it.
        const body = !plain && (bodies.has(card.key) || card.key === selected);
        return (
          <CardElement
            key={card.key}
            card={card}
            geometry={drag?.get(card.key) ?? card.node}
            selected={card.key === selected}
            plain={plain}
            body={body}
            thumb={thumbs.get(card.key)}
            words={words}
            names={names}
            preview={body && card.node.type === 'file' ? pagePreview(work, card.node.file) : null}
            onSelect={onSelect}
            readOnly={readOnly}
          />
        );
      })}
    </>
  );
});

interface CardElementProps {
  card: Card;
  geometry: Geometry;
  selected: boolean;
  plain: boolean;
  body: boolean;
  thumb: string | undefined;
  preview: string | null;
  readOnly: boolean;
  words: (key: string, ...args: unknown[]) => string;
  names: { untitled: string; group: string };
  onSelect: (key: string) => void;
}

const CardElement = memo(function CardElement({ card, geometry, selected, plain, body, thumb, preview, readOnly, words, names, onSelect }: CardElementProps) {
  const node = card.node;
  const color = node.color;
  const style = {
    left: geometry.x,
    top: geometry.y,
    width: geometry.width,
    height: geometry.height,
    ...(color?.startsWith('#') ? { '--card-ink': color } : {}),
  } as React.CSSProperties;
  const common = {
    className: `canvas-card${selected ? ' selected' : ''}${plain ? ' plain' : ''}`,
    'data-card': card.key,
    'data-kind': node.type,
    'data-color': color && !color.startsWith('#') ? color : color ? 'custom' : undefined,
    style,
    tabIndex: 0,
    role: 'button',
    'aria-label': `${words(KIND_NAME[node.type])}: ${cardName(node, names)}`,
    'aria-pressed': selected,
    onFocus: () => onSelect(card.key),
    onClick: () => onSelect(card.key),
  };
  if (!body) return <div {...common} />;
  return (
    <div {...common}>
      {node.type === 'text' && <NoteBody text={node.text} />}
      {node.type === 'link' && (
        <div className="canvas-card-body">
          <strong className="canvas-card-title">{new URL(node.url).hostname}</strong>
          <span className="canvas-card-url">{node.url}</span>
        </div>
      )}
      {node.type === 'file' && (
        <div className="canvas-card-body">
          {thumb && isImagePath(node.file) ? <img className="canvas-thumb" src={thumb} alt="" draggable={false} /> : null}
          <strong className="canvas-card-title">{cardName(node, names)}</strong>
          {preview !== null && <span className="canvas-card-preview">{preview}</span>}
        </div>
      )}
      {node.type === 'group' && (
        <>
          {thumb && <div className="canvas-group-background" data-style={node.backgroundStyle ?? 'cover'} style={{ backgroundImage: `url("${thumb}")` }} />}
          {node.label !== undefined && <span className="canvas-group-label">{node.label || '\u00a0'}</span>}
        </>
      )}
      {selected && !readOnly && <span className="canvas-resize" data-resize aria-hidden />}
    </div>
  );
});

const KIND_NAME: Record<NodeType, string> = { text: 'canvasNote', link: 'canvasLink', file: 'canvasFile', group: 'canvasGroup' };

function NoteBody({ text }: { text: string }) {
  const { title, body } = notePreview(text);
  return (
    <div className="canvas-card-body">
      {title !== null && <strong className="canvas-card-title">{title}</strong>}
      <span className="canvas-card-text">{body}</span>
    </div>
  );
}

/**
 * The shown cards that get their bodies: every card drawn before the first frame, then those
 * coming into view, BODIES_PER_FRAME a frame, nearest the view's centre first. Plain cards have
 * none, so the cards of a plain view that stops being plain get theirs the same way.
 */
function useBodies(shown: readonly Card[], on: boolean, centre: { readonly current: { x: number; y: number } }): ReadonlySet<string> {
  const held = useRef<ReadonlySet<string>>(noBodies);
  const opening = useRef(true);
  const latest = useRef(shown);
  latest.current = shown;
  const frame = useRef(0);
  const [, setAdded] = useState(0);
  const staged = typeof requestAnimationFrame === 'function';
  if (!on) held.current = noBodies;
  else if (opening.current || !staged) held.current = moreBodies(held.current, shown, centre.current, Infinity);
  held.current = keptBodies(held.current, shown);
  const bodies = held.current;
  const waiting = on && shown.some((card) => !bodies.has(card.key));
  useEffect(() => {
    if (!staged || frame.current) return;
    if (opening.current) {
      if (shown.length > 0) frame.current = requestAnimationFrame(() => ((frame.current = 0), (opening.current = false)));
      return;
    }
    if (!waiting) return;
    frame.current = requestAnimationFrame(() => {
      frame.current = 0;
      const next = moreBodies(held.current, latest.current, centre.current, BODIES_PER_FRAME);
      if (next === held.current) return;
      held.current = next;
      setAdded((n) => n + 1);
    });
  });
  useEffect(
    () => () => {
      if (frame.current) cancelAnimationFrame(frame.current);
    },
    [],
  );
  return bodies;
}

/** Object URLs of the images the shown cards need, at most 20 new ones per frame. */
function useThumbnails(w: Work, shown: readonly Card[], on: boolean): ReadonlyMap<string, string> {
  const urls = useRef(new Map<string, string>());
  const [, setLoaded] = useState(0);
  const pending = useRef(new Set<string>());
  const given = useRef<ReadonlyMap<string, string>>(new Map());
  const wanted = on
    ? shown.flatMap((card) => {
        const file = card.node.type === 'file' ? card.node.file : card.node.type === 'group' ? card.node.background : undefined;
        return file && isImagePath(file) ? [[card.key, file] as const] : [];
      })
    : [];
  useEffect(() => {
    let started = 0;
    for (const [, file] of wanted) {
      if (urls.current.has(file) || pending.current.has(file) || !w.folder) continue;
      if (started++ >= THUMBS_PER_FRAME) break;
      pending.current.add(file);
      w.folder.media(file).then(
        (base64) => {
          urls.current.set(file, URL.createObjectURL(new Blob([decodeBase64(base64) as BlobPart], { type: mediaType(file) })));
          pending.current.delete(file);
          setLoaded((n) => n + 1);
        },
        () => pending.current.delete(file),
      );
    }
  });
  useEffect(() => () => urls.current.forEach((url) => URL.revokeObjectURL(url)), []);
  const out = new Map<string, string>();
  for (const [key, file] of wanted) {
    const url = urls.current.get(file);
    if (url) out.set(key, url);
  }
  // The same thumbnails give the same map, so the card layer need not draw again.
  const last = given.current;
  if (last.size !== out.size || [...out].some(([key, url]) => last.get(key) !== url)) given.current = out;
  return given.current;
}

