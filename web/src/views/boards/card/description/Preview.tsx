// The description read as Markdown: the page parsers' blocks and inline spans turned into React
// nodes, so every character reaches the page as text. Raw HTML stays text, images show their
// alt text and load nothing, and only web links are followed, through the window's link handler.

import { Fragment, type ReactNode } from 'react';
import { parseBlocks, type Block } from '../../../../workspace/document/blocks';
import { parseInline, type InlineToken } from '../../../../workspace/document/inline';

const DEPTH = 16;
const LIST_KINDS = new Set(['bullet', 'number', 'check']);

export interface PreviewProps {
  text: string;
  /** Follows a web link; anything else is not a link here. */
  follow: (url: string) => void;
  image: string;
  attachment: string;
}

const TAGS: Partial<Record<InlineToken['name'], string>> = {
  bold: 'strong',
  italic: 'em',
  strike: 's',
  inlineCode: 'code',
  underline: 'u',
  highlight: 'mark',
  superscript: 'sup',
  subscript: 'sub',
};

function webTarget(target: string | undefined): string | null {
  if (!target) return null;
  try {
    const url = new URL(target);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url.href : null;
  } catch {
    return null;
  }
}

/** The inline spans of one text between `lo` and `hi`, nested at most `DEPTH` deep. */
function inline(text: string, tokens: readonly InlineToken[], lo: number, hi: number, depth: number, props: PreviewProps): ReactNode[] {
  const out: ReactNode[] = [];
  let at = lo;
  let k = 0;
  const inside = tokens.filter((token) => token.start >= lo && token.end <= hi);
  while (k < inside.length) {
    const token = inside[k]!;
    if (token.start < at) {
      k++;
      continue;
    }
    if (token.start > at) out.push(text.slice(at, token.start));
    const children = (): ReactNode[] => inline(text, inside.slice(k + 1), token.from, token.to, depth + 1, props);
    const key = `${token.start}:${token.name}`;
    if (depth >= DEPTH) out.push(text.slice(token.start, token.end));
    else if (token.name === 'escape' || token.name === 'mention') out.push(text.slice(token.from, token.to));
    else if (token.name === 'link') {
      const url = token.attrs?.wiki ? null : webTarget(token.attrs?.target);
      out.push(
        url ? (
          <a
            key={key}
            href={url}
            onClick={(event) => {
              event.preventDefault();
              props.follow(url);
            }}
          >
            {children()}
          </a>
        ) : (
          <Fragment key={key}>{children()}</Fragment>
        ),
      );
    } else if (token.name === 'inlineCode') out.push(<code key={key}>{text.slice(token.from, token.to)}</code>);
    else {
      const Tag = TAGS[token.name] as keyof React.JSX.IntrinsicElements | undefined;
      out.push(Tag ? <Tag key={key}>{children()}</Tag> : <Fragment key={key}>{children()}</Fragment>);
    }
    at = token.end;
    k++;
  }
  if (hi > at) out.push(text.slice(at, hi));
  return out;
}

// An inline image `![alt](target)`: its alt text stands for it, nothing is fetched.
const IMAGE = /!\[([^\]\r\n]*)\]\([^)\r\n]*\)/g;

function line(text: string, props: PreviewProps): ReactNode[] {
  const out: ReactNode[] = [];
  let at = 0;
  for (const image of text.matchAll(IMAGE)) {
    const piece = text.slice(at, image.index);
    if (piece) out.push(...inline(piece, parseInline(piece), 0, piece.length, 0, props));
    out.push(<span key={`image:${image.index}`}>{image[1]!.trim() || props.image}</span>);
    at = image.index + image[0].length;
  }
  const rest = text.slice(at);
  if (rest) out.push(...inline(rest, parseInline(rest), 0, rest.length, 0, props));
  return out;
}

function listStart(block: Block): number {
  const number = /^\s*(\d{1,9})[.)]/.exec(block.raw);
  return number ? Number(number[1]) : 1;
}

/** One list item's box and text. */
function item(block: Block, props: PreviewProps): ReactNode {
  if (block.kind !== 'check') return line(block.text, props);
  const checked = /\[[xX]\]/.test(block.prefix);
  return (
    <>
      <span className="preview-box" aria-hidden>
        {checked ? '☑' : '☐'}
      </span>{' '}
      {line(block.text, props)}
    </>
  );
}

/** The blocks of the text grouped as the preview shows them: lists and paragraphs joined into runs. */
export function previewGroups(text: string): Block[][] {
  const groups: Block[][] = [];
  for (const block of parseBlocks(text)) {
    if (block.raw.trim() === '') continue;
    const last = groups[groups.length - 1];
    const head = last?.[0];
    const joins = head && ((LIST_KINDS.has(block.kind) && head.kind === block.kind) || (block.kind === 'paragraph' && head.kind === 'paragraph'));
    if (joins && last) last.push(block);
    else groups.push([block]);
  }
  return groups;
}

function group(blocks: Block[], index: number, props: PreviewProps): ReactNode {
  const first = blocks[0]!;
  switch (first.kind) {
    case 'paragraph':
      return (
        <p key={index}>
          {blocks.map((block, k) => (
            <Fragment key={k}>
              {k > 0 && <br />}
              {line(block.text, props)}
            </Fragment>
          ))}
        </p>
      );
    case 'bullet':
    case 'check':
      return (
        <ul key={index} className={first.kind === 'check' ? 'preview-checks' : undefined}>
          {blocks.map((block, k) => (
            <li key={k}>{item(block, props)}</li>
          ))}
        </ul>
      );
    case 'number':
      return (
        <ol key={index} start={listStart(first)}>
          {blocks.map((block, k) => (
            <li key={k}>{item(block, props)}</li>
          ))}
        </ol>
      );
    case 'quote':
    case 'note':
      return <blockquote key={index}>{line(first.text, props)}</blockquote>;
    case 'code':
      return (
        <pre key={index}>
          <code>{first.text}</code>
        </pre>
      );
    case 'rule':
      return <hr key={index} />;
    case 'h1':
    case 'h2':
    case 'h3':
    case 'h4':
    case 'h5':
    case 'h6':
      return (
        <p key={index} className="preview-heading">
          {line(first.text, props)}
        </p>
      );
    case 'image':
    case 'attachment':
      return <p key={index}>{first.text.trim() || (first.kind === 'image' ? props.image : props.attachment)}</p>;
    default:
      return (
        <p key={index} className="preview-raw">
          {first.raw}
        </p>
      );
  }
}

export function Preview(props: PreviewProps) {
  return <div className="description-preview">{previewGroups(props.text).map((blocks, index) => group(blocks, index, props))}</div>;
}
