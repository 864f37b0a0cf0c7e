// The settings view that exports the open project as a ZIP. The exporter is loaded on the
// first press; the personal Inbox files are listed so the user approves exactly that set.
import { Download } from 'lucide-react';
import { useMemo, useState } from 'react';
import { useAppearance } from '../appearance/provider';
import { pick } from '../i18n/pair';
import type { Session } from '../session';
import type { ActionRunner } from '../ui/action';
import { Button, Choice } from '../ui/controls';
import { inboxFiles, type InboxAsset } from '../../workspace/cards/cards';
import type { Work } from '../../workspace/work/work';

const TEXTS = {
  exportProject: ['Экспортировать проект', 'Export project'],
  gitNote: [
    'Перед публикацией в Git проверь .quillfen: там ссылки, названия досок и раскладки.',
    'Before publishing to Git, check .quillfen for links, board names and layouts.',
  ],
  includeInbox: ['Включить личные файлы из входящих', 'Include personal Inbox files'],
  inboxNote: [
    'Карточки входящих остаются личными. Без одобрения эти файлы пропускаются, даже если на них ссылаются страницы или доски.',
    'Inbox cards stay private. Without approval, these files are skipped even if pages or boards link to them.',
  ],
} as const;

export interface ExportViewProps {
  session: Session;
  work: Work;
  action: ActionRunner;
  onStatus(key: string | null): void;
}

export function ExportView({ session, work, action, onStatus }: ExportViewProps) {
  const { t, locale } = useAppearance();
  const x = (key: keyof typeof TEXTS) => pick(TEXTS[key], locale);
  const [attachments, setAttachments] = useState(false);
  const [approved, setApproved] = useState<string | null>(null);
  const inbox = useMemo(() => {
    const { files, stamp } = inboxFiles(work.tasks, work.data.assets as Record<string, InboxAsset | undefined>);
    return { stamp, paths: files.map((file) => file.path).sort((a, b) => (a < b ? -1 : a > b ? 1 : 0)) };
    // The set is read again whenever the user looks at the options.
  }, [work, attachments, approved]);

  const run = () =>
    void action.run(async () => {
      onStatus(null);
      const { exportWorkspace } = await import('../../workspace/export/project');
      const saved = await exportWorkspace(session, work, attachments, attachments && approved !== null ? approved : undefined);
      if (saved) onStatus('downloaded');
    });

  return (
    <div className="settings-export stack">
      <p className="settings-export-name">{work.data.name}</p>
      <p className="settings-note">{x('gitNote')}</p>
      <Choice checked={attachments} label={t('attachments')} disabled={action.busy} onChange={setAttachments} />
      {attachments && inbox.paths.length > 0 && (
        <>
          <Choice
            checked={approved !== null}
            disabled={action.busy}
            label={`${x('includeInbox')} · ${inbox.paths.length}`}
            onChange={(checked) => setApproved(checked ? inbox.stamp : null)}
          />
          <p className="settings-note">{x('inboxNote')}</p>
          <ul className="settings-export-files">
            {inbox.paths.map((path) => (
              <li key={path}>{path}</li>
            ))}
          </ul>
        </>
      )}
      <Button tone="primary" icon={Download} busy={action.busy} disabled={action.busy} onClick={run}>
        {x('exportProject')}
      </Button>
    </div>
  );
}

export const exportRowLabel = TEXTS.exportProject;
