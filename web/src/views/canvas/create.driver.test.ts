// Canvas pages against the real folder store: what creating one leaves on disk, how a fresh
// workspace reads it back, and an outside edit of one card.

import { afterEach, describe, expect, test, vi } from 'vitest';
import { PageDoc } from '../../workspace/document/pagedoc';
import { metadataPath } from '../../workspace/files/sidefiles';
import { findDriver, until } from '../../workspace/testing/driver';
import { codeOf, TestProject } from '../../workspace/testing/project';
import { assertCanvasUnchanged, createCanvasPage, readProjectCanvas } from './create';
import { canvasText, parseCanvas, type Canvas } from './model';
import { canvasToJson, readCanvasPage } from './page';

const binary = findDriver();
if (!binary) console.warn('create.driver.test: no quillfen_local_driver in build/*/native; skipping');

const canvas: Canvas = {
  nodes: [
    { id: 'g1', type: 'group', label: 'Plans', x: -40, y: -40, width: 900, height: 500, color: '5' },
    { id: 't1', type: 'text', text: 'First idea\r\nwith two lines', x: 0, y: 0, width: 250, height: 120 },
    { id: 'f1', type: 'file', file: 'Notes/Plan.md', subpath: '#Goals', x: 300, y: 0, width: 270, height: 142 },
    { id: 'i1', type: 'file', file: 'pic.png', x: 0, y: 200, width: 200, height: 150 },
    { id: 'l1', type: 'link', url: 'https://example.org/(x)', x: 300, y: 200, width: 250, height: 100 },
  ],
  edges: [
    { id: 'e1', fromNode: 't1', toNode: 'f1', label: 'see' },
    { id: 'e2', fromNode: 'f1', toNode: 'l1', fromEnd: 'arrow', toEnd: 'none' },
  ],
};

describe.skipIf(!binary)('canvas pages on the real folder store', () => {
  let project: TestProject;
  afterEach(async () => {
    await project?.end();
  });

  test('a created canvas is written once and read back the same by a fresh workspace', async () => {
    project = new TestProject(binary!, { 'Notes/Plan.md': '# Plan\n\n## Goals\n', 'pic.png': 'png' });
    const work = await project.open();
    const id = await createCanvasPage(work, 'Maps/Board', canvas, false);
    expect(work.active).toEqual({ kind: 'page', id });
    await until(() => !work.busy && project.exists('Maps/Board.md'), 8000, 'the save');
    expect(project.read('Maps/Board.md')).toBe(
      '## Plans\n\nFirst idea\r\nwith two lines\n\n[Plan](<../Notes/Plan.md#Goals>)\n\n![pic.png](<../pic.png>)\n\n[example.org](<https://example.org/(x)>)',
    );
    const side = JSON.parse(project.read(metadataPath('pages', id)));
    expect(side.path).toBe('Maps/Board.md');
    expect(side.layout.page).toEqual({ props: { 'quillfen.canvas.default': '1' } });

    const fresh = await project.reopen();
    const doc = await fresh.load(id);
    expect(canvasToJson(readCanvasPage(doc, 'Maps/Board.md'))).toBe(canvasText(canvas));
  });

  test('a large canvas page is saved with the state its size check took', async () => {
    project = new TestProject(binary!, {});
    const work = await project.open();
    const big: Canvas = {
      nodes: Array.from({ length: 40 }, (_, k) => ({ id: `t${k}`, type: 'text', text: `Card ${k}\n\n${'words '.repeat(400)}`, x: k * 300, y: 0, width: 250, height: 120 })),
      edges: [{ id: 'e1', fromNode: 't0', toNode: 't39', label: 'ends' }],
    };
    // A page of over 64K characters is saved with its last whole state: the rehearsal's.
    const states = vi.spyOn(PageDoc.prototype, 'snapshot');
    const id = await createCanvasPage(work, 'Big', big, false);
    await until(() => !work.busy && project.exists('Big.md'), 8000, 'the save');
    const taken = states.mock.calls.length;
    states.mockRestore();
    expect(taken).toBe(1);
    const fresh = await project.reopen();
    expect(canvasToJson(readCanvasPage(await fresh.load(id), 'Big.md'))).toBe(canvasText(big));
  });

  test('an outside edit of one card keeps every id', async () => {
    project = new TestProject(binary!, { 'Notes/Plan.md': '# Plan\n', 'pic.png': 'png' });
    const work = await project.open();
    const id = await createCanvasPage(work, 'Board', canvas, false);
    await until(() => !work.busy && project.exists('Board.md'), 8000, 'the save');
    const keys = readCanvasPage(work.docs.get(id)!, 'Board.md').cards.map((card) => card.key);
    project.write('Board.md', project.read('Board.md').replace('First idea', 'First idea, edited outside'));
    await work.reconcileDisk(true);
    await until(() => work.docs.get(id)!.text.includes('edited outside'), 8000, 'the outside edit');
    const page = readCanvasPage(work.docs.get(id)!, 'Board.md');
    expect(page.cards.map((card) => card.key)).toEqual(keys);
    const back = parseCanvas(canvasToJson(page));
    expect(back.nodes.map((node) => node.id)).toEqual(canvas.nodes.map((node) => node.id));
    expect(back.edges).toEqual(canvas.edges);
  });

  test('references must exist; an import refuses a project file that changed meanwhile', async () => {
    project = new TestProject(binary!, { 'Notes/Plan.md': '# Plan\n', 'pic.png': 'png', 'in.canvas': canvasText(canvas) });
    const work = await project.open();
    const gone: Canvas = { nodes: [{ id: 'x', type: 'file', file: 'Nowhere.md', x: 0, y: 0, width: 10, height: 10 }], edges: [] };
    expect(await codeOf(() => createCanvasPage(work, 'Bad', gone, false))).toBe('invalid_reference');
    expect(await codeOf(() => createCanvasPage(work, '', canvas, false))).toBe('bad_path');
    expect(project.exists('Bad.md')).toBe(false);

    const { text } = await readProjectCanvas(work, 'in.canvas');
    await assertCanvasUnchanged(work, 'in.canvas', text);
    project.write('in.canvas', text.replace('First idea', 'Changed'));
    expect(await codeOf(() => assertCanvasUnchanged(work, 'in.canvas', text))).toBe('view_changed');
  });
});
