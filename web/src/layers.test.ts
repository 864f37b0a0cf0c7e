// The web client's layers import one way only, type-only imports included: each layer may use
// itself and the layers listed before it, never one listed after it. A test may also use the
// testing helpers of any layer. Within a layer no file reaches itself again through its imports:
// no import circle anywhere, type-only imports included.
import { existsSync, readdirSync, readFileSync, statSync } from 'node:fs';
import { dirname, join, relative, resolve } from 'node:path';
import ts from 'typescript';
import { expect, test } from 'vitest';

/** Lowest first; a file belongs to the layer of the longest folder or file its path begins with. */
const LAYERS: readonly (readonly string[])[] = [
  // the ground: the host's road, the error type and test points; the desktop bridge; the texts
  ['desktop/', 'shell/host/', 'shell/i18n/messages/'],
  // the device cache
  ['store/'],
  // a project's files, documents, links, cards and the `Work` model
  ['workspace/'],
  // the cloud client: the REST client and the sync engine, which reach a project only through
  // the `Work` ports
  ['cloud/'],
  // the program around projects: session, start screen, settings, updates, the controls and
  // texts of every screen; the agents' bridge; the cloud's account, guest and sharing views,
  // which the start screen and settings show, and the dialogs that link a folder to the cloud
  ['shell/', 'agents/', 'cloud/account/', 'cloud/guest/', 'cloud/share/', 'cloud/link/'],
  // what every view uses: the window's context, registry, menus, shortcuts; the page indexer
  ['views/room/', 'views/indexer.ts'],
  // the views of a project
  ['views/', 'styles/'],
  // the window: RoomWindow, StartView, the phone's tools, the project window module
  ['views/window/'],
  // the entry: main, root, the testing program's hooks
  [''],
];

const TESTING = ['workspace/testing/', 'shell/testing/', 'cloud/testing/'];

const src = join(__dirname);

function layerOf(path: string): number {
  let best = -1;
  let length = -1;
  LAYERS.forEach((prefixes, layer) => {
    for (const prefix of prefixes) {
      if (path.startsWith(prefix) && prefix.length > length) {
        best = layer;
        length = prefix.length;
      }
    }
  });
  return best;
}

function sources(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) return sources(path);
    return /\.tsx?$/.test(entry.name) ? [path] : [];
  });
}

function resolveModule(from: string, specifier: string): string | null {
  const base = resolve(dirname(from), specifier);
  const candidates = [base, `${base}.ts`, `${base}.tsx`, join(base, 'index.ts'), join(base, 'index.tsx')];
  return candidates.find((path) => /\.tsx?$/.test(path) && existsSync(path) && statSync(path).isFile()) ?? null;
}

/** Every relative module a file names: imports, exports, `import()` and `import('…')` types, mocks. */
function specifiers(file: string): string[] {
  const source = ts.createSourceFile(file, readFileSync(file, 'utf8'), ts.ScriptTarget.Latest, true, file.endsWith('x') ? ts.ScriptKind.TSX : ts.ScriptKind.TS);
  const found: string[] = [];
  const take = (node: ts.Node | undefined) => {
    if (node && ts.isStringLiteralLike(node) && node.text.startsWith('.')) found.push(node.text);
  };
  const visit = (node: ts.Node) => {
    if ((ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) && node.moduleSpecifier) take(node.moduleSpecifier);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) take(node.argument.literal);
    else if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const mock = ts.isPropertyAccessExpression(callee) && ts.isIdentifier(callee.expression) && callee.expression.text === 'vi';
      if (callee.kind === ts.SyntaxKind.ImportKeyword || mock) take(node.arguments[0]);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  return found;
}

/** Every file with the files of this tree it imports. */
function importGraph(): Map<string, string[]> {
  const graph = new Map<string, string[]>();
  for (const file of sources(src)) {
    const targets = specifiers(file)
      .map((specifier) => resolveModule(file, specifier))
      .filter((target): target is string => target !== null && target.startsWith(src))
      .map((target) => relative(src, target));
    graph.set(relative(src, file), [...new Set(targets)]);
  }
  return graph;
}

const graph = importGraph();

test('every import goes down the layers or stays in its own', () => {
  const against: string[] = [];
  for (const [from, targets] of graph) {
    const test = /\.test\.tsx?$/.test(from);
    for (const to of targets) {
      if (test && TESTING.some((folder) => to.startsWith(folder))) continue;
      if (layerOf(to) > layerOf(from)) against.push(`${from} -> ${to}`);
    }
  }
  expect(against).toEqual([]);
});

/** The groups of files that import each other round a circle (strongly connected components). */
function circles(edges: ReadonlyMap<string, readonly string[]>): string[][] {
  const index = new Map<string, number>();
  const low = new Map<string, number>();
  const stack: string[] = [];
  const onStack = new Set<string>();
  const found: string[][] = [];
  const visit = (file: string) => {
    index.set(file, index.size);
    low.set(file, index.get(file)!);
    stack.push(file);
    onStack.add(file);
    for (const next of edges.get(file) ?? []) {
      if (!index.has(next)) {
        visit(next);
        low.set(file, Math.min(low.get(file)!, low.get(next)!));
      } else if (onStack.has(next)) {
        low.set(file, Math.min(low.get(file)!, index.get(next)!));
      }
    }
    if (low.get(file) !== index.get(file)) return;
    const group: string[] = [];
    let member: string;
    do {
      member = stack.pop()!;
      onStack.delete(member);
      group.push(member);
    } while (member !== file);
    if (group.length > 1 || edges.get(file)?.includes(file)) found.push(group.sort());
  }
  for (const file of edges.keys()) if (!index.has(file)) visit(file);
  return found;
}

test('no file imports itself round a circle', () => {
  expect(circles(graph)).toEqual([]);
});

test('a circle is found, however long and whatever else it reaches', () => {
  const edges = new Map([
    ['a.ts', ['b.ts', 'x.ts']],
    ['b.ts', ['c.ts']],
    ['c.ts', ['a.ts']],
    ['x.ts', ['y.ts']],
    ['y.ts', []],
    ['self.ts', ['self.ts']],
  ]);
  expect(circles(edges)).toEqual([['a.ts', 'b.ts', 'c.ts'], ['self.ts']]);
});

test('every file has a layer', () => {
  expect(sources(src).map((file) => relative(src, file)).filter((path) => layerOf(path) < 0)).toEqual([]);
});
