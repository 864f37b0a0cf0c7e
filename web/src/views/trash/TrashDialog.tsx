// The trash dialog: pages deleted on this device and, in a cloud project, those in the project's
// cloud trash, with preview, restore (at the old path or another) and delete forever. It belongs to the project as it was when it opened: after every
// wait the identity is compared again, and any change shows `denied`. Listed items go back to
// the workspace unchanged, since they carry the context they were listed in.

import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { ArrowLeft, Cloud, HardDrive } from 'lucide-react';
import { errorCode, fail } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import type { TrashItem } from '../../workspace/work/trash';
import type { Work } from '../../workspace/work/work';
import { projectPeople } from '../boards/model/guards';
import { Dialog } from '../popups/Dialog';
import { useRoom } from '../room/context';
import type { Text } from '../room/messages';
import type { PopupProps } from '../room/registry';
import { expired, failureOf, identityOf, mayShowTrash, previewOf, shownRows } from './model';
import { trashText } from './messages';
import './trash.css';

/** How often an open entry looks at the clock for its expiry. */
const CLOCK_MS = 1000;

const withoutExtension = (path: string) => path.replace(/\.(md|markdown|txt)$/i, '');

interface Listing {
  items: TrashItem[] | null;
  error: string | null;
  /** The cloud part was left out: no network, or a service without a trash. */
  offline?: boolean;
  unsupported?: boolean;
}

/** Where a restored entry goes, as the entry and its confirmation say it. */
function placeOf(w: Work, item: TrashItem, t: Text): string {
  if (!item.shared) return `${w.data.name} · ${t('onlyOnDevice')}`;
  const personal = (w.data.connection as { personal?: boolean } | null | undefined)?.personal === true;
  return `${w.data.name} · ${personal ? t('cloud') : t('cloudMembers')}`;
}

export function TrashDialog({ close }: PopupProps<'trash'>) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const t = useMemo(() => trashText(c.locale, c.t), [c.locale, c.t]);
  // The identity at opening: everything later is compared with it.
  const identity = useRef(identityOf(w)).current;
  const allowed = mayShowTrash(w, identity, c.s.work);
  const still = useCallback(() => {
    if (!mayShowTrash(w, identity, c.s.work)) fail('denied');
  }, [w, identity, c.s.work]);
  const [listing, setListing] = useState<Listing>({ items: null, error: null });
  const [open, setOpen] = useState<TrashItem | null>(null);
  const [now, setNow] = useState(() => Date.now());
  const loads = useRef(0);
  const returnTo = useRef<string | null>(null);
  const listRef = useRef<HTMLUListElement>(null);

  // The clock is read, not waited for: tests move `Date` alone, and a timer to the moment of
  // expiry would outlive a changed clock.
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), CLOCK_MS);
    return () => clearInterval(timer);
  }, []);

  const load = useCallback(
    (error: string | null = null) => {
      const run = ++loads.current;
      setListing({ items: null, error });
      void (async () => {
        try {
          still();
          await w.flush();
          still();
          const list = await w.listTrash();
          still();
          if (run === loads.current) setListing({ items: list.pages, error, offline: list.offline, unsupported: list.unsupported });
        } catch (caught) {
          if (run === loads.current) setListing({ items: [], error: errorCode(caught) });
        }
      })();
    },
    [w, still],
  );
  useEffect(() => {
    if (allowed) load();
    // Read once on opening; "Refresh" and the way back from an entry read again.
  }, []);

  // Back from an entry: the list is read again, with the error that sent the user back.
  const back = useCallback(
    (error: string | null = null) => {
      returnTo.current = open?.id ?? null;
      setOpen(null);
      load(error);
    },
    [open, load],
  );

  const rows = listing.items ? shownRows(listing.items, now) : null;
  useEffect(() => {
    if (open || !rows || returnTo.current === null) return;
    const list = listRef.current;
    const target = list?.querySelector<HTMLElement>(`[data-id="${CSS.escape(returnTo.current)}"]`) ?? list?.querySelector<HTMLElement>('.trash-row');
    target?.focus();
    returnTo.current = null;
  }, [open, rows]);

  if (!allowed) {
    return (
      <Dialog title={t('trashTitle')} close={close} className="trash-dialog">
        <p className="form-error" role="alert">
          {c.t('denied')}
        </p>
      </Dialog>
    );
  }
  if (open) {
    return (
      <Dialog title={t('trashTitle')} close={close} className="trash-dialog" size="wide">
        <TrashEntry item={open} now={now} back={back} close={close} still={still} t={t} />
      </Dialog>
    );
  }

  const rowKeys = (event: React.KeyboardEvent<HTMLUListElement>) => {
    const buttons = [...(listRef.current?.querySelectorAll<HTMLElement>('.trash-row') ?? [])];
    const at = buttons.indexOf(document.activeElement as HTMLElement);
    const to = { ArrowDown: at + 1, ArrowUp: at - 1, Home: 0, End: buttons.length - 1 }[event.key];
    if (to === undefined || buttons.length === 0) return;
    event.preventDefault();
    buttons[Math.max(0, Math.min(buttons.length - 1, to))]?.focus();
  };
  const until = new Intl.DateTimeFormat(c.locale, { day: 'numeric', month: 'short', year: 'numeric' });
  return (
    <Dialog title={t('trashTitle')} close={close} className="trash-dialog" size="wide">
      <div className="trash-head">
        <Name className="trash-project" text={w.data.name} />
        <button type="button" className="btn btn-secondary size-sm" onClick={() => load()} disabled={!rows}>
          {listing.error ? c.t('tryAgain') : t('refresh')}
        </button>
      </div>
      {listing.error && (
        <p className="form-error" role="alert">
          {t(failureOf(listing.error).text)}
        </p>
      )}
      {rows && (listing.offline || listing.unsupported) && <p className="trash-note">{t(listing.offline ? 'trashOffline' : 'trashUnsupported')}</p>}
      {!rows ? (
        <p className="trash-loading" role="status">
          {c.t('loading')}
        </p>
      ) : rows.length === 0 ? (
        !listing.error && <p className="trash-empty">{t(listing.offline || listing.unsupported ? 'noDeviceTrash' : 'trashEmpty')}</p>
      ) : (
        <ul className="trash-list" ref={listRef} onKeyDown={rowKeys}>
          {rows.map((item) => (
            <li key={`${item.id}:${item.version}`}>
              <button type="button" className="trash-row" data-id={item.id} onClick={() => setOpen(item)}>
                {item.shared ? <Cloud aria-hidden /> : <HardDrive aria-hidden />}
                <span className="trash-row-text">
                  <Name className="trash-row-path" text={withoutExtension(item.path)} />
                  <span className="trash-row-sub">{`${t(item.shared ? 'cloud' : 'onThisDevice')} · ${t('until', until.format(Date.parse(item.expiresAt)))}`}</span>
                </span>
              </button>
            </li>
          ))}
        </ul>
      )}
    </Dialog>
  );
}

interface EntryProps {
  item: TrashItem;
  now: number;
  back: (error?: string | null) => void;
  close: () => void;
  still: () => void;
  t: Text;
}

function TrashEntry({ item, now, back, close, still, t }: EntryProps) {
  const c = useRoom();
  const w = c.w as unknown as Work;
  const [preview, setPreview] = useState<{ text: string | null } | null>(null);
  const [path, setPath] = useState(item.path);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [confirming, setConfirming] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const when = new Intl.DateTimeFormat(c.locale, { dateStyle: 'long', timeStyle: 'short' });
  const place = placeOf(w, item, t);
  const actor = item.actor === null ? null : (projectPeople(w).find((person) => person.id === item.actor)?.name ?? null);

  const fail = useCallback(
    (caught: unknown) => {
      const code = errorCode(caught);
      const failure = failureOf(code);
      if (failure.back) {
        back(code);
        return;
      }
      setError(code);
      if (failure.focusPath) field.current?.focus();
    },
    [back],
  );

  useEffect(() => {
    let live = true;
    (async () => {
      still();
      const text = await w.previewTrashed(item);
      still();
      return text;
    })().then(
      (text) => {
        if (live) setPreview({ text: previewOf(text) });
      },
      (caught: unknown) => {
        if (live) fail(caught);
      },
    );
    return () => {
      live = false;
    };
  }, [w, item, still, fail]);

  // An entry open at its expiry goes back to the list.
  const ended = expired(item, now);
  useEffect(() => {
    if (ended) back('trash_expired');
  }, [ended, back]);

  const run = async (action: () => Promise<void>) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      still();
      await action();
    } catch (caught) {
      setBusy(false);
      fail(caught);
      return;
    }
    setBusy(false);
  };
  const restore = () =>
    run(async () => {
      await w.restoreFromTrash(item, path.trim());
      still();
      close();
      // The restored page is opened by its id: its path may be another now.
      await c.open({ kind: 'page', id: item.id });
    });
  const purge = () =>
    run(async () => {
      await w.purgeFromTrash(item);
      still();
      back();
    });

  if (confirming) {
    return (
      <div className="trash-confirm">
        <h3>{t('deleteForeverTitle')}</h3>
        <p>
          <Name text={withoutExtension(item.path)} />
        </p>
        <p className="trash-place">{place}</p>
        <p>{t('cannotRestore')}</p>
        {error && (
          <p className="form-error" role="alert">
            {t(failureOf(error).text)}
          </p>
        )}
        <div className="dialog-actions">
          <button type="button" className="btn btn-secondary" autoFocus onClick={() => setConfirming(false)}>
            {c.t('cancel')}
          </button>
          <button type="button" className="btn btn-danger" disabled={busy} onClick={purge}>
            {t('deleteForever')}
          </button>
        </div>
      </div>
    );
  }
  return (
    <div className="trash-entry">
      <button type="button" className="btn btn-quiet size-sm trash-back" onClick={() => back()}>
        <ArrowLeft aria-hidden />
        {c.t('back')}
      </button>
      <h3 className="trash-entry-path">
        <Name text={withoutExtension(item.path)} />
      </h3>
      <dl className="trash-facts">
        <dt>{t('deletedOn')}</dt>
        <dd>{[when.format(Date.parse(item.deletedAt)), actor].filter(Boolean).join(' · ')}</dd>
        <dt>{t('availableUntil')}</dt>
        <dd>{when.format(Date.parse(item.expiresAt))}</dd>
      </dl>
      <pre className="trash-preview" aria-label={t('preview')} aria-busy={!preview}>
        {preview ? (preview.text ?? t('nothingHere')) : c.t('loading')}
      </pre>
      <label className="field">
        <span className="field-label">{t('restorePath')}</span>
        <input
          ref={field}
          className="trash-path"
          autoFocus
          required
          value={path}
          onChange={(event) => setPath(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter') {
              event.preventDefault();
              void restore();
            }
          }}
        />
      </label>
      <p className="trash-place">{place}</p>
      {error && (
        <p className="form-error" role="alert">
          {t(failureOf(error).text)}
        </p>
      )}
      <div className="dialog-actions">
        {item.canPurge && (
          <button type="button" className="btn btn-secondary trash-purge" disabled={busy} onClick={() => setConfirming(true)}>
            {t('deleteForever')}
          </button>
        )}
        <button type="button" className="btn btn-primary" disabled={busy || path.trim() === ''} onClick={() => void restore()}>
          {c.t('restore')}
        </button>
      </div>
    </div>
  );
}
