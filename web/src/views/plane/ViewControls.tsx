// The zoom buttons of a pan-and-zoom surface: out, the scale (click for actual size), in, fit.
import { Maximize, Minus, Plus } from 'lucide-react';
import { useT } from '../../shell/appearance/provider';
import { IconButton } from '../../shell/ui/controls';
import { scaleText } from './pose';
import './plane.css';

/** The part of a plane the controls drive; `viewPlane`'s result is one. */
export interface PlaneControl {
  readonly view: { readonly scale: number };
  zoom(factor: number): void;
  set(pose?: { x: number; y: number; scale: number }): void;
}

export function ViewControls({ plane }: { plane: PlaneControl }) {
  const t = useT();
  const { view } = plane;
  return (
    <div className="view-controls" role="group" aria-label={t('zoom')} data-no-zoom>
      <IconButton size="sm" icon={Minus} label={t('zoomOut')} onClick={() => plane.zoom(0.8)} />
      <button type="button" className="view-scale" title={t('actualSize')} aria-label={`${t('actualSize')}: ${scaleText(view.scale)}`} onClick={() => plane.zoom(1 / view.scale)}>
        {scaleText(view.scale)}
      </button>
      <IconButton size="sm" icon={Plus} label={t('zoomIn')} onClick={() => plane.zoom(1.25)} />
      <IconButton size="sm" icon={Maximize} label={t('fitView')} onClick={() => plane.set()} />
    </div>
  );
}
