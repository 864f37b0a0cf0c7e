// "Graph settings": filters, colour groups, display, controls and forces of one graph.
import { Plus, RotateCcw, RotateCw, X } from 'lucide-react';
import { IconButton } from '../../shell/ui/controls';
import { Popover } from '../../shell/ui/popover';
import { PROJECT_GRAPH, type Clusters, type Direction } from '../../workspace/links/network';
import type { GraphText } from './messages';
import { cycleRuleColor, graphSettings, MAX_QUERY, MAX_RULES, nextRuleColor, PERCENTS, SLIDER_STEP, type Coloring, type GraphState, type GraphStyle, type PercentKey } from './settings';

export interface SettingsProps {
  anchor: HTMLElement;
  t: GraphText;
  tab: string;
  state: GraphState;
  clusters?: Clusters;
  invalidRules?: ReadonlySet<number>;
  names(page: string): string;
  reduced: boolean;
  narrow: boolean;
  help: string;
  onRotate(turn: number): void;
  /** `resetCamera` when the change alters which nodes exist (tags, attachments). */
  onChange(patch: Partial<GraphState>, resetCamera?: boolean): void;
  onClose(): void;
}

const RULE_VAR: Record<number, string> = { 1: '--graph-sky', 10: '--graph-violet', 8: '--graph-mint', 9: '--graph-gold', 11: '--graph-rose', 12: '--graph-apricot', 2: '--graph-indigo' };

export function GraphSettingsPopover({ anchor, t, tab, state, clusters, invalidRules, names, reduced, narrow, help, onRotate, onChange, onClose }: SettingsProps) {
  const style = state.style;
  const setStyle = (patch: Partial<GraphStyle>, resetCamera = false) => onChange({ style: { ...style, ...patch } }, resetCamera);
  const slider = (key: PercentKey, label: string, hint?: string) => {
    const [, min, max] = PERCENTS[key];
    return (
      <label className="graph-slider">
        <span>{label}</span>
        <input type="range" min={min} max={max} step={SLIDER_STEP} value={style[key]} onChange={(e) => setStyle({ [key]: Number(e.currentTarget.value) } as Partial<GraphStyle>)} />
        <output>{t('percent', style[key])}</output>
        {hint && <small>{hint}</small>}
      </label>
    );
  };
  const toggle = (checked: boolean, label: string, change: (on: boolean) => void, disabled = false) => (
    <label className="graph-toggle">
      <input type="checkbox" role="switch" checked={checked} disabled={disabled} onChange={(e) => change(e.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
  const rules = style.rules;
  const setRule = (k: number, patch: Partial<{ query: string; color: number }>) => setStyle({ rules: rules.map((rule, i) => (i === k ? { ...rule, ...patch } : rule)) });

  return (
    <Popover anchor={anchor} onClose={onClose} align="right" label={t('settings')} className="graph-settings">
      <header className="graph-settings-head">
        <h2>{t('settings')}</h2>
        <button type="button" className="btn btn-quiet size-sm" onClick={() => onChange({ style: graphSettings() }, style.tags || style.attachments)}>
          {t('resetDefaults')}
        </button>
        <button type="button" className="btn btn-primary size-sm" onClick={onClose}>
          {t('done')}
        </button>
      </header>
      <div className="graph-settings-body" data-no-zoom>
        <section>
          <h3>{t('filters')}</h3>
          {tab === PROJECT_GRAPH ? (
            <label className="graph-select">
              <span>{t('pageGroups')}</span>
              <select value={state.group} onChange={(e) => onChange({ group: e.currentTarget.value })}>
                <option value="all">{t('all')}</option>
                <option value="connected">{t('linked')}</option>
                <option value="isolated">{t('unlinked')}</option>
                {(clusters?.groups.length ?? 0) > 1 &&
                  clusters!.groups.map((group) => (
                    <option key={group.root} value={group.root}>
                      {t('groupCount', names(group.root), group.ids.length)}
                    </option>
                  ))}
              </select>
            </label>
          ) : (
            <>
              <label className="graph-select">
                <span>{t('direction')}</span>
                <select value={state.direction} onChange={(e) => onChange({ direction: e.currentTarget.value as Direction })}>
                  <option value="both">{t('both')}</option>
                  <option value="out">{t('outgoing')}</option>
                  <option value="in">{t('incoming')}</option>
                </select>
              </label>
              <label className="graph-slider">
                <span>{t('depth')}</span>
                <input type="range" min={1} max={8} step={1} value={state.depth} onChange={(e) => onChange({ depth: Number(e.currentTarget.value) })} />
                <output>{state.depth}</output>
              </label>
            </>
          )}
          {toggle(style.tags, t('tags'), (on) => setStyle({ tags: on }, true))}
          {toggle(style.attachments, t('attachments'), (on) => setStyle({ attachments: on }, true))}
        </section>
        <section>
          <h3>{t('groups')}</h3>
          <label className="graph-select">
            <span>{t('nodeColors')}</span>
            <select value={style.color} onChange={(e) => setStyle({ color: e.currentTarget.value as Coloring })}>
              <option value="links">{t('byLinks')}</option>
              <option value="folders">{t('byFolder')}</option>
              <option value="neutral">{t('singleColor')}</option>
            </select>
          </label>
          <ol className="graph-rules">
            {rules.map((rule, k) => (
              <li key={k}>
                <button
                  type="button"
                  className="graph-swatch"
                  style={{ background: `var(${RULE_VAR[rule.color]})` }}
                  aria-label={t('ruleSwatch', k + 1, t(`color.${rule.color}`))}
                  title={t('ruleSwatch', k + 1, t(`color.${rule.color}`))}
                  onClick={() => setRule(k, { color: cycleRuleColor(rule.color) })}
                />
                <input
                  type="text"
                  value={rule.query}
                  maxLength={MAX_QUERY}
                  placeholder={t('rulePlaceholder')}
                  aria-label={t('ruleQuery', k + 1)}
                  aria-invalid={invalidRules?.has(k) || undefined}
                  onChange={(e) => setRule(k, { query: e.currentTarget.value })}
                />
                <IconButton size="sm" icon={X} label={t('ruleRemove', k + 1)} onClick={() => setStyle({ rules: rules.filter((_, i) => i !== k) })} />
                {invalidRules?.has(k) && <small className="form-error">{t('invalid')}</small>}
              </li>
            ))}
          </ol>
          {rules.length < MAX_RULES && (
            <button type="button" className="btn btn-quiet size-sm" onClick={() => setStyle({ rules: [...rules, { query: '', color: nextRuleColor(rules.length) }] })}>
              <Plus aria-hidden />
              {t('ruleAdd')}
            </button>
          )}
          {rules.length > 1 && <p className="graph-note">{t('ruleOrder')}</p>}
        </section>
        <section>
          <h3>{t('display')}</h3>
          {toggle(style.arrows, t('arrows'), (on) => setStyle({ arrows: on }))}
          {slider('radius', t('nodeSize'))}
          {slider('line', t('lineThickness'))}
          {slider('labels', t('labelDensity'), style.labels === 0 ? t('labelsNone') : undefined)}
        </section>
        <section>
          <h3>{t('controls')}</h3>
          {toggle(style.pan, t('dragToPan'), (on) => setStyle({ pan: on }))}
          {toggle(style.motion && !reduced, t('animate'), (on) => setStyle({ motion: on }), reduced)}
          {reduced && <p className="graph-note">{t('reducedMotion')}</p>}
          {slider('speed', t('rotationSpeed'))}
          {narrow && (
            <div className="graph-rotate">
              <IconButton size="sm" icon={RotateCcw} label={t('rotateLeft')} onClick={() => onRotate(-1)} />
              <IconButton size="sm" icon={RotateCw} label={t('rotateRight')} onClick={() => onRotate(1)} />
            </div>
          )}
          <p className="graph-note">{help}</p>
        </section>
        <section>
          <h3>{t('forces')}</h3>
          {slider('gravity', t('centerForce'))}
          {slider('repulsion', t('repulsion'))}
          {slider('attraction', t('linkForce'))}
          {slider('distance', t('linkDistance'))}
        </section>
      </div>
    </Popover>
  );
}
