// The first step of connecting an agent: what the feature does, which client, and the way on to
// the connections dialog where this program can open links.
import { useState } from 'react';
import type { Mcp } from '../../agents/executor';
import type { McpClient } from '../../agents/types';
import { Dialog } from '../../shell/ui/dialog';
import './agents.css';
import { useRoom } from '../room/context';
import { hasPopup, type PopupProps } from '../room/registry';
import { clientName, clientsFor } from './clients';

export default function ConnectAgentsDialog({ close }: PopupProps<'agents'>) {
  const c = useRoom();
  const { t, w } = c;
  const mcp = c.mcp as Mcp | undefined;
  const desktop = !!c.s.desktop;
  const http = !desktop && !!w.connection && !w.folder;
  const setup = desktop || http;
  const [client, setClient] = useState<McpClient>('codex');
  return (
    <Dialog title={t('connectAgents')} onClose={close} size="normal" className="agents-dialog">
      <p className="eyebrow">{t('agentsEyebrow', http ? 'Streamable HTTP' : 'stdio')}</p>
      <h3>{t('agentsTitle')}</h3>
      <p className="dialog-lead">{t('agentsIntro')}</p>
      <fieldset className="agents-clients">
        <legend>{t('agentsWhich')}</legend>
        {clientsFor(http).map((key) => (
          <label className="choice" key={key}>
            <input type="radio" name="agents-client" checked={client === key} onChange={() => setClient(key)} />
            {t(clientName(key, http))}
          </label>
        ))}
      </fieldset>
      {setup ? (
        <section className="agents-grant">
          <h4>{t('agentsGrant')}</h4>
          <p>{t('agentsGrantHint')}</p>
          <button type="button" className="btn btn-primary agents-setup" disabled={!mcp} onClick={() => c.show({ type: 'mcp', client })}>
            {t('agentsSetUp')}
          </button>
        </section>
      ) : (
        <section className="agents-desktop">
          <h4>{t('agentsFromDesktop')}</h4>
          <p>{t('agentsFromDesktopHint')}</p>
          {c.s.web && (
            <a className="btn btn-secondary" href="/downloads" target="_blank" rel="noopener noreferrer">
              {t('agentsDownloads')}
            </a>
          )}
          <details>
            <summary>{t('agentsHow')}</summary>
            <p>{t(`hint.${client}`)}</p>
          </details>
        </section>
      )}
      <p className="dialog-note">{t(http ? 'agentsHttpNote' : 'agentsStdioNote')}</p>
      <div className="dialog-actions">
        {mcp && (
          <button type="button" className="btn btn-secondary agents-connections" onClick={() => c.show({ type: 'mcp' })}>
            {t('agentsActivity')}
          </button>
        )}
        {hasPopup('plugins') && (
          <button type="button" className="btn btn-secondary" onClick={() => c.show({ type: 'plugins' })}>
            {t('agentsPlugins')}
          </button>
        )}
      </div>
    </Dialog>
  );
}
