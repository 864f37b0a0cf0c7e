import { describe, expect, test } from 'vitest';
import { QuillfenError } from '../../shell/host/errors';
import { escapeHeading, FRONT_MATTER_LIMIT, identityInsert, newRecordText, parseSectionRecord, replaceFrontMatter, withoutIdentity, writeSectionRecord, type RecordContent } from './format';

const S = 'quillfen.finances/transactions';
const C = 'collection.8b1f7f1e-7a43-4a8e-9f0e-4a1a2f7f9c11/records';
const ID = '2f0c2c5e-3f5b-4c1e-9a7d-1d2b3c4d5e6f';
const ID2 = '9a0c2c5e-3f5b-4c1e-9a7d-1d2b3c4d5e6f';

const page = (yaml: string, rest = '# Lunch\n', eol = '\n') => `---${eol}${yaml.replace(/\n/g, eol)}---${eol}${rest}`;

describe('reading a record', () => {
  test.each([
    ['plain', page(`quillfen-section: ${S}\ntitle: Lunch\namount: 12.5\n`), true],
    ['BOM', `\ufeff${page(`quillfen-section: ${S}\ntitle: Lunch\n`)}`, true],
    ['CRLF', page(`quillfen-section: ${S}\ntitle: Lunch\n`, '# Lunch\r\n', '\r\n'), true],
    ['CR', page(`quillfen-section: ${S}\ntitle: Lunch\n`, '', '\r'), true],
    ['another section', page(`quillfen-section: other/x\ntitle: Lunch\n`), false],
    ['no section key', page('title: Lunch\n'), false],
    ['blank title', page(`quillfen-section: ${S}\ntitle: "  "\n`), false],
    ['title with a bidi override', page(`quillfen-section: ${S}\ntitle: "a\\u202Eb"\n`), false],
    ['title of 241 characters', page(`quillfen-section: ${S}\ntitle: ${'x'.repeat(241)}\n`), false],
    ['archived as text', page(`quillfen-section: ${S}\ntitle: Lunch\narchived: "yes"\n`), false],
    ['duplicate key', page(`quillfen-section: ${S}\ntitle: Lunch\ntitle: Again\n`), false],
    ['unknown tag', page(`quillfen-section: ${S}\ntitle: Lunch\namount: !money 12\n`), false],
    ['top level a list', page(`- quillfen-section\n`), false],
    ['never closed', `---\nquillfen-section: ${S}\ntitle: Lunch\n`, false],
    ['closing line with more', page(`quillfen-section: ${S}\ntitle: Lunch\n`).replace(/\n---\n/, '\n----\n'), false],
  ])('%s', (_, text, ok) => {
    expect(parseSectionRecord(text, S) !== null).toBe(ok);
  });

  test('an alias bomb is refused', () => {
    const rows = ['a: &a [x, x, x, x, x, x, x, x, x, x]'];
    for (const [k, name] of ['b', 'c', 'd', 'e', 'f'].entries()) rows.push(`${name}: &${name} [${Array(10).fill(`*${'abcde'[k]}`).join(', ')}]`);
    expect(parseSectionRecord(page(`quillfen-section: ${S}\ntitle: Lunch\n${rows.join('\n')}\n`), S)).toBeNull();
    // A few aliases under the limit, and an asterisk that is only text, still read.
    expect(parseSectionRecord(page(`quillfen-section: ${S}\ntitle: Lunch\nnote: &n hi\nother: *n\n`), S)?.values.get('note')).toBe('hi');
    expect(parseSectionRecord(page(`quillfen-section: ${S}\ntitle: "Lunch *2*"\n`), S)?.title).toBe('Lunch *2*');
  });

  test('the closing line must end within the first 32,768 characters', () => {
    const head = `---\nquillfen-section: ${S}\ntitle: Lunch\npad: "`;
    const fill = (closeEnd: number) => `${head}${'x'.repeat(closeEnd - head.length - '"\n---'.length)}"\n---`;
    // The closing line's end at the limit, its line end after it: the line might go on.
    expect(fill(FRONT_MATTER_LIMIT).length).toBe(FRONT_MATTER_LIMIT);
    expect(parseSectionRecord(`${fill(FRONT_MATTER_LIMIT)}\nbody`, S)).toBeNull();
    expect(parseSectionRecord(fill(FRONT_MATTER_LIMIT), S)).not.toBeNull();
    expect(parseSectionRecord(`${fill(FRONT_MATTER_LIMIT - 1)}\nbody`, S)).not.toBeNull();
    expect(parseSectionRecord(`${fill(FRONT_MATTER_LIMIT + 1)}\n`, S)).toBeNull();
  });

  test('values: only lower-case keys with scalars; YAML 1.2 core keeps dates and yes as text', () => {
    const record = parseSectionRecord(page(`quillfen-section: ${S}\ntitle: Lunch\nTitle: Upper\ndate: 2024-05-01\nok: yes\nflag: true\nn: 0x1F\nlist: [1, 2]\nnested: {a: 1}\nnan: .nan\n`), S)!;
    expect(record.title).toBe('Lunch');
    expect(record.archived).toBe(false);
    expect([...record.values]).toEqual([
      ['date', '2024-05-01'],
      ['ok', 'yes'],
      ['flag', true],
      ['n', 31],
    ]);
  });

  test('identity and relations only for collections; a list of 33 or a repeat in another case is dropped', () => {
    const ids = (n: number) => Array.from({ length: n }, (_, k) => `"${ID.slice(0, -2)}${String(k).padStart(2, '0')}"`).join(', ');
    const yaml = `quillfen-section: ${C}\ntitle: Book\nquillfen-record-id: "${ID}"\nquillfen-relations: {author: ["${ID2}"], many: [${ids(33)}], twice: ["${ID2}", "${ID2.toUpperCase()}"], constructor: ["${ID2}"]}\n`;
    const record = parseSectionRecord(page(yaml), C)!;
    expect(record.identity).toBe(ID);
    expect([...record.relations]).toEqual([['author', [ID2]]]);
    expect(record.values.has('quillfen-record-id')).toBe(false);
    const plugin = parseSectionRecord(page(yaml.replace(C, S)), S)!;
    expect(plugin.identity).toBeNull();
    expect(plugin.relations.size).toBe(0);
  });
});

describe('writing a record', () => {
  const content = (record: ReturnType<typeof parseSectionRecord>, change: Partial<RecordContent>): RecordContent => ({
    title: record!.title,
    archived: record!.archived,
    values: record!.values,
    relations: record!.relations,
    ...change,
  });

  function edit(text: string, change: Partial<RecordContent>, fields = ['amount', 'note'], section = S): string {
    const record = parseSectionRecord(text, section)!;
    const yaml = writeSectionRecord(section, record, content(record, change), fields);
    return replaceFrontMatter(text, record, yaml).text;
  }

  test('unknown keys and comments stay; only the changed value changes', () => {
    const text = page(`# kept comment\nquillfen-section: ${S}\ntitle: Lunch # inline\nmine: [a, b]\namount: 12\nnote: old\n`, 'Body stays\n');
    expect(edit(text, { values: new Map<string, string | number>([['amount', 13]]) })).toBe(
      page(`# kept comment\nquillfen-section: ${S}\ntitle: Lunch # inline\nmine: [a, b]\namount: 13\n`, 'Body stays\n'),
    );
  });

  test('CRLF: the YAML takes the record\'s line end and every byte outside it stays', () => {
    const rest = 'Body\r\nmixed\nend\r';
    const text = `\ufeff${page(`quillfen-section: ${S}\ntitle: Lunch\n`, rest, '\r\n')}`;
    const out = edit(text, { title: 'Dinner', archived: true, values: new Map([['note', 'x: y']]) });
    expect(out).toBe(`\ufeff---\r\nquillfen-section: ${S}\r\ntitle: Dinner\r\narchived: true\r\nnote: "x: y"\r\n---\r\n${rest}`);
  });

  test('texts that would read as other types are quoted', () => {
    const out = edit(page(`quillfen-section: ${S}\ntitle: Lunch\n`), { title: '123', values: new Map<string, string | number>([['note', 'yes'], ['amount', 5]]) });
    const record = parseSectionRecord(out, S)!;
    expect(record.title).toBe('123');
    expect(record.values.get('note')).toBe('yes');
    expect(record.values.get('amount')).toBe(5);
  });

  test('relations are written into the collection record and removed when empty', () => {
    const text = page(`quillfen-section: ${C}\ntitle: Book\n`);
    const linked = edit(text, { relations: new Map([['author', [ID2]]]) }, [], C);
    expect(linked).toContain(`quillfen-relations: { author: [ ${ID2} ] }`.replace(/\{ | \}|\[ | \]/g, (m) => m.trim()));
    expect(parseSectionRecord(linked, C)!.relations.get('author')).toEqual([ID2]);
    expect(edit(linked, { relations: new Map() }, [], C)).toBe(text);
  });

  test('a new record page: keys in order, JSON values, escaped heading', () => {
    const text = newRecordText(C, 'A *b* [c]', new Map<string, string | number | boolean>([['n', 9.5], ['t', '2024-05-01']]), 'Body', ID, new Map([['author', [ID2]]]));
    expect(text).toBe(
      `---\nquillfen-section: "${C}"\ntitle: "A *b* [c]"\narchived: false\nquillfen-record-id: "${ID}"\nquillfen-relations: {"author":["${ID2}"]}\nn: 9.5\nt: "2024-05-01"\n---\n# A \\*b\\* \\[c\\]\n\nBody`,
    );
    expect(parseSectionRecord(text, C)!.values.get('t')).toBe('2024-05-01');
    expect(escapeHeading('\\`*_{}[]()<>#!|')).toBe('\\\\\\`\\*\\_\\{\\}\\[\\]\\(\\)\\<\\>\\#\\!\\|');
  });

  test.each([['', 'invalid_name'], ['x'.repeat(241), 'invalid_name'], ['a\u0000', 'invalid_name']])('a new record titled %j fails with %s', (title, code) => {
    expect(() => newRecordText(S, title, new Map(), '')).toThrow(new QuillfenError(code));
  });

  test('a new record whose front matter would pass the limit is too large', () => {
    const values = new Map(Array.from({ length: 70 }, (_, k) => [`k${k}`, 'x'.repeat(500)] as const));
    expect(() => newRecordText(S, 'Big', values, '')).toThrow(new QuillfenError('too_large'));
  });

  test('the identity line takes the record\'s line end and goes right after the opening line', () => {
    const text = page(`quillfen-section: ${C}\ntitle: Book\n`, '', '\r\n');
    const record = parseSectionRecord(text, C)!;
    const span = identityInsert(record, ID);
    const out = text.slice(0, span.from) + span.insert + text.slice(span.to);
    expect(out.startsWith(`---\r\nquillfen-record-id: "${ID}"\r\nquillfen-section`)).toBe(true);
    expect(parseSectionRecord(out, C)!.identity).toBe(ID);
    expect(withoutIdentity(out)).toBe(text);
    expect(() => identityInsert(parseSectionRecord(out, C)!, ID2)).toThrow(new QuillfenError('invalid_field'));
  });
});
