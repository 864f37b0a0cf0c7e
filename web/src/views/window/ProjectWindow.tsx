// The project window as the shell sees it: a component given the session and the open
// project, loaded on first use together with its own sheet.
import { useSyncExternalStore } from 'react';
import type { Work } from '../../workspace/work/work';
import { RoomWindow } from '.';
import { useAppearance } from '../../shell/appearance/provider';
import type { Session } from '../../shell/session';

export interface ProjectWindowProps {
  session: Session;
  work: Work;
}

export default function ProjectWindow({ session, work }: ProjectWindowProps) {
  const { t, locale } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  return <RoomWindow session={session} work={work} locale={locale} t={t} />;
}
