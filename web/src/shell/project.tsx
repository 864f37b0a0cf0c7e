// The project window as the shell sees it: a component given the session and the open
// project, loaded on first use. Until the project window arrives this module holds a stand-in
// that names the project, shows its notice line and can close it.
import { useSyncExternalStore } from 'react';
import type { Work } from '../workspace/work/work';
import { useT } from './appearance/provider';
import { errorText } from './i18n/translator';
import type { Session } from './session';
import { Button } from './ui/controls';

export interface ProjectWindowProps {
  session: Session;
  work: Work;
}

export default function ProjectStandIn({ session, work }: ProjectWindowProps) {
  const t = useT();
  useSyncExternalStore(work.subscribe.bind(work), work.snapshot);
  useSyncExternalStore(session.subscribe, session.snapshot);
  const line = work.error ?? work.notice;
  return (
    <div className="workspace project-standin">
      <header className="workspace-toolbar">
        <h1 className="project-title">{work.data.name}</h1>
        <Button onClick={() => session.run(() => session.close(true))}>{t('closeProject')}</Button>
      </header>
      {line && (
        <p className="workspace-alert" role="alert">
          {errorText(t, line)}
        </p>
      )}
    </div>
  );
}
