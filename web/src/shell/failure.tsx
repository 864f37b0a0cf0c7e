// What the window shows when a view fails to render: the open page's text to copy, a retry,
// and a way out of the project.
import { Component, useState, type ErrorInfo, type ReactNode } from 'react';
import { useT } from './appearance/provider';
import type { Session } from './session';
import { Button } from './ui/controls';

function FailureView({ session, retry }: { session: Session; retry(): void }) {
  const t = useT();
  const [copied, setCopied] = useState(false);
  const work = session.work && !session.work.isClosed ? session.work : null;
  let text: string | null = null;
  try {
    const page = work?.page;
    text = page ? work!.text(page.id) : null;
  } catch {
    text = null;
  }
  return (
    <section className="empty failure-view" role="alert">
      <h2>{t('editorFailed')}</h2>
      {text !== null && (
        <>
          <label className="field">
            <span>{t('localCopy')}</span>
            <textarea readOnly value={text} rows={10} />
          </label>
          <Button onClick={() => navigator.clipboard.writeText(text).then(() => setCopied(true), session.report)}>{copied ? t('copied') : t('copyDraft')}</Button>
        </>
      )}
      <Button tone="primary" onClick={retry}>
        {t('retry')}
      </Button>
      {work && (
        <Button
          onClick={() =>
            session.run(async () => {
              await session.close(true);
              retry();
            })
          }
        >
          {t('closeProject')}
        </Button>
      )}
    </section>
  );
}

export class FailureBoundary extends Component<{ session: Session; children: ReactNode }, { failed: boolean }> {
  override state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  override componentDidCatch(error: unknown, info: ErrorInfo): void {
    console.error('view failed', error, info.componentStack);
  }

  override render(): ReactNode {
    if (!this.state.failed) return this.props.children;
    return <FailureView session={this.props.session} retry={() => this.setState({ failed: false })} />;
  }
}
