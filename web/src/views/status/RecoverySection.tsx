// "Project status" for a save that never reached the folder: the draft's files with their
// texts, a portable copy of the draft, and archiving it so the folder opens normally again.
// A draft with side files or other files is archived only against the copy the user saved,
// checked byte for byte; one of page texts only goes into page history.

import { useState } from 'react';
import { errorCode } from '../../shell/host/errors';
import { Name } from '../../shell/ui/name';
import { copyPending } from '../../cloud/account/clipboard';
import { PagedList } from '../../cloud/link/PagedList';
import type { Write } from '../../workspace/files/folder';
import type { SaveSession } from '../../workspace/export/save';
import { recoveryCopyable } from '../../workspace/work/recovery';
import type { Work } from '../../workspace/work/work';
import type { Text } from '../room/messages';

export const RECOVERY_ZIP = 'Quillfen-recovery.zip';

interface Props {
  w: Pick<Work, 'recovery' | 'recoveryArchive' | 'recoveryText' | 'recoveryBackup' | 'archiveRecovery' | 'folder'>;
  t: Text;
  /** Saves the copy, and opens the folder again once the draft is archived. */
  s: SaveSession & { openFolder(options: { id: string }): Promise<void> };
}

const hasText = (write: Write): write is Write & { text: string } => typeof write.text === 'string';

export function RecoverySection({ w, t, s }: Props) {
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [copied, setCopied] = useState<string | null>(null);
  const [chosen, setChosen] = useState<File | null>(null);
  const draft = w.recovery;
  if (!draft) return null;
  const files = draft.writes.filter(hasText);
  const archive = w.recoveryArchive;

  const run = async (fn: () => Promise<unknown>) => {
    setBusy(true);
    setError(null);
    try {
      await fn();
    } catch (e) {
      const code = errorCode(e);
      setError(code === 'recovery_copy' ? 'recoveryWrongCopy' : code);
    } finally {
      setBusy(false);
    }
  };

  const copy = (path: string) =>
    run(async () => {
      setCopied(null);
      // Started within the click: the web view refuses a copy made after the draft is read.
      await copyPending(w.recoveryText(path));
      setCopied(path);
    });

  const saveCopy = () =>
    run(async () => {
      const { saveFile } = await import('../../workspace/export/save');
      await saveFile(s, RECOVERY_ZIP, await w.recoveryBackup());
    });

  const archiveDraft = () =>
    run(async () => {
      const folder = w.folder;
      if (!folder) return;
      const id = folder.selection.id;
      await w.archiveRecovery(archive === 'zip' ? chosen : null);
      // The workspace is spent once archived: the session closes it and opens the folder anew.
      await s.openFolder({ id });
    });

  return (
    <section className="status-issue status-recovery" aria-label={t('recoveryFiles')}>
      <p>{t('recovery')}</p>
      {files.length > 0 && (
        <PagedList
          name={t('recoveryFiles')}
          items={files}
          itemKey={(write) => write.path}
          describe={(write) => write.path}
          render={(write) => (
            <span className="status-attachment">
              <span className="offline-path">
                <Name text={write.path} />
              </span>
              {recoveryCopyable(write.path) && (
                <button type="button" className="btn btn-quiet size-sm" disabled={busy} onClick={() => void copy(write.path)}>
                  {copied === write.path ? t('copied') : t('copyDraftText')}
                </button>
              )}
            </span>
          )}
        />
      )}
      <div className="dialog-actions">
        <button type="button" className="btn btn-secondary" disabled={busy} onClick={() => void saveCopy()}>
          {t('recoverySaveZip')}
        </button>
      </div>
      {archive === 'keep' && <p className="status-issue-detail">{t('keepDraftHint')}</p>}
      {archive === 'zip' && (
        <label className="field">
          <span className="field-label">{t('recoverySelectZip')}</span>
          <input
            type="file"
            accept=".zip,application/zip"
            data-testid="recovery-zip"
            onChange={(event) => {
              setChosen(event.target.files?.[0] ?? null);
              setError(null);
            }}
          />
        </label>
      )}
      {archive !== 'keep' && (
        <div className="dialog-actions">
          <button type="button" className="btn btn-primary" disabled={busy || (archive === 'zip' && !chosen)} onClick={() => void archiveDraft()}>
            {t('archiveDraft')}
          </button>
        </div>
      )}
      {error && (
        <p className="form-error" role="alert">
          {t(error)}
        </p>
      )}
    </section>
  );
}
