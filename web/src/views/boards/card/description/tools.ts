// The description's formatting tools as edits of the field's text: each takes the text and the
// selection and gives one replaced range, the text put there and the selection afterwards. The
// field applies it as typed text, so the field's own undo takes it back.

import { parseInline, type InlineToken } from '../../../../workspace/document/inline';

export type InlineTool = 'bold' | 'italic' | 'strike' | 'inlineCode';
export type LineTool = 'quote' | 'bullet';
export type Tool = InlineTool | 'link' | LineTool;

/** One replacement of the field's text and the selection it leaves (offsets in the new text). */
export interface Edit {
  readonly from: number;
  readonly to: number;
  readonly insert: string;
  readonly select: readonly [number, number];
}

const MARKERS: Record<Exclude<InlineTool, 'inlineCode'>, string> = { bold: '**', italic: '*', strike: '~~' };
const LINK_TEXT_LIMIT = 2000;

/** The backquote run for inline code around a text: the shortest length of run the text does not hold. */
export function codeFence(text: string): string {
  const runs = new Set((text.match(/`+/g) ?? []).map((run) => run.length));
  let length = 1;
  while (runs.has(length)) length++;
  return '`'.repeat(length);
}

function lineStartOf(text: string, at: number): number {
  const before = text.lastIndexOf('\n', at - 1);
  return before + 1;
}

function lineEndOf(text: string, at: number): number {
  const after = text.indexOf('\n', at);
  return after < 0 ? text.length : after;
}

function spanOf(tool: InlineTool, token: InlineToken): boolean {
  return token.name === tool;
}

/** The span of the style on the line around the selection, in field offsets. */
function enclosing(text: string, tool: InlineTool, from: number, to: number): InlineToken | null {
  const start = lineStartOf(text, from);
  if (lineEndOf(text, from) < to) return null;
  const line = text.slice(start, lineEndOf(text, from));
  let best: InlineToken | null = null;
  for (const token of parseInline(line)) {
    if (!spanOf(tool, token)) continue;
    const outer = { ...token, start: token.start + start, from: token.from + start, to: token.to + start, end: token.end + start };
    if (outer.start <= from && to <= outer.end && (!best || outer.end - outer.start < best.end - best.start)) best = outer;
  }
  return best;
}

/** A piece of one line wrapped in the style's markers, its spaces kept outside. */
function wrapPiece(tool: InlineTool, piece: string): { text: string; inner: [number, number] } {
  if (tool === 'inlineCode') {
    const fence = codeFence(piece);
    const pad = piece.startsWith('`') || piece.endsWith('`') || (piece.length > 1 && piece.startsWith(' ') && piece.endsWith(' ')) ? ' ' : '';
    const open = fence + pad;
    return { text: open + piece + pad + fence, inner: [open.length, open.length + piece.length] };
  }
  const marker = MARKERS[tool];
  const lead = /^\s*/.exec(piece)![0];
  const trail = piece.slice(lead.length).match(/\s*$/)![0];
  const core = piece.slice(lead.length, piece.length - trail.length);
  if (core === '') return { text: piece, inner: [0, piece.length] };
  return { text: lead + marker + core + marker + trail, inner: [lead.length + marker.length, lead.length + marker.length + core.length] };
}

/** Bold, italic, strike or inline code on the selection: wraps it, or unwraps the span it lies in. */
export function inlineEdit(text: string, tool: InlineTool, from: number, to: number): Edit {
  const span = enclosing(text, tool, from, to);
  if (span) {
    const inner = text.slice(span.from, span.to);
    const open = span.from - span.start;
    const inside = (position: number) => span.start + Math.min(Math.max(position - span.start - open, 0), inner.length);
    return { from: span.start, to: span.end, insert: inner, select: [inside(from), inside(to)] };
  }
  if (from === to) {
    // An empty caret between a pair of markers takes the pair away.
    const marker = tool === 'inlineCode' ? '`' : MARKERS[tool];
    if (text.slice(from - marker.length, from) === marker && text.slice(to, to + marker.length) === marker) {
      return { from: from - marker.length, to: to + marker.length, insert: '', select: [from - marker.length, from - marker.length] };
    }
    const pair = tool === 'inlineCode' ? '``' : marker + marker;
    return { from, to, insert: pair, select: [from + marker.length, from + marker.length] };
  }
  const selected = text.slice(from, to);
  if (!selected.includes('\n')) {
    const wrapped = wrapPiece(tool, selected);
    return { from, to, insert: wrapped.text, select: [from + wrapped.inner[0], from + wrapped.inner[1]] };
  }
  // Line by line; blank lines stay as they are.
  const lines = selected.split('\n').map((line) => (line.trim() === '' ? line : wrapPiece(tool, line).text));
  const insert = lines.join('\n');
  return { from, to, insert, select: [from, from + insert.length] };
}

const CONTROL_OR_FORMAT = /[\u0000-\u001f\u007f-\u009f\u00ad\u200b-\u200f\u202a-\u202e\u2060-\u2064\ufeff]/;

/** Whether a text is a web address a link can take as its target. */
export function isWebAddress(text: string): boolean {
  if (text.length > LINK_TEXT_LIMIT || /[\s<>\\]/.test(text) || CONTROL_OR_FORMAT.test(text)) return false;
  if (!/^https?:\/\//i.test(text)) return false;
  try {
    const url = new URL(text);
    return (url.protocol === 'http:' || url.protocol === 'https:') && url.hostname !== '' && url.username === '' && url.password === '';
  } catch {
    return false;
  }
}

function escapeLinkText(text: string): string {
  return text.replace(/[\\[\]]/g, (c) => `\\${c}`);
}

function escapeTarget(target: string): string {
  return target.replace(/\(/g, '%28').replace(/\)/g, '%29');
}

/** The selection (cut at its first line break) as a link. */
export function linkEdit(text: string, from: number, to: number, placeholder: string): Edit {
  const breakAt = text.slice(from, to).indexOf('\n');
  const end = breakAt < 0 ? to : from + breakAt;
  const selected = text.slice(from, end);
  if (selected !== '' && isWebAddress(selected)) {
    const label = escapeLinkText(placeholder);
    return { from, to: end, insert: `[${label}](${escapeTarget(selected)})`, select: [from + 1, from + 1 + label.length] };
  }
  const label = escapeLinkText(selected === '' ? placeholder : selected);
  const insert = `[${label}](https://)`;
  const target = from + label.length + 3;
  return { from, to: end, insert, select: [target, target + 'https://'.length] };
}

const PREFIX: Record<LineTool, string> = { quote: '> ', bullet: '- ' };

function hasPrefix(tool: LineTool, line: string): boolean {
  return tool === 'quote' ? line.startsWith('> ') : /^[ \t]*- /.test(line);
}

/** Quote or bulleted list on every selected line: taken off when all have it, else added where missing. */
export function lineEdit(text: string, tool: LineTool, from: number, to: number): Edit {
  const start = lineStartOf(text, from);
  // A selection that ends at a line's start leaves that line alone.
  const last = to > from && text[to - 1] === '\n' ? to - 1 : to;
  const end = lineEndOf(text, Math.max(from, last));
  const lines = text.slice(start, end).split('\n');
  const several = lines.length > 1;
  const counted = lines.filter((line) => line.trim() !== '');
  const remove = counted.length > 0 && counted.every((line) => hasPrefix(tool, line));
  const prefix = PREFIX[tool];
  // Each change as [old offset, characters added (or taken, when negative)].
  const changes: [number, number][] = [];
  let offset = start;
  const out = lines.map((line) => {
    const at = tool === 'quote' ? 0 : /^[ \t]*/.exec(line)![0].length;
    let next = line;
    if (remove && hasPrefix(tool, line)) {
      next = line.slice(0, at) + line.slice(at + prefix.length);
      changes.push([offset + at, -prefix.length]);
    } else if (!remove && !hasPrefix(tool, line) && !(several && line.trim() === '')) {
      next = line.slice(0, at) + prefix + line.slice(at);
      changes.push([offset + at, prefix.length]);
    }
    offset += line.length + 1;
    return next;
  });
  const map = (position: number): number => {
    let moved = position;
    for (const [at, delta] of changes) {
      if (delta > 0 && position >= at) moved += delta;
      else if (delta < 0 && position > at) moved -= Math.min(-delta, position - at);
    }
    return moved;
  };
  return { from: start, to: end, insert: out.join('\n'), select: [map(from), map(to)] };
}

/** A tool applied to the field's text and selection. */
export function toolEdit(text: string, tool: Tool, from: number, to: number, linkText: string): Edit {
  if (tool === 'link') return linkEdit(text, from, to, linkText);
  if (tool === 'quote' || tool === 'bullet') return lineEdit(text, tool, from, to);
  return inlineEdit(text, tool, from, to);
}

/** The text after an edit, for tests and for a field that cannot take typed text. */
export function applied(text: string, edit: Edit): string {
  return text.slice(0, edit.from) + edit.insert + text.slice(edit.to);
}

export interface ShortcutKey {
  readonly code: string;
  readonly ctrlKey: boolean;
  readonly metaKey: boolean;
  readonly shiftKey: boolean;
  readonly altKey: boolean;
  readonly isComposing?: boolean;
}

/** The tool a key chord stands for: matched by the physical key, so any layout works. */
export function shortcutTool(event: ShortcutKey, mac: boolean): Tool | null {
  if (event.isComposing) return null;
  const mod = mac ? event.metaKey : event.ctrlKey;
  const other = mac ? event.ctrlKey : event.metaKey;
  if (!mod || other) return null;
  const key = event.code.replace(/^(Key|Digit)/, '');
  if (event.altKey) return !event.shiftKey && key === 'K' ? 'link' : null;
  if (event.shiftKey) {
    if (key === 'S' || key === 'X') return 'strike';
    if (key === 'Period') return 'quote';
    if (key === '8') return 'bullet';
    return null;
  }
  switch (key) {
    case 'B':
      return 'bold';
    case 'I':
      return 'italic';
    case 'E':
    case 'Backquote':
      return 'inlineCode';
    case 'K':
      return 'link';
  }
  return null;
}
