// One page as a standalone HTML document for saving and printing. The document is inert: every
// character of the page is escaped, attributes come only from fixed sets, and a script-free
// content policy rides along. Link targets, paths and addresses never reach it: redaction keeps
// the user's private places out of a file that is made to be shared.

import { parseBlocks, type Block } from '../../workspace/document/blocks';
import { isPaletteColor, parseInline, type InlineToken } from '../../workspace/document/inline';
import type { BlockLayout } from '../../workspace/files/sidefiles';
import { isValidName } from '../../workspace/files/paths';

export type HtmlLanguage = 'ru' | 'en';

const WORDS = {
  toc: ['Содержание', 'Contents'],
  link: ['Ссылка', 'Link'],
  file: ['Вложение', 'Attachment'],
  board: ['Доска', 'Board'],
  done: ['Готово', 'Done'],
  todo: ['Не выполнено', 'To do'],
  note: ['Примечание', 'Note'],
  print: ['Печать страницы', 'Print page'],
} as const;
export type HtmlWord = keyof typeof WORDS;

export function htmlWord(key: HtmlWord, language: HtmlLanguage): string {
  return WORDS[key][language === 'ru' ? 0 : 1];
}

export const HTML_CSP = "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'none'";
const FALLBACK_TITLE = 'Quillfen';

const ESCAPES: Record<string, string> = { '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' };
export function escapeHtml(text: string): string {
  return /[&<>"']/.test(text) ? text.replace(/[&<>"']/g, (c) => ESCAPES[c]!) : text;
}

// ---- redaction ----

const ELLIPSIS = '…';
// Each pattern with a text it cannot match without: a long page is mostly plain sentences, and
// skipping the patterns whose marker is absent keeps redaction from dominating the render.
const REDACTIONS: readonly (readonly [RegExp, RegExp])[] = [
  [/\b(?:href|src|srcset|poster|action|data-src)\s*=\s*(?:"[^"]*"|'[^']*'|[^\s>]+)/gi, /=/],
  [/\[\[[^\]]*\]\]/g, /\[\[/],
  [/\]\(\s*(?:<[^>]*>|(?:[^()\s]|\([^()]*\))*)(?:\s+(?:"[^"]*"|'[^']*'))?\s*\)/g, /\]\(/],
  [/[A-Za-z][A-Za-z0-9+.-]{0,32}:\/\/[^\s<>"']*/g, /:\/\//],
  [/(?:mailto:|tel:|data:|javascript:|file:|blob:|www\.)[^\s<>"']*/gi, /:|www\./i],
  [/(?:\/\/|\\\\|#project=|#page=|#share=|#token=)[^\s<>"']*/g, /\/\/|\\\\|#/],
  [/\b\d{1,3}(?:\.\d{1,3}){3}(?::\d+)?(?:\/[^\s<>"']*)?/g, /\d\.\d/],
  [/\b[A-Za-z]:[\\/][^\s<>"']*/g, /:/],
  [/(^|[\s("'=])(?:\.{0,2}\/)[^\s<>"']*/g, /\//],
  [/[^\s@]+@[^\s@]+/g, /@/],
  [/\b[^\s./]+(?:\.[^\s./]+)*\.[A-Za-z]{2,}(?=$|[\s/?#:])[^\s]*/g, /\.[A-Za-z]/],
  [/[^\s]*\/[^\s/]+\.[A-Za-z0-9]{1,8}\b/g, /\//],
];

// Any of the markers above, loosely (a digit after a dot stands for a number on both sides): one
// test settles the common sentence with nothing to redact. A replacement only puts an ellipsis
// where text was, so a marker absent from the text cannot appear later.
const ANY_MARKER = /[=:/\\#@]|\[\[|\]\(|\.[A-Za-z0-9]|[wW]{3}\./;

/** The text with every link target, address and path replaced by an ellipsis. */
export function redactText(text: string): string {
  if (!ANY_MARKER.test(text)) return text;
  let out = text;
  for (const [pattern, marker] of REDACTIONS) {
    if (!marker.test(out)) continue;
    out = out.replace(pattern, (match, lead?: unknown) => (typeof lead === 'string' && match.startsWith(lead) && pattern.source.startsWith('(^|') ? `${lead}${ELLIPSIS}` : ELLIPSIS));
  }
  return out;
}

// ---- inline ----

const TAGS: Partial<Record<InlineToken['name'], string>> = {
  bold: 'strong',
  italic: 'em',
  strike: 's',
  highlight: 'mark',
  inlineCode: 'code',
  underline: 'u',
  superscript: 'sup',
  subscript: 'sub',
  color: 'span',
  background: 'mark',
};

const EMBED = /!\[\[([^\]|]*)(?:\|([^\]]*))?\]\]|!\[([^\]]*)\]\((?:<[^>]*>|(?:[^()\s]|\([^()]*\))*)(?:\s+(?:"[^"]*"|'[^']*'))?\s*\)/g;

/** Inline markup as HTML with its plain text; redacted text falls back to escaped plain text. */
export function renderInline(source: string, language: HtmlLanguage): { html: string; plain: string } {
  const out: string[] = [];
  const plain = inlineInto(out, source, language);
  return { html: out.join(''), plain };
}

/** `renderInline` adding the HTML's pieces to `out` (a page joins its pieces once, at the end):
 * gives the plain text. */
function inlineInto(out: string[], source: string, language: HtmlLanguage): string {
  const text = !source.includes('![') ? source : source.replace(EMBED, (_m, _target, alias?: string, label?: string) => (alias ?? label ?? '').trim() || htmlWord('file', language));
  const tokens = parseInline(text);
  if (tokens.length === 0) {
    const redacted = redactText(text);
    out.push(escapeHtml(redacted));
    return redacted;
  }
  const mark = out.length;
  let plain = '';
  // Tokens come outer first, so a token's content is walked from the token after it: a token
  // whose content is all of it (a mention) is not walked into again, and each level looks at its
  // own run of the list rather than at every token of the block.
  const walk = (lo: number, hi: number, first: number): void => {
    let pos = lo;
    for (let k = first; k < tokens.length; k++) {
      const token = tokens[k]!;
      if (token.start > hi) break;
      if (token.start < pos || token.end > hi) continue;
      const between = text.slice(pos, token.start);
      out.push(escapeHtml(between));
      plain += between;
      if (token.name === 'link' && token.attrs?.wiki && !text.slice(token.start, token.end).includes('|')) {
        const word = htmlWord('link', language);
        out.push(escapeHtml(word));
        plain += word;
      } else if (token.name === 'inlineCode' || token.name === 'escape') {
        const inner = text.slice(token.from, token.to);
        if (token.name === 'inlineCode') out.push('<code>', escapeHtml(inner), '</code>');
        else out.push(escapeHtml(inner));
        plain += inner;
      } else {
        const tag = TAGS[token.name];
        const colour = token.attrs?.color;
        if (tag) out.push(`<${tag}${(token.name === 'color' || token.name === 'background') && isPaletteColor(colour) ? ` class="${colour}"` : ''}>`);
        walk(token.from, token.to, k + 1);
        if (tag) out.push(`</${tag}>`);
      }
      pos = token.end;
    }
    const rest = text.slice(pos, hi);
    out.push(escapeHtml(rest));
    plain += rest;
  };
  walk(0, text.length, 0);
  const redacted = redactText(plain);
  if (redacted !== plain) {
    out.length = mark;
    out.push(escapeHtml(redacted));
  }
  return redacted;
}

// ---- blocks ----

/** The blocks with HTML comments taken out, also where a comment spans several blocks, each with
 * its index among the parsed blocks (layouts follow those). */
function withoutComments(blocks: Block[]): { block: Block; index: number }[] {
  const out: { block: Block; index: number }[] = [];
  let open = false;
  for (let index = 0; index < blocks.length; index++) {
    const block = blocks[index]!;
    if (block.kind === 'frontmatter' || (!open && (block.kind === 'code' || !block.raw.includes('<!--')))) {
      out.push({ block, index });
      continue;
    }
    let kept = '';
    let at = 0;
    const raw = block.raw;
    while (at < raw.length) {
      if (open) {
        const close = raw.indexOf('-->', at);
        if (close < 0) {
          at = raw.length;
          break;
        }
        open = false;
        at = close + 3;
      } else {
        const start = raw.indexOf('<!--', at);
        if (start < 0) {
          kept += raw.slice(at);
          break;
        }
        kept += raw.slice(at, start);
        open = true;
        at = start + 4;
      }
    }
    const again = parseBlocks(kept).filter((b) => !(b.kind === 'paragraph' && b.text === ''));
    if (again.length === 1) out.push({ block: { ...again[0]!, eol: block.eol }, index });
    else if (again.length > 1) out.push({ block: { ...block, kind: 'paragraph', prefix: '', suffix: '', raw: kept, text: kept }, index });
  }
  return out;
}

const isBlank = (block: Block) => block.kind === 'paragraph' && block.text.trim() === '';

const EMOJI = /^(?:\p{Extended_Pictographic}|\p{Emoji_Component}|\p{Emoji_Modifier}|\u200d|\ufe0f)+$/u;

function tableHtml(block: Block, language: HtmlLanguage): string {
  const lines = block.raw.split(/\r\n|\r|\n/).filter((_, k) => k !== 1);
  const rows = lines.map((line) => {
    let row = line.replace(/\[\[[^\]|]*\|([^\]]*)\]\]/g, '$1').trim();
    if (row.startsWith('|')) row = row.slice(1);
    if (row.endsWith('|') && !row.endsWith('\\|')) row = row.slice(0, -1);
    return row.split(/(?<!\\)\|/).map((cell) => renderInline(cell.trim(), language).html);
  });
  const [head = [], ...body] = rows;
  return (
    `<table><thead><tr>${head.map((cell) => `<th scope="col">${cell}</th>`).join('')}</tr></thead>` +
    `<tbody>${body.map((row) => `<tr>${row.map((cell) => `<td>${cell}</td>`).join('')}</tr>`).join('')}</tbody></table>`
  );
}

export interface RenderedPage {
  readonly html: string;
  readonly name: string;
  readonly title: string;
}

const STYLE = [
  'body{margin:0;color:#212936;background:#fff;font:17px/1.6 system-ui,sans-serif;overflow-wrap:anywhere}',
  'main{max-width:46rem;margin:auto;padding:3rem 6%}',
  '.full{max-width:88rem}',
  '.mono,code{font-family:ui-monospace,monospace}',
  '.serif{font-family:Georgia,serif}',
  '.small{font-size:.875em}.large{font-size:1.2em}.icon{font-size:2.5em}',
  'h1,h2,h3,h4,h5,h6,summary{line-height:1.25;break-after:avoid;margin:1.4em 0 .45em}',
  'h1{margin-top:.25em;font-size:2.2em}',
  'p,ul,ol{margin:.5em 0}li{margin:.25em 0}',
  'nav,pre,aside{background:#f2f5fa;border-radius:.5em;padding:1em;margin:1.5em 0}',
  'nav ol{padding-left:1.5em}',
  'a{color:#184ea1}a:focus{outline:2px solid}',
  'blockquote,aside{margin-left:0;padding-left:1em;border-left:3px solid #5b7496}',
  'pre,code{white-space:pre-wrap;overflow-wrap:anywhere}code{background:#f2f5fa}',
  'summary{cursor:pointer;font-weight:bold}',
  'table{width:100%;border-collapse:collapse;table-layout:fixed;margin:1em 0}',
  'th,td{text-align:start;vertical-align:top;padding:.45em;border:1px solid #9faabe}th{background:#f2f5fa}',
  'tr{break-inside:avoid}',
  'hr{border:0;border-top:1px solid #9faabe}',
  '.gray{--tone:#525867}.brown{--tone:#784423}.orange{--tone:#964000}.yellow{--tone:#765500}.green{--tone:#086438}',
  '.teal{--tone:#006361}.blue{--tone:#144fa1}.purple{--tone:#713ca6}.pink{--tone:#9b3061}.red{--tone:#ac2525}',
  'span[class]{color:var(--tone)}',
  'mark[class],.tint{background:color-mix(in srgb,var(--tone) 12%,white);color:#182130}',
  '.tint{padding:.1em .6em;border-inline-start:3px solid var(--tone)}',
  '@media print{main{max-width:none;padding:0}body{font-size:11pt}nav,aside,pre{border:1px solid #aaa}a{color:inherit}}',
].join('\n');

/** The page as a standalone document, with the file name to save it under. */
export function renderHtmlPage(
  text: string,
  pageName: string,
  pageLayout: BlockLayout | undefined,
  layoutAt: (index: number) => BlockLayout | undefined,
  language: HtmlLanguage,
): RenderedPage {
  const blocks = withoutComments(parseBlocks(text));

  const first = blocks.find(({ block }) => block.kind !== 'frontmatter' && !isBlank(block));
  const titleBlock = first && first.block.kind === 'h1' && !layoutAt(first.index)?.view ? first : undefined;
  const title = renderInline(titleBlock ? titleBlock.block.text : pageName, language);
  const plainTitle = title.plain.trim() || FALLBACK_TITLE;

  // Every line of the body ends in a newline; the pieces are joined once.
  const body: string[] = [];
  const done: string[] = [];
  const toc: string[] = [];
  let list: 'ol' | 'ul' | null = null;
  let headings = 0;
  for (const { block, index } of blocks) {
    if (block === titleBlock?.block || block.kind === 'frontmatter') continue;
    const own = layoutAt(index);
    const grouping = own?.view ? null : block.kind === 'number' ? 'ol' : block.kind === 'bullet' || block.kind === 'check' ? 'ul' : null;
    if (grouping !== list) {
      if (list) body.push(`</${list}>\n`);
      if (grouping) body.push(`<${grouping}>\n`);
      list = grouping;
    }
    if (!own?.view && isBlank(block)) continue;
    // A link definition shows nothing.
    if (!own?.view && block.kind === 'raw' && /^\s{0,3}\[[^\]]+\]:/.test(block.raw)) continue;
    const mark = body.length;
    const tint = own?.tint && isPaletteColor(own.tint) ? own.tint : null;
    if (list === 'ol') body.push(`<li value="${Number(/\d+/.exec(block.prefix)?.[0] ?? 1)}">`);
    else if (list === 'ul') body.push('<li>');
    if (tint) body.push(`<div class="tint ${tint}">`);
    if (own?.view) body.push(`<p>${escapeHtml(htmlWord('board', language))}</p>`);
    else {
      switch (block.kind) {
        case 'rule':
          body.push('<hr>');
          break;
        case 'image':
        case 'attachment': {
          const label = (/^!?\[\[/.test(block.raw) ? /^!?\[\[[^\]|]*\|([^\]]*)\]\]/.exec(block.raw)?.[1] : /^!?\[([^\]]*)\]/.exec(block.raw)?.[1]) ?? '';
          body.push('<p>');
          if (label.trim()) inlineInto(body, label, language);
          else body.push(escapeHtml(htmlWord('file', language)));
          body.push('</p>');
          break;
        }
        case 'code':
          body.push(`<pre><code>${escapeHtml(redactText(block.text))}</code></pre>`);
          break;
        case 'raw':
          body.push(`<pre>${escapeHtml(redactText(block.raw))}</pre>`);
          break;
        case 'table':
          body.push(tableHtml(block, language));
          break;
        case 'toggle': {
          const end = block.prefix.indexOf('</summary>');
          const summary = block.prefix.slice(18, end < 0 ? undefined : end);
          body.push('<details open><summary>');
          inlineInto(body, summary, language);
          body.push('</summary>');
          block.text.split(/\r\n|\r|\n/).forEach((line, k) => {
            if (k > 0) body.push('<br>');
            inlineInto(body, line, language);
          });
          body.push('</details>');
          break;
        }
        case 'quote':
          body.push('<blockquote>');
          inlineInto(body, block.text, language);
          body.push('</blockquote>');
          break;
        case 'note':
          body.push(`<aside aria-label="${escapeHtml(htmlWord('note', language))}">`);
          inlineInto(body, block.text, language);
          body.push('</aside>');
          break;
        case 'check': {
          const done = /\[[xX]\]/.test(block.prefix);
          body.push(`<span role="img" aria-label="${escapeHtml(htmlWord(done ? 'done' : 'todo', language))}">${done ? '☑' : '☐'}</span> `);
          inlineInto(body, block.text, language);
          break;
        }
        case 'number':
        case 'bullet': {
          const from = body.length;
          inlineInto(body, block.text, language);
          // An item with nothing to show is left out, wrappers and all.
          let empty = true;
          for (let k = from; k < body.length && empty; k++) empty = body[k] === '';
          if (empty) {
            body.length = mark;
            continue;
          }
          break;
        }
        case 'paragraph':
          body.push('<p>');
          inlineInto(body, block.text, language);
          body.push('</p>');
          break;
        default: {
          const level = Math.max(2, Number(block.kind.slice(1)) + (block.kind === 'h1' ? 1 : 0));
          headings += 1;
          body.push(`<h${level} id="section-${headings}" tabindex="-1">`);
          const plain = inlineInto(body, block.text, language);
          body.push(`</h${level}>`);
          toc.push(`<li><a href="#section-${headings}">${escapeHtml(plain.trim() || '…')}</a></li>`);
        }
      }
    }
    if (tint) body.push('</div>');
    if (list) body.push('</li>');
    body.push('\n');
    // Joined in runs, the small pieces die young instead of living on to the end of a long page.
    if (body.length >= 4096) {
      done.push(body.join(''));
      body.length = 0;
    }
  }
  if (list) body.push(`</${list}>\n`);
  done.push(body.join(''));

  const classes = [pageLayout?.full ? 'full' : '', pageLayout?.font === 'serif' || pageLayout?.font === 'mono' ? pageLayout.font : '', pageLayout?.textSize === 'small' || pageLayout?.textSize === 'large' ? pageLayout.textSize : '']
    .filter(Boolean)
    .join(' ');
  const icon = pageLayout?.icon && EMOJI.test(pageLayout.icon) ? `<div class="icon" aria-hidden="true">${escapeHtml(pageLayout.icon)}</div>` : '';
  const contents = toc.length ? `<nav aria-label="${escapeHtml(htmlWord('toc', language))}"><strong>${escapeHtml(htmlWord('toc', language))}</strong><ol>${toc.join('')}</ol></nav>` : '';
  const head = [
    '<!doctype html>',
    `<html lang="${language}">`,
    '<head>',
    '<meta charset="utf-8">',
    `<meta http-equiv="Content-Security-Policy" content="${HTML_CSP}">`,
    '<meta name="referrer" content="no-referrer">',
    '<meta name="viewport" content="width=device-width,initial-scale=1">',
    `<title>${escapeHtml(plainTitle)}</title>`,
    `<style>${STYLE}</style>`,
    '</head>',
    '<body>',
    `<main${classes ? ` class="${classes}"` : ''}>`,
    ...(icon ? [icon] : []),
    `<h1>${title.plain.trim() ? title.html : FALLBACK_TITLE}</h1>`,
    ...(contents ? [contents] : []),
  ];
  const html = [head.join('\n'), '\n', ...done, '</main>\n</body>\n</html>\n'].join('');
  const file = `${plainTitle}.html`;
  return { html, title: plainTitle, name: isValidName(plainTitle) && isValidName(file) ? file : `${FALLBACK_TITLE}.html` };
}
