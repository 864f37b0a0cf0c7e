// The description's slash menu: a `/` typed at the start or after white space opens it, the
// word after it picks tools by key, name (in both languages) or alias, and applying one replaces
// the slash and the word.

import { inlineEdit, linkEdit, type Edit, type InlineTool } from './tools';

export type SlashTool = InlineTool | 'link' | 'quote' | 'bullet' | 'numbered' | 'checklist' | 'codeBlock';

/** The tools in menu order, each with the text key of its name and its aliases. */
export const SLASH_TOOLS: readonly { tool: SlashTool; name: string; aliases: readonly string[] }[] = [
  { tool: 'bold', name: 'tool.bold', aliases: [] },
  { tool: 'italic', name: 'tool.italic', aliases: [] },
  { tool: 'strike', name: 'tool.strike', aliases: [] },
  { tool: 'inlineCode', name: 'tool.inlineCode', aliases: ['code'] },
  { tool: 'link', name: 'tool.link', aliases: ['url'] },
  { tool: 'quote', name: 'tool.quote', aliases: ['blockquote'] },
  { tool: 'bullet', name: 'tool.bullet', aliases: ['list', 'ul'] },
  { tool: 'numbered', name: 'tool.number', aliases: ['ordered list', 'ol'] },
  { tool: 'checklist', name: 'tool.check', aliases: ['todo', 'task', 'checkbox'] },
  { tool: 'codeBlock', name: 'tool.code', aliases: ['code block', 'block'] },
];

/** The open menu: where the slash is, where the caret is, the matching tools and the highlighted one. */
export interface SlashState {
  readonly value: string;
  readonly from: number;
  readonly to: number;
  readonly options: readonly SlashTool[];
  readonly active: number;
}

const WORD = /^[\p{L}\p{N}][\p{L}\p{N} -]{0,31}$/u;

function fold(text: string): string {
  return text.toLowerCase().replaceAll('ё', 'е');
}

/** The tools whose key, names or aliases start with the word. */
export function slashOptions(word: string, names: (key: string) => readonly string[]): SlashTool[] {
  const wanted = fold(word);
  return SLASH_TOOLS.filter(({ tool, name, aliases }) => [tool, ...names(name), ...aliases].some((candidate) => fold(candidate).startsWith(wanted))).map((entry) => entry.tool);
}

/**
 * The menu for the field's text and caret, or null when none is open: the text from the slash
 * to the caret must be the slash and a word, and the slash must open the field or follow a
 * blank. A menu stays open while the text before the slash and after the caret is unchanged.
 */
export function slashState(value: string, caret: number, held: SlashState | null, names: (key: string) => readonly string[]): SlashState | null {
  let from: number;
  if (held) {
    if (value.slice(0, held.from) !== held.value.slice(0, held.from) || value.slice(caret) !== held.value.slice(held.to) || caret <= held.from || value[held.from] !== '/') return null;
    from = held.from;
  } else {
    from = value.lastIndexOf('/', caret - 1);
    if (from < 0 || (from > 0 && !/\s/.test(value[from - 1]!))) return null;
  }
  const word = value.slice(from + 1, caret);
  if (word !== '' && !WORD.test(word)) return null;
  const options = word === '' ? SLASH_TOOLS.map((entry) => entry.tool) : slashOptions(word, names);
  // Nothing matches: "No matches" while the word has no space, else the menu goes.
  if (options.length === 0 && word.includes(' ')) return null;
  const active = held && options.length > 0 ? Math.min(held.active, options.length - 1) : 0;
  return { value, from, to: caret, options, active };
}

const LINE_PREFIX: Partial<Record<SlashTool, string>> = { quote: '> ', bullet: '- ', numbered: '1. ', checklist: '- [ ] ' };
const LINE_KIND: Partial<Record<SlashTool, RegExp>> = { quote: /^> /, bullet: /^[ \t]*[-+*] (?!\[[ xX]\] )/, numbered: /^[ \t]*\d{1,9}[.)] /, checklist: /^[ \t]*[-+*] \[[ xX]\] / };

/** The edit that applies a tool of the menu in place of the slash and its word. */
export function slashEdit(state: SlashState, tool: SlashTool, linkText: string): Edit {
  const { value, from, to } = state;
  const text = value.slice(0, from) + value.slice(to);
  // An edit made on the text without the slash word, expressed on the field's text: one range
  // that also takes the slash word away.
  const shift = (edit: Edit): Edit => {
    const start = Math.min(edit.from, from);
    const end = Math.max(edit.to >= from ? edit.to + (to - from) : edit.to, to);
    const result = text.slice(0, edit.from) + edit.insert + text.slice(edit.to);
    return { from: start, to: end, insert: result.slice(start, result.length - (value.length - end)), select: edit.select };
  };
  if (tool === 'codeBlock') {
    const open = from > 0 && text[from - 1] !== '\n' ? '\n' : '';
    const close = from < text.length && text[from] !== '\n' ? '\n' : '';
    const insert = `${open}\`\`\`\n\n\`\`\`${close}`;
    const caret = from + open.length + 4;
    return { from, to, insert, select: [caret, caret] };
  }
  const prefix = LINE_PREFIX[tool];
  if (prefix) {
    const lineStart = text.lastIndexOf('\n', from - 1) + 1;
    const line = text.slice(lineStart, text.indexOf('\n', lineStart) < 0 ? text.length : text.indexOf('\n', lineStart));
    if (LINE_KIND[tool]!.test(line)) return { from, to, insert: '', select: [from, from] };
    const at = tool === 'quote' ? lineStart : lineStart + /^[ \t]*/.exec(line)![0].length;
    const caret = from + prefix.length;
    return shift({ from: at, to: at, insert: prefix, select: [caret, caret] });
  }
  if (tool === 'link') return shift(linkEdit(text, from, from, linkText));
  return shift(inlineEdit(text, tool as InlineTool, from, from));
}
