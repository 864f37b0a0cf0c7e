// The emoji dialog: the picker for a page, board, project, folder or file, written through the
// workspace's `setEmoji` against what the dialog showed when it opened.

import { useMemo, useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import type { IconTarget } from '../../workspace/work/icons';
import type { Work } from '../../workspace/work/work';
import { Dialog, ErrorLine } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { PopupProps } from '../room/registry';
import { EmojiPicker } from './EmojiPicker';
import { emojiText } from './messages';

type EmojiWork = Pick<Work, 'data' | 'nav' | 'icon' | 'setEmoji' | 'canWritePage' | 'tabName'>;

function targetOf(popup: PopupProps<'emoji'>['popup']): IconTarget | undefined {
  const target = popup.target as Partial<IconTarget> | undefined;
  if (!target || typeof target.id !== 'string') return undefined;
  return ['page', 'board', 'project', 'folder', 'file'].includes(target.kind ?? '') ? (target as IconTarget) : undefined;
}

function targetName(w: EmojiWork, target: IconTarget): string {
  if (target.kind === 'project') return String(w.data.name ?? '');
  if (target.kind === 'folder' || target.kind === 'file') return target.id.slice(target.id.lastIndexOf('/') + 1);
  return w.tabName({ kind: target.kind, id: target.id });
}

export function EmojiDialog({ popup, close }: PopupProps<'emoji'>) {
  const room = useRoom();
  const w = room.w as unknown as EmojiWork;
  const e = useMemo(() => emojiText(room.locale), [room.locale]);
  const target = targetOf(popup);
  // What the dialog showed; the write is refused when the target moved on since.
  const [seen] = useState(() => {
    if (!target) return undefined;
    const page = target.kind === 'page' ? w.data.pages[target.id] : undefined;
    return { icon: w.icon(target), shared: page?.shared ?? false, visibility: (w.data as { visibility?: unknown }).visibility };
  });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const gone = !target || (target.kind === 'page' && !w.data.pages[target.id]) || (target.kind === 'board' && !w.data.boards[target.id]);
  const readOnly = !gone && target!.kind === 'page' && !w.canWritePage(target!.id);
  const title = seen?.icon ? e('change') : e('choose');
  const choose = async (value: string | null) => {
    if (!target || busy) return;
    setBusy(true);
    setError(null);
    try {
      await w.setEmoji(target, value, seen);
      close();
    } catch (caught) {
      setError(errorCode(caught));
      setBusy(false);
    }
  };
  return (
    <Dialog title={title} close={busy ? () => {} : close}>
      <div className="emoji-dialog">
        {gone ? (
          <ErrorLine error="deleted" />
        ) : readOnly ? (
          <ErrorLine error="read_only" />
        ) : (
          <>
            <p className="dialog-message">
              {targetName(w, target!)} · {seen?.shared ? e('teammates') : e('onlyYou')}
            </p>
            <EmojiPicker value={seen?.icon} recent={w.nav.decoration?.recent} choose={choose} disabled={busy} onDismiss={close} locale={room.locale} inDialog />
            <ErrorLine error={error} />
          </>
        )}
      </div>
    </Dialog>
  );
}
