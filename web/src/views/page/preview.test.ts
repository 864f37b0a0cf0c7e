import { describe, expect, it } from 'vitest';
import { mediaPreview } from './preview';

const files = new Set(['notes/pics/cat.png', 'notes/LICENSE', 'pics/a #1 100%.png']);
const known = (path: string) => files.has(path);
const show = (kind: string, raw: string, page = 'notes/plan.md') => mediaPreview(kind, raw, page, known);

describe('what a media row previews', () => {
  it.each([
    ['a Markdown image, from the page folder', '![Cat](<pics/cat.png>)', { show: 'image', path: 'notes/pics/cat.png', label: 'Cat' }],
    ['without brackets, one folder up', '![](../pics/cat.png)', { show: 'image', path: 'pics/cat.png', label: '' }],
    ['escapes decoded, a fragment dropped', '![a](<../pics/a %231 100%25.png#x>)', { show: 'image', path: 'pics/a #1 100%.png', label: 'a' }],
    ['an embed keeps % and takes its width', '![[pics/a 100%.png|200]]', { show: 'image', path: 'notes/pics/a 100%.png', label: '', width: 200 }],
    ['an embed width is kept within 32-4096', '![[cat.png|9]]', { show: 'image', path: 'notes/cat.png', label: '', width: 32 }],
    ['an embed width above the limit', '![[cat.png|99999]]', { show: 'image', path: 'notes/cat.png', label: '', width: 4096 }],
  ])('%s', (_, raw, expected) => expect(show('image', raw)).toEqual(expected));

  it.each([
    ['a PDF: its label, the file tab', 'attachment', '[Report](<report.pdf>)', { label: 'Report', page: false, open: { file: 'notes/report.pdf' } }],
    ['no label: the file name', 'attachment', '[](<docs/report.pdf>)', { label: 'report.pdf', page: false, open: { file: 'notes/docs/report.pdf' } }],
    ['an embed of a non-image: a file', 'image', '![[song.mp3]]', { label: 'song.mp3', page: false, open: { file: 'notes/song.mp3' } }],
    ['an image link to a page: a page link', 'image', '![x](<Ideas.md>)', { label: 'x', page: true, open: { link: 'Ideas.md' } }],
    ['a page target: a page icon, opened as a link', 'attachment', '[](<Ideas.md>)', { label: 'Ideas.md', page: true, open: { link: 'Ideas.md' } }],
    ['an unresolved page target: its name without extension', 'attachment', '[](<../../Ideas.md>)', { label: 'Ideas', page: true, open: { link: '../../Ideas.md' } }],
    ['a name without a dot is a page', 'attachment', '[](<Ideas>)', { label: 'Ideas', page: true, open: { link: 'Ideas' } }],
    ['unless it is a known file', 'attachment', '[](<LICENSE>)', { label: 'LICENSE', page: false, open: { file: 'notes/LICENSE' } }],
    ['a hidden folder does not resolve: a link', 'attachment', '[k](<.git/config.pdf>)', { label: 'k', page: false, open: { link: '.git/config.pdf' } }],
  ])('%s', (_, kind, raw, expected) => expect(show(kind, raw)).toEqual({ show: 'file', ...expected }));

  it('a row whose link cannot be read shows its text', () => {
    expect(show('image', '![broken')).toEqual({ show: 'text', text: '![broken' });
  });
});
