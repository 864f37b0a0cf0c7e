// The one settings dialog: it moves between its views in place. The account views belong to
// the cloud client and appear only with an account (or, for signing in, a cloud origin).
import { ArrowLeft, BookOpen, Download, Info, LogOut, MonitorSmartphone, Palette, Shield, Trash2, UserRound } from 'lucide-react';
import { useLayoutEffect, useRef, useState, useSyncExternalStore, type ReactNode } from 'react';
import { DeleteAccountForm } from '../../cloud/account/DeleteAccountForm';
import { DevicesView } from '../../cloud/account/DevicesView';
import { PrivacyNotice } from '../../cloud/account/PrivacyNotice';
import { ProfileForm, useProfilePicture } from '../../cloud/account/ProfileForm';
import { SecurityForm } from '../../cloud/account/SecurityForm';
import { SignInForm } from '../../cloud/account/SignInForm';
import { useAccountTexts } from '../../cloud/account/texts';
import { useAppearance } from '../appearance/provider';
import { ThemeEditor } from '../appearance/ThemeEditor';
import { pick } from '../i18n/pair';
import type { LanguagePreference } from '../i18n/translator';
import type { Session } from '../session';
import { useAction } from '../ui/action';
import { Avatar, Button, Choice, ErrorLine, Row, Segment } from '../ui/controls';
import { Dialog } from '../ui/dialog';
import { docsLink, siteOrigin } from '../updates/docs';
import { VersionPanel } from '../updates/provider';
import { ExportView, exportRowLabel } from './ExportView';

export type SettingsView =
  | 'settings'
  | 'login'
  | 'account'
  | 'appearance'
  | 'security'
  | 'sessions'
  | 'privacySettings'
  | 'deleteAccount'
  | 'versionInfo'
  | 'exportProject';

export interface SettingsDialogProps {
  session: Session;
  onClose(): void;
  initial?: SettingsView;
  plugins?: () => void;
  agents?: () => void;
  mcp?: () => void;
  emoji?: () => void;
  notion?: () => void;
}

const TEXTS = {
  boardShortcuts: ['Сочетания клавиш досок в этом проекте', 'Board shortcuts in this project'],
  themes: ['Темы и акцент', 'Themes and accent'],
} as const;

/** The signed-in account's line: its avatar, name and user name (or e-mail). */
function AccountLine({ session, onClick }: { session: Session; onClick(): void }) {
  const user = session.user!;
  const picture = useProfilePicture(session, 'avatar');
  const name = user.name || user.username || user.email || '';
  const handle = user.username ? `@${user.username}` : (user.email ?? '');
  return (
    <button type="button" className="row settings-account" onClick={onClick}>
      <Avatar name={name} size={30} picture={picture} />
      <span className="row-label">
        <span className="settings-account-name">{name}</span>
        {handle && <span className="settings-account-handle">{handle}</span>}
      </span>
    </button>
  );
}

export function SettingsDialog({ session, onClose, initial = 'settings', plugins, agents, mcp, emoji, notion }: SettingsDialogProps) {
  const { t, locale, theme, preference, setTheme, setLanguage } = useAppearance();
  useSyncExternalStore(session.subscribe, session.snapshot);
  const [view, setView] = useState<SettingsView>(initial);
  const [back, setBack] = useState<SettingsView>('settings');
  const [status, setStatus] = useState<string | null>(null);
  const action = useAction();
  const content = useRef<HTMLDivElement>(null);
  const first = useRef(true);
  const work = session.work && !session.work.isClosed ? session.work : null;
  const x = (key: keyof typeof TEXTS) => pick(TEXTS[key], locale);
  const a = useAccountTexts();
  const user = session.user;

  const go = (next: SettingsView) => {
    setView(next);
    setStatus(null);
    action.clear();
  };

  // The account's data is read project by project: the row counts them while it works.
  const [reading, setReading] = useState<string | null>(null);
  const downloadData = () =>
    void action.run(async () => {
      setStatus(null);
      setReading('…');
      try {
        const { exportAccount } = await import('../../cloud/account/export');
        if (await exportAccount(session, ({ done, total }) => setReading(`${done} / ${total}`))) setStatus('downloaded');
      } finally {
        setReading(null);
      }
    });
  const dataRow = user && <Row icon={Download} label={t('exportData')} trailing={reading ?? undefined} disabled={action.busy} onClick={downloadData} />;

  useLayoutEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const dialog = content.current?.closest('dialog');
    dialog?.querySelector('.dialog-content')?.scrollTo?.({ top: 0 });
    const title = dialog?.querySelector<HTMLElement>('h2');
    if (title) {
      // Focusable only for this move, so the dialog's own first focus never lands on it.
      title.tabIndex = -1;
      title.focus({ preventScroll: true });
      title.addEventListener('blur', () => title.removeAttribute('tabindex'), { once: true });
    }
  }, [view]);

  const versionBusy = view === 'versionInfo' && action.busy;
  const title = view === 'exportProject' ? t('export') : view === 'account' ? t('myProfile') : t(view);
  let body: ReactNode;
  switch (view) {
    case 'settings':
      body = (
        <div className="settings-main stack">
          {user && <AccountLine session={session} onClick={() => go('account')} />}
          {session.cloud && !user && <Row icon={Shield} label={t('signInSync')} onClick={() => go('login')} />}
          <div className="field">
            <span>{t('appearance')}</span>
            <Segment
              label={t('appearance')}
              value={theme}
              options={[
                { id: 'dark', text: t('dark') },
                { id: 'light', text: t('light') },
              ]}
              onChange={(next) => setTheme(next)}
            />
          </div>
          <label className="field">
            <span>{t('language')}</span>
            <select value={preference} onChange={(e) => setLanguage(e.currentTarget.value as LanguagePreference)}>
              <option value="auto">{t('automatic')}</option>
              <option value="ru" lang="ru">
                Русский
              </option>
              <option value="en" lang="en">
                English
              </option>
            </select>
          </label>
          {work && (
            <Choice
              checked={!work.nav.cardKeysOff}
              label={x('boardShortcuts')}
              onChange={(checked) =>
                work.model.nav('user', (nav) => (nav.cardKeysOff = !checked), 'now')
              }
            />
          )}
          <div className="rows">
            <Row
              icon={Palette}
              label={x('themes')}
              onClick={() => {
                setBack('settings');
                go('appearance');
              }}
            />
            {work && emoji && <Row label={t('emojiProject')} onClick={emoji} />}
            {work && plugins && <Row label={t('plugins')} onClick={plugins} />}
            {work && agents && <Row label={t('connectAgents')} onClick={agents} />}
            {work && mcp && <Row label={t('mcp')} onClick={mcp} />}
            {work && notion && <Row label={t('importNotion')} onClick={notion} />}
            {work && <Row icon={Download} label={pick(exportRowLabel, locale)} onClick={() => go('exportProject')} />}
            {user && <Row icon={MonitorSmartphone} label={a('devices')} onClick={() => go('sessions')} />}
            {user && <Row icon={Shield} label={a('security')} onClick={() => go('security')} />}
            <Row icon={Shield} label={t('privacySettings')} onClick={() => go('privacySettings')} />
            {siteOrigin(session.web) && <Row icon={BookOpen} label={t('documentation')} onClick={() => void action.run(() => docsLink(session.web, locale))} />}
            <Row icon={Info} label={t('versionInfo')} trailing={session.env?.version} onClick={() => go('versionInfo')} />
          </div>
        </div>
      );
      break;
    case 'appearance':
      body = <ThemeEditor web={session.web} />;
      break;
    case 'versionInfo':
      body = <VersionPanel session={session} action={action} />;
      break;
    case 'privacySettings':
      body = (
        <div className="stack">
          {user && (
            <div className="rows">
              <Row icon={UserRound} label={a('myProfile')} onClick={() => go('account')} />
              {dataRow}
              <Row icon={Trash2} className="danger" label={a('deleteAccount')} onClick={() => go('deleteAccount')} />
            </div>
          )}
          <PrivacyNotice locale={locale} />
        </div>
      );
      break;
    case 'login':
      body = session.cloud && !user ? <SignInForm session={session} onFinish={onClose} /> : null;
      break;
    case 'account':
      body = user && (
        <div className="stack">
          <ProfileForm session={session} />
          <div className="rows">
            <Row
              icon={Palette}
              label={x('themes')}
              onClick={() => {
                setBack('account');
                go('appearance');
              }}
            />
            <Row icon={Shield} label={a('security')} onClick={() => go('security')} />
            <Row icon={MonitorSmartphone} label={a('devices')} onClick={() => go('sessions')} />
            {dataRow}
            <Row
              icon={LogOut}
              label={a('signOut')}
              disabled={action.busy}
              onClick={() =>
                void action.run(async () => {
                  await session.logout();
                  onClose();
                })
              }
            />
            <Row icon={Trash2} className="danger" label={a('deleteAccount')} onClick={() => go('deleteAccount')} />
          </div>
        </div>
      );
      break;
    case 'security':
      body = user && <SecurityForm key={user.session} session={session} />;
      break;
    case 'sessions':
      body = user && <DevicesView key={user.session} session={session} action={action} />;
      break;
    case 'deleteAccount':
      body = user && <DeleteAccountForm session={session} action={action} onDone={onClose} />;
      break;
    case 'exportProject':
      body = work ? <ExportView session={session} work={work} action={action} onStatus={setStatus} /> : null;
      break;
  }

  return (
    <Dialog title={title} onClose={onClose} size={view === 'account' ? 'wide' : 'normal'} busy={versionBusy} className="settings-dialog">
      <div ref={content} className="settings-view">
        {body}
        {status && <p role="status">{t(status)}</p>}
        {view !== 'versionInfo' && <ErrorLine error={action.error} />}
        {view !== 'settings' && (
          <Button icon={ArrowLeft} disabled={versionBusy} onClick={() => go(view === 'appearance' ? back : 'settings')}>
            {t('back')}
          </Button>
        )}
      </div>
    </Dialog>
  );
}
