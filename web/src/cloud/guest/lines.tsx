// The guest page's lines as simple Markdown, text only: nothing the service sends is ever
// taken as markup, and links show their text and lead nowhere.
import { Fragment, type CSSProperties, type ReactNode } from 'react';

export type LineKind = 'heading' | 'rule' | 'quote' | 'note' | 'check' | 'numbered' | 'bullet' | 'paragraph' | 'code' | 'fence' | 'blank';

export interface LineShape {
  kind: LineKind;
  level?: number;
  checked?: boolean;
  marker?: string;
  indent: number;
  content: string;
}

const MAX_STEPS = 14;
const FENCE = /^\s*(```|~~~)/;

/** Each line's shape; fenced code is tracked across lines. */
export function shapeLines(lines: readonly string[]): LineShape[] {
  let fence: string | null = null;
  return lines.map((text) => {
    const open = FENCE.exec(text);
    if (fence !== null) {
      if (open && open[1] === fence) {
        fence = null;
        return { kind: 'fence', indent: 0, content: '' };
      }
      return { kind: 'code', indent: 0, content: text };
    }
    if (open) {
      fence = open[1]!;
      return { kind: 'fence', indent: 0, content: '' };
    }
    return shapeLine(text);
  });
}

export function shapeLine(text: string): LineShape {
  const spaces = /^ */.exec(text)![0].length;
  const indent = Math.min(MAX_STEPS, Math.floor(spaces / 2));
  const rest = text.slice(spaces);
  let m: RegExpExecArray | null;
  if (rest.trim() === '') return { kind: 'blank', indent: 0, content: '' };
  if ((m = /^(#{1,6})\s+(.*)$/.exec(rest))) return { kind: 'heading', level: m[1]!.length, indent: 0, content: m[2]! };
  if (/^([-*_])(\s*\1){2,}\s*$/.test(rest)) return { kind: 'rule', indent: 0, content: '' };
  if ((m = /^>\s*\[!note\]\s*(.*)$/i.exec(rest))) return { kind: 'note', indent, content: m[1]! };
  if ((m = /^>\s?(.*)$/.exec(rest))) return { kind: 'quote', indent, content: m[1]! };
  if ((m = /^[-*+]\s+\[([ xX])\]\s+(.*)$/.exec(rest))) return { kind: 'check', checked: m[1] !== ' ', indent, content: m[2]! };
  if ((m = /^(\d{1,9})[.)]\s+(.*)$/.exec(rest))) return { kind: 'numbered', marker: `${m[1]}.`, indent, content: m[2]! };
  if ((m = /^[-*+]\s+(.*)$/.exec(rest))) return { kind: 'bullet', indent, content: m[1]! };
  return { kind: 'paragraph', indent, content: rest };
}

export type Segment = { text: string; style?: 'strong' | 'em' | 'code' };

/** The inline text of a line: link syntax becomes the text it shows; emphasis and code spans are kept as styles. */
export function inlineText(content: string): Segment[] {
  const plain = content
    // Images show as an ellipsis.
    .replace(/!\[[^\]]*\]\((?:[^()]|\([^()]*\))*\)/g, '…')
    // Wiki links: the alias, or an ellipsis.
    .replace(/!?\[\[([^\]|]*)(?:\|([^\]]*))?\]\]/g, (_, _target: string, alias?: string) => (alias ? alias : '…'))
    // Ordinary links: their text.
    .replace(/\[([^\]]*)\]\((?:[^()]|\([^()]*\))*\)/g, '$1')
    .replace(/<(https?:\/\/[^>]*)>/g, '…');
  const segments: Segment[] = [];
  const pattern = /(`[^`]+`|\*\*[^*]+\*\*|__[^_]+__|\*[^*\s][^*]*\*|_[^_\s][^_]*_)/g;
  let last = 0;
  for (const m of plain.matchAll(pattern)) {
    if (m.index! > last) segments.push({ text: plain.slice(last, m.index) });
    const token = m[0];
    if (token.startsWith('`')) segments.push({ text: token.slice(1, -1), style: 'code' });
    else if (token.startsWith('**') || token.startsWith('__')) segments.push({ text: token.slice(2, -2), style: 'strong' });
    else segments.push({ text: token.slice(1, -1), style: 'em' });
    last = m.index! + token.length;
  }
  if (last < plain.length) segments.push({ text: plain.slice(last) });
  return segments;
}

export function Inline({ content }: { content: string }) {
  return (
    <>
      {inlineText(content).map((s, i) =>
        s.style === 'code' ? <code key={i}>{s.text}</code> : s.style === 'strong' ? <strong key={i}>{s.text}</strong> : s.style === 'em' ? <em key={i}>{s.text}</em> : <Fragment key={i}>{s.text}</Fragment>,
      )}
    </>
  );
}

function indentStyle(indent: number): CSSProperties | undefined {
  return indent > 0 ? { paddingInlineStart: `min(${(indent * 1.375).toFixed(3)}rem, 35%)` } : undefined;
}

export function GuestLineView({ shape }: { shape: LineShape }): ReactNode {
  const style = indentStyle(shape.indent);
  const text = <Inline content={shape.content} />;
  switch (shape.kind) {
    case 'heading': {
      const Tag = `h${shape.level}` as 'h1';
      return <Tag className="guest-line">{text}</Tag>;
    }
    case 'rule':
      return <hr className="guest-line" />;
    case 'quote':
      return (
        <blockquote className="guest-line" style={style}>
          {text}
        </blockquote>
      );
    case 'note':
      return (
        <aside className="guest-line guest-note" style={style}>
          {text}
        </aside>
      );
    case 'check':
      return (
        <p className="guest-line guest-check" style={style}>
          <input type="checkbox" checked={!!shape.checked} readOnly disabled aria-hidden tabIndex={-1} /> {text}
        </p>
      );
    case 'numbered':
    case 'bullet':
      return (
        <p className="guest-line guest-item" style={style}>
          <span className="guest-marker" aria-hidden>
            {shape.kind === 'bullet' ? '•' : shape.marker}
          </span>{' '}
          {text}
        </p>
      );
    case 'code':
      return <pre className="guest-line guest-code">{shape.content}</pre>;
    case 'fence':
    case 'blank':
      return <div className="guest-line guest-blank" aria-hidden />;
    default:
      return (
        <p className="guest-line" style={style}>
          {text}
        </p>
      );
  }
}
