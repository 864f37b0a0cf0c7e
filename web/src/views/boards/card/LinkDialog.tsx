// "Choose source block": links a card to a line of a Markdown page of its sharedness, or moves a
// linked card to another line. The card and the chosen line are checked again before linking.

import { useEffect, useState } from 'react';
import { errorCode, fail } from '../../../shell/host/errors';
import { Dialog } from '../../../shell/ui/dialog';
import { shownName } from '../../../shell/ui/name';
import type { CardRecord } from '../../../workspace/cards/cards';
import { hasTitle } from '../../../workspace/cards/cards';
import { checkState } from '../../../workspace/document/blocks';
import { stripInline } from '../../../workspace/document/inline';
import type { PageDoc } from '../../../workspace/document/pagedoc';
import type { Work } from '../../../workspace/work/work';
import type { CardText } from './messages';

const KINDS = new Set(['paragraph', 'check', 'bullet', 'number', 'h1', 'h2', 'h3', 'h4', 'h5', 'h6', 'quote', 'note']);
const SHOWN = 120;

/** The writable Markdown pages a card of this sharedness can link to. */
export function linkPages(w: Work, card: CardRecord): { id: string; path: string }[] {
  const shared = w.cardShared(card);
  return w.pages.filter((page) => !page.missing && page.shared === shared && !/\.txt$/i.test(page.path) && /\.(md|markdown)$/i.test(page.path) && w.canWritePage(page.id)).map((page) => ({ id: page.id, path: page.path }));
}

export interface LinkLine {
  readonly id: string;
  readonly line: number;
  readonly text: string;
  readonly raw: string;
}

/** The lines of a page the card can be linked to: text blocks not linked yet, checkboxes showing its completion. */
export function linkLines(w: Work, page: string, doc: PageDoc, card: CardRecord): LinkLine[] {
  const done = card.data.status === 'done';
  const bound = new Set(w.cardsFor(page).map((held) => held.block));
  const out: LinkLine[] = [];
  let line = 1;
  let at = 0;
  for (const row of doc.blocks) {
    for (; at < row.start; at++) if (doc.text[at] === '\n' || (doc.text[at] === '\r' && doc.text[at + 1] !== '\n')) line++;
    const text = stripInline(row.text).trim();
    if (!KINDS.has(row.kind) || text === '' || bound.has(row.id)) continue;
    if (row.kind === 'check' && checkState(row) !== done) continue;
    out.push({ id: row.id, line, text: [...text].slice(0, SHOWN).join(''), raw: row.raw });
  }
  return out;
}

/** A cloud card's source changes only in a synced project with nothing queued: the service must hold both lines as shown. */
export function waitsForSync(w: Work, card: CardRecord): boolean {
  return w.cardShared(card) === true && (w.state !== 'synced' || w.data.queue.length > 0);
}

export function LinkDialog({ w, t, card, close }: { w: Work; t: CardText; card: CardRecord; close: () => void }) {
  const pages = linkPages(w, card);
  const [page, setPage] = useState(pages[0]?.id ?? '');
  const [doc, setDoc] = useState<PageDoc | null>(page ? (w.docs.get(page) ?? null) : null);
  const [block, setBlock] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [seen] = useState(() => ({ page: card.page, block: card.block, version: card.version, status: card.data.status }));
  useEffect(() => {
    if (!page) return;
    setDoc(w.docs.get(page) ?? null);
    if (!w.docs.get(page)) w.load(page).then(setDoc, (caught: unknown) => setError(t(errorCode(caught))));
  }, [page]); // eslint-disable-line react-hooks/exhaustive-deps
  const lines = doc ? linkLines(w, page, doc, card) : null;
  const chosen = lines?.find((entry) => entry.id === block);
  const waiting = waitsForSync(w, card);
  const save = () => {
    try {
      if (waitsForSync(w, card)) fail('unsubmitted');
      const now = w.data.tasks[card.id];
      const row = doc?.block(block);
      if (!now || now.page !== seen.page || now.block !== seen.block || now.version !== seen.version || now.data.status !== seen.status || !row || !chosen || row.raw !== chosen.raw) fail('stale_edit');
      w.rebind(card.id, page, block);
      w.action(() => w.flush());
      close();
    } catch (caught) {
      setError(t(errorCode(caught)));
    }
  };
  return (
    <Dialog title={t('chooseSourceBlock')} onClose={close} onSubmit={save} className="card-link">
      <label className="field">
        <span className="field-label">{t('page')}</span>
        <select
          value={page}
          onChange={(event) => {
            setPage(event.target.value);
            setBlock('');
          }}
        >
          {pages.map((entry) => (
            <option key={entry.id} value={entry.id}>
              {shownName(entry.path)}
            </option>
          ))}
        </select>
      </label>
      <label className="field">
        <span className="field-label">{t('chooseSourceBlock')}</span>
        <select value={block} disabled={!lines || lines.length === 0} onChange={(event) => setBlock(event.target.value)}>
          <option value="">{!lines ? t('opening') : lines.length === 0 ? t('nothingHere') : t('selectBlock')}</option>
          {(lines ?? []).map((entry) => (
            <option key={entry.id} value={entry.id}>{`${t('lineNumber', entry.line)} · ${entry.text}`}</option>
          ))}
        </select>
      </label>
      <p className="field-hint">{hasTitle(card) ? t('linkKeepsTitle') : t('linkMovesTitle')}</p>
      {waiting && <p className="field-hint">{t('sourceWaitsForSync')}</p>}
      {error && (
        <p className="form-error" role="alert">
          {error}
        </p>
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" onClick={close}>
          {t('cancel')}
        </button>
        <button type="submit" className="btn btn-primary" disabled={!chosen || waiting}>
          {t('save')}
        </button>
      </div>
    </Dialog>
  );
}
