// The phone's text bar under a page being edited: the editor's insert menu or text actions, the
// block editor's compact format bar, undo, and a way to put the keyboard away. No button takes
// focus from the editor when pressed.

import { useEffect, useState } from 'react';
import { KeyboardOff, Plus, Type, Undo2 } from 'lucide-react';
import { FormatMenu } from '../editor/FormatMenu';
import { useRoom } from '../room/context';
import { useMedia } from '../room/useWork';

const keep = (event: React.MouseEvent) => event.preventDefault();

export function MobileTools() {
  const c = useRoom();
  const { w, t, editor } = c;
  const page = w.page!;
  const txt = /\.txt$/i.test(page.path);
  const source = txt || !!w.nav.positions[page.id]?.source;
  const narrow = useMedia('(max-width: 399px)');
  const minimal = useMedia('(max-width: 349px)');
  const undoInside = useMedia('(max-width: 439px)');
  const [formats, setFormats] = useState<string[]>([]);
  useEffect(() => editor.current?.watchFormats?.(setFormats), [editor, page.id, source]);
  const undo = () => {
    if (!w.canWritePage(page.id) || editor.current?.composing?.()) return;
    w.doc?.undo();
  };
  return (
    <div className="mobile-tools" role="toolbar" aria-label={t('textActions')}>
      {source ? (
        <Tool label={t('textActions')} onPress={() => editor.current?.menu?.()} icon={<Type aria-hidden />} />
      ) : (
        <Tool label={t('insertBlock')} onPress={() => editor.current?.insertMenu?.()} icon={<Plus aria-hidden />} />
      )}
      {!txt && (
        <FormatMenu
          compact
          narrow={narrow}
          minimal={minimal}
          active={formats}
          format={(name) => editor.current?.format?.(name)}
          undo={undoInside ? undo : undefined}
          more={source ? undefined : () => editor.current?.blockMenu?.()}
        />
      )}
      {(txt || !undoInside) && <Tool label={t('undo')} onPress={undo} icon={<Undo2 aria-hidden />} />}
      <Tool label={t('hideKeyboard')} onPress={() => (document.activeElement as HTMLElement | null)?.blur()} icon={<KeyboardOff aria-hidden />} />
    </div>
  );
}

function Tool({ label, icon, onPress }: { label: string; icon: React.ReactNode; onPress: () => void }) {
  return (
    <button type="button" className="icon-button" aria-label={label} title={label} onMouseDown={keep} onClick={onPress}>
      {icon}
    </button>
  );
}
