// "Two versions found": a page whose text in the program and on disk could not be merged. The
// user compares them, may save either as Markdown, and settles the page with one of them or a
// text merged by hand; the workspace then writes it and the page is writable again.

import { useDeferredValue, useEffect, useMemo, useState } from 'react';
import { errorCode, fail } from '../../shell/host/errors';
import type { FileConflict } from '../../workspace/work/work';
import { Dialog, ErrorLine, FormActions } from '../popups/Dialog';
import { useRoom } from '../room/context';
import { Loading } from '../../shell/ui/controls';
import type { PopupProps } from '../room/registry';
import { blocksOf, fieldText, keptText, lineDiff, orphans, resolveRequest, type DiffRow, type Keep } from './conflict';
import { statusText } from './messages';
import './status.css';

const MARK: Record<DiffRow['kind'], string> = { ' ': ' ', '-': '−', '+': '+', '…': '⋯' };
const ROW_CLASS: Record<DiffRow['kind'], string> = { ' ': 'same', '-': 'removed', '+': 'added', '…': 'folded' };

/** The comparison of the two versions, worked out off the window's way. */
function useLineDiff(conflict: FileConflict | undefined): DiffRow[] | null | 'pending' {
  const [rows, setRows] = useState<DiffRow[] | null | 'pending'>('pending');
  useEffect(() => {
    if (!conflict || conflict.disk === null) return;
    let live = true;
    setRows('pending');
    void lineDiff(conflict.draft, conflict.disk).then((result) => live && setRows(result));
    return () => {
      live = false;
    };
  }, [conflict]);
  return rows;
}

export function ConflictDialog({ popup, close }: PopupProps<'conflict'>) {
  const c = useRoom();
  const { w } = c;
  const t = useMemo(() => statusText(c.t, c.locale), [c.t, c.locale]);
  const id = popup.page as string;
  const page = w.data.pages[id];
  const held = w.conflicts[id];
  // A replica has no file: its text is the only version, and what is left is where cards belong.
  const replica = !w.folder;
  const [keep, setKeep] = useState<Keep | null>(replica ? 'mine' : null);
  const [manual, setManual] = useState(() => fieldText(held?.draft ?? ''));
  // Lines given to cards, for the text they were chosen in: another text starts them afresh.
  const [picks, setPicks] = useState<{ text: string | null; lines: Record<string, number> }>({ text: null, lines: {} });
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const rows = useLineDiff(held);
  const typed = useDeferredValue(manual);
  // A shared page's file replaced by another: keeping a text other than the page's own sends it
  // to the project's readers as they stood when the dialog opened, once the user agreed.
  const [audience] = useState(() => w.connection?.visibility);
  const [share, setShare] = useState(false);

  // Settled elsewhere (another window of the project, a move that healed it): nothing to decide.
  useEffect(() => {
    if (!held && !busy) close();
  }, [held, busy, close]);

  const kept = held && keep ? keptText(held, keep, keep === 'manual' ? typed : manual) : null;
  const cards = w.cardsFor(id);
  const blocks = useMemo(() => (kept === null ? null : blocksOf(kept, w.metadata.get(id))), [kept, w.metadata, id]);
  const lost = blocks ? orphans(cards, blocks.ids) : [];
  const chosen = picks.text === kept ? picks.lines : {};
  const publishes = (text: string | null) => held?.reason === 'private_replacement' && text !== null && text !== held.draft;
  const asked = publishes(kept);

  if (!held || !page) return null;

  const run = (fn: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    fn().then(
      () => setBusy(false),
      (e: unknown) => {
        setBusy(false);
        setError(errorCode(e));
      },
    );
  };

  // Only the versions this dialog shows are saved or kept: a conflict that changed meanwhile
  // is shown again first.
  const same = () => {
    if (w.isClosed) fail('read_only');
    if (w.conflicts[id] !== held || w.data.pages[id] !== page) fail('stale_edit');
  };

  const save = (text: string) =>
    run(async () => {
      same();
      const { saveMarkdown } = await import('../../workspace/export/save');
      same();
      if (await saveMarkdown(c.s, page.path, text)) c.toast({ label: t('saved') });
    });

  const submit = () =>
    run(async () => {
      if (!keep) return;
      same();
      const text = keptText(held, keep, manual);
      const now = text === null ? [] : orphans(w.cardsFor(id), blocksOf(text, w.metadata.get(id)).ids);
      const request = resolveRequest(keep, text, now, picks.text === text ? picks.lines : {});
      const shared = publishes(text);
      if (shared && !share) return;
      await w.resolveFile(id, request.choice, request.manual, request.blocks, shared ? audience : undefined);
      close();
    });

  const gone = held.disk === null;
  const choices: [Keep, string][] = [
    ['manual', t('mergeManually')],
    ['mine', gone ? t('restoreCopy') : t('keepMine')],
    ['disk', t('onDisk')],
  ];

  return (
    <Dialog title={t('fileConflict')} close={close} size="wide" onSubmit={submit}>
      <p className="conflict-path">{page.path}</p>
      <p className="dialog-message">{t(held.reason)}</p>
      <div className="conflict-save" role="group" aria-label={t('saveMarkdown')}>
        <span className="field-label">{t('saveMarkdown')}</span>
        <button type="button" className="btn btn-secondary size-sm" disabled={busy} onClick={() => save(held.draft)}>
          {t('myVersion')}
        </button>
        {!replica && (
          <button type="button" className="btn btn-secondary size-sm" disabled={busy || gone} onClick={() => held.disk !== null && save(held.disk)}>
            {t('onDisk')}
          </button>
        )}
      </div>
      {!gone && !replica && (
        <div className="conflict-diff">
          <p className="field-hint">{t('diffCaption')}</p>
          {rows === 'pending' ? (
            <Loading />
          ) : rows === null ? (
            <p className="dialog-message">{t('diffTooLarge')}</p>
          ) : (
            <div className="line-diff" role="list">
              {rows.map((row, k) => (
                <div key={k} className={`diff-row ${ROW_CLASS[row.kind]}`} role="listitem">
                  <span className="diff-mark" aria-hidden>
                    {MARK[row.kind]}
                  </span>
                  <span className="diff-text">{row.text}</span>
                </div>
              ))}
            </div>
          )}
        </div>
      )}
      <fieldset className="conflict-choice" hidden={replica}>
        <legend className="field-label">{t('resolve')}</legend>
        {choices.map(([value, label]) => (
          <label key={value} className="choice">
            <input type="radio" name="conflict-keep" value={value} checked={keep === value} onChange={() => setKeep(value)} />
            {label}
          </label>
        ))}
      </fieldset>
      {keep === 'manual' && (
        <label className="field">
          <span className="field-label">{t('mergedText')}</span>
          <textarea className="merged-text" rows={10} value={manual} spellCheck={false} onChange={(event) => setManual(event.target.value)} />
        </label>
      )}
      {blocks &&
        lost.map((card) => (
          <label key={card.id} className="field">
            <span className="field-label">
              {t('chooseSource')} · {String(card.data.title ?? '') || t('card')}
            </span>
            <select
              value={chosen[card.id] ?? ''}
              onChange={(event) => {
                const value = event.target.value;
                const lines = { ...chosen };
                if (value === '') delete lines[card.id];
                else lines[card.id] = Number(value);
                setPicks({ text: kept, lines });
              }}
            >
              <option value="">{t('noLine')}</option>
              {blocks.lines.map((line) => (
                <option key={line.index} value={line.index}>
                  {`${t('line', line.line)}: ${line.text}`}
                </option>
              ))}
            </select>
          </label>
        ))}
      {asked && (
        <label className="choice">
          <input type="checkbox" checked={share} onChange={(event) => setShare(event.target.checked)} />
          {t('shareReplacement')}
        </label>
      )}
      <ErrorLine error={error} />
      <FormActions back={close} submit={asked ? t('confirmSync') : t('resolve')} disabled={busy || !keep || (asked && !share)} />
    </Dialog>
  );
}
