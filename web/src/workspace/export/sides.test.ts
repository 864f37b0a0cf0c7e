// Whether a side file is the one its page's text gives, told from the bytes alone: only the file
// the page would write now, byte for byte, passes.

import { describe, expect, test } from 'vitest';
import { PageDoc } from '../document/pagedoc';
import { formatJsonFile } from '../files/sidefiles';
import { sideFileIsText } from './sides';

const id = '2e175896-ea9f-4b6c-bf5f-8328610c0ab8';
const other = '9372ba03-cb2e-48b1-a18f-80934d414c02';
const path = 'notes/Plan.md';
const text = '# Plan\n\nthe first step\n\n- [ ] one\n- two\n';
const encode = (value: string) => new TextEncoder().encode(value);
/** The side file the text gives, as the window writes it. */
const sideOf = (page: string) => formatJsonFile(PageDoc.sideFileOf(page, { version: 1, id, path, anchors: [], layout: {} }, id, path));
const side = sideOf(text);
const marked = `\uFEFF${text}`;

describe('sideFileIsText', () => {
  test.each<[string, Uint8Array, string, string, string, boolean]>([
    ['the side file the text gives', encode(text), side, id, path, true],
    ['a text with a leading mark and its own side file', encode(marked), sideOf(marked), id, path, true],
    ['a block of the text changed since', encode(text.replace('first', 'second')), side, id, path, false],
    ['the same content written otherwise', encode(text), JSON.stringify(JSON.parse(side)), id, path, false],
    ['a side file naming another page', encode(text), side.replace(id, other), id, path, false],
    ['the page at another path', encode(text), side, id, 'notes/Other.md', false],
    ['a side file that is not JSON', encode(text), side.slice(0, -3), id, path, false],
    ['a page that is not UTF-8', Uint8Array.of(0x23, 0x20, 0xff, 0x0a), side, id, path, false],
  ])('%s', (_, page, onDisk, pageId, pagePath, same) => {
    expect(sideFileIsText({ page, side: encode(onDisk), id: pageId, path: pagePath })).toBe(same);
  });
});
