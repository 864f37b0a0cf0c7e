// "Keyboard shortcuts": the keys of the key table, with the board section open on a board tab.

import { useMemo } from 'react';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { Text } from '../room/messages';
import { hasView, type PopupProps } from '../room/registry';
import { applicationRows, boardKeys, formattingKeys, keyPieces, type KeyRow } from './keys';
import { helpText } from './messages';
import './help.css';

export function KeyboardHelp({ close }: PopupProps<'help'>) {
  const c = useRoom();
  const t = useMemo(() => helpText(c.locale, c.t), [c.locale, c.t]);
  const mac = c.s.env?.platform === 'macos';
  const onBoard = c.w.active?.kind === 'board';
  const keysOff = c.w.nav.cardKeysOff === true;
  return (
    <Dialog title={t('keyboardShortcuts')} close={close} size="wide" className="keyboard-help">
      {hasView('board') && (
        <details className="help-section" open={onBoard}>
          <summary>{t('boardsAndCards')}</summary>
          <p className="help-note">{t('boardHint')}</p>
          {keysOff && <p className="help-note">{t('boardKeysOff')}</p>}
          <KeyTable rows={boardKeys} t={t} mac={mac} />
        </details>
      )}
      <p className="help-note">{t('typingHint')}</p>
      <details className="help-section">
        <summary>{t('textFormatting')}</summary>
        <KeyTable rows={formattingKeys} t={t} mac={mac} />
      </details>
      <section className="help-section" aria-label={t('application')}>
        <KeyTable rows={applicationRows(!!c.s.desktop)} t={t} mac={mac} />
      </section>
    </Dialog>
  );
}

function KeyTable({ rows, t, mac }: { rows: readonly KeyRow[]; t: Text; mac: boolean }) {
  const click = t('click');
  return (
    <table className="key-table">
      <tbody>
        {rows.map((row) => (
          <tr key={row.label}>
            <th scope="row">{t(row.label)}</th>
            <td>
              {keyPieces(row.keys, mac, click).map((piece, index) =>
                piece.cap ? <kbd key={index}>{piece.text}</kbd> : <span key={index} className="key-word">{piece.text}</span>,
              )}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
