// "Couldn’t check" in "Project status": the paths the last scan passed over, a file or folder it
// could not read or a second file whose name differs from a page's only in letter case, so the
// user knows what the project does not hold.

import { PagedList } from '../../cloud/link/PagedList';
import { Name } from '../../shell/ui/name';
import type { Text } from '../room/messages';
import type { Work } from '../../workspace/work/work';

interface Props {
  w: Pick<Work, 'skipped'>;
  t: Text;
}

export function SkippedPaths({ w, t }: Props) {
  if (w.skipped.size === 0) return null;
  const paths = [...w.skipped];
  return (
    <div className="status-issue status-skipped">
      <p className="status-section-title">{t('couldntCheck')}</p>
      <PagedList
        name={t('couldntCheck')}
        items={paths}
        itemKey={(path) => path}
        describe={(path) => path}
        render={(path) => (
          <span className="offline-path">
            <Name text={path} />
          </span>
        )}
      />
    </div>
  );
}
