import { describe, expect, test } from 'vitest';
import { previewText } from './references';

describe('the preview of a page card', () => {
  test.each<[string, string, string]>([
    ['drops the title line and heading lines', '# Plan\n\nWhy.\n\n## Goals\nShip.', 'Why.\nShip.'],
    ['keeps a title that is not the first line', 'Intro\n# Later', 'Intro'],
    ['removes embeds and lines of tags only', 'a ![[pic.png]] b\n#todo #later\n![](<x.png>)c', 'a  b\nc'],
    ['shows wiki links by alias or name and links by text', '[[Deep/Page#Part|alias]] [[Deep/Page#Part]] [text](<x.md>)', 'alias Page text'],
    ['ignores a byte order mark and CR LF', '\ufeff# T\r\nbody\r\n', 'body'],
  ])('%s', (_name, text, expected) => expect(previewText(text)).toBe(expected));

  test('stops at 720 characters', () => expect(previewText('x'.repeat(2000))).toHaveLength(720));
});
