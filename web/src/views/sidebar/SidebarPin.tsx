// "Add to section": the custom sections in sidebar order; one that holds the pin already is
// marked and cannot be chosen.

import { Check } from 'lucide-react';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { Dialog } from '../popups/Dialog';
import { normaliseLayout, pinKey, type Pin } from './layout';
import { addPin, pinShown } from './sections';
import { savedViews } from './boards';
import { Name } from '../../shell/ui/name';

export function SidebarPin({ popup, close }: PopupProps<'sidebarPin'>) {
  const c = useRoom();
  const { w, t } = c;
  const pin = popup.pin as Pin;
  const layout = normaliseLayout(w.nav.sidebarLayout);
  if (!pin || !pinShown(c, pin)) {
    return (
      <Dialog title={t('addToSection')} close={close} size="compact">
        <p className="dialog-message">{t('deletedElsewhere')}</p>
      </Dialog>
    );
  }
  const view = pin.view ? savedViews(w.nav, pin.id).find((entry) => entry.id === pin.view) : undefined;
  const name = view ? view.name : pin.kind === 'page' ? w.tabName({ kind: 'page', id: pin.id }) : String(w.data.boards[pin.id]?.data.name ?? '');
  const sections = layout.sections.map((key) => layout.customSections?.find((section) => section.id === key)).filter((section) => !!section);
  const choose = (id: string) => {
    try {
      w.model.nav('user', (nav) => (nav.sidebarLayout = { ...layout, ...addPin(layout, id, pin) }), 'now');
      close();
    } catch (e) {
      w.report(e);
    }
  };
  return (
    <Dialog title={t('addToSection')} close={close} size="compact">
      <p className="dialog-message">
        <Name text={name} />
      </p>
      <div className="rows">
        {sections.map((section) => {
          const holds = section.pins.some((other) => pinKey(other) === pinKey(pin));
          return (
            <button key={section.id} type="button" className={`row${holds ? ' active' : ''}`} disabled={holds} aria-pressed={holds} onClick={() => choose(section.id)}>
              <span className="row-label">{section.name}</span>
              {holds && <Check aria-hidden />}
            </button>
          );
        })}
      </div>
    </Dialog>
  );
}
