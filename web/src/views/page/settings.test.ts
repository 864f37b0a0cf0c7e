import { describe, expect, it } from 'vitest';
import { CANVAS_DEFAULT_KEY, HEADING_NAME_KEY } from '../../workspace/files/sidefiles';
import { draftOf, settingsPatch, type SettingsDraft } from './settings';

const layout = { font: 'serif' as const, icon: '🐱', cover: 'a.png', coverY: 30, toc: false, props: { Status: 'draft', [HEADING_NAME_KEY]: 'Plan' } };
const draft = (patch: Partial<SettingsDraft>): SettingsDraft => ({ ...draftOf(layout), ...patch });
const code = (fn: () => unknown) => {
  try {
    fn();
    return 'ok';
  } catch (error) {
    return (error as { code?: string }).code;
  }
};

describe('page settings patch', () => {
  it('an unchanged draft writes only font and size', () => {
    expect(settingsPatch(layout, draftOf(layout), false)).toEqual({ font: 'serif', textSize: undefined });
  });

  it.each<[string, Partial<SettingsDraft>, object]>([
    ['default font removes it', { font: '' }, { font: undefined }],
    ['icon trimmed, empty removes', { icon: '  ' }, { icon: undefined }],
    ['a new cover resets its focus', { cover: 'b.png' }, { cover: 'b.png', coverY: undefined }],
    ['removing the cover', { cover: '' }, { cover: undefined, coverY: undefined }],
    ['contents on', { toc: true }, { toc: true }],
    ['full width off removes it', { full: false }, {}],
    ['fields trimmed, heading name carried over', { props: [[' Owner ', 'me']] }, { props: { [HEADING_NAME_KEY]: 'Plan', Owner: 'me' } }],
  ])('%s', (_name, change, expected) => expect(settingsPatch(layout, draft(change), false)).toMatchObject(expected));

  it('contents turned off from on writes false, which hides the outline too', () => {
    const shown = { toc: true };
    expect(settingsPatch(shown, { ...draftOf(shown), toc: false }, false).toc).toBe(false);
  });

  it('removing every field keeps the program’s own key', () => {
    expect(settingsPatch(layout, draft({ props: [] }), false).props).toEqual({ [HEADING_NAME_KEY]: 'Plan' });
    expect(Object.hasOwn(settingsPatch({ props: { a: '1' } }, draft({ props: [] }), false), 'props')).toBe(true);
    expect(settingsPatch({ props: { a: '1' } }, draft({ props: [] }), false).props).toBeUndefined();
  });

  it.each<[string, SettingsDraft['props'], boolean]>([
    ['duplicate names', [['a', '1'], [' a', '2']], false],
    ['an empty name', [['  ', '1']], false],
    ['__proto__', [['__proto__', '1']], false],
    ['the heading-name key', [[HEADING_NAME_KEY, 'x']], false],
    ['the canvas key with 1', [[CANVAS_DEFAULT_KEY, '1']], false],
    ['the canvas key on a canvas page', [[CANVAS_DEFAULT_KEY, '0']], true],
    ['a name over 100', [['n'.repeat(101), '']], false],
    ['a value over 1000', [['n', 'v'.repeat(1001)]], false],
  ])('refuses %s', (_name, props, canvas) => expect(code(() => settingsPatch(layout, draft({ props }), canvas))).toBe('invalid_field'));

  it('refuses an icon over 20 characters', () => expect(code(() => settingsPatch(layout, draft({ icon: 'x'.repeat(21) }), false))).toBe('invalid_field'));
});
