// Wires the settings dialog to the stores. Sections filled by other areas go through their
// slots (section_slots.tsx) and open empty until filled.

import { useCallback, useState } from 'react';
import { PasswordInput } from '../../components/login/Field';
import { SettingsDialog, type SettingsSectionEntry } from '../../components/settings/SettingsDialog';
import { SegmentedChoice, SettingsBlock, ThemeCard } from '../../components/settings/blocks';
import { ResultLine, useSettingsAction } from '../../components/settings/use_settings_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { signOut } from '../../services/session';
import { useNavigationStore } from '../../stores/navigation';
import { useSessionStore } from '../../stores/session';
import { logout } from '../../stores/sign_out';
import { languageChoices, setLanguage, useLanguage, type Language } from '../../stores/language';
import { setTheme, themeChoices, useTheme } from '../../stores/theme';
import { AccountSettings } from './AccountSettings';
import { AdminSettings } from './AdminSettings';
import { SettingsSlotView } from './section_slots';
import { AboutSettings, AppSettings, NotificationSettings, PrivacySettings } from './ShellSettings';
import { LineIcon } from '../../components/LineIcon';

const kIconPaths: Record<string, string> = {
  account: 'M12 12a4 4 0 1 0 0-8 4 4 0 0 0 0 8zM4 21a8 8 0 0 1 16 0',
  voice: 'M12 3a3 3 0 0 0-3 3v6a3 3 0 0 0 6 0V6a3 3 0 0 0-3-3zM5 11a7 7 0 0 0 14 0M12 18v3',
  app: 'M3 5h18v12H3zM8 21h8',
  appearance:
    'M12 3a9 9 0 1 0 0 18c1 0 1.5-.8 1.5-1.5 0-1.2-1-1.5-1-2.5s.8-1.5 2-1.5H17a4 4 0 0 0 4-4c0-4.5-4-8.5-9-8.5z',
  notifications: 'M6 16V11a6 6 0 1 1 12 0v5l2 2H4zM10 21h4',
  privacy: 'M12 3l8 3v6c0 5-3.5 8-8 9-4.5-1-8-4-8-9V6z',
  admin: 'M4 21V10l8-6 8 6v11M9 21v-6h6v6',
  about: 'M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v6M12 7.5v.5',
};

function SectionIcon({ id }: { id: string }) {
  return (
    <LineIcon size={18}>
      <path d={kIconPaths[id] ?? ''} />
    </LineIcon>
  );
}

function sectionsFor(isAdmin: boolean): SettingsSectionEntry[] {
  const all: Array<[string, string]> = [
    ['account', translate('Hesabım')],
    ['voice', translate('Ses')],
    ['app', translate('Uygulama')],
    ['appearance', translate('Görünüm')],
    ['notifications', translate('Bildirimler')],
    ['privacy', translate('Gizlilik ve veri')],
    ['admin', translate('Yönetim')],
    ['about', translate('Hakkında')],
  ];
  return all
    .filter(([id]) => id !== 'admin' || isAdmin)
    .map(([id, label]) => ({ id, label, icon: <SectionIcon id={id} /> }));
}

export function SettingsContainer({ section }: { section: string }) {
  const user = useSessionStore((s) => s.user);
  const serverUrl = useSessionStore((s) => s.serverUrl);
  const close = useCallback(() => useNavigationStore.getState().showSettings(null), []);
  let content = null;
  if (section === 'account' && user) content = <AccountSettings user={user} />;
  else if (section === 'voice') content = <SettingsSlotView slot="voice" />;
  else if (section === 'app') content = <AppSettings />;
  else if (section === 'appearance') content = <AppearanceSettings />;
  else if (section === 'notifications') content = <NotificationSettings />;
  else if (section === 'privacy') content = <PrivacySettings deleteAccount={<DeleteAccount />} />;
  else if (section === 'admin' && user?.is_admin) content = <AdminSettings />;
  else if (section === 'about')
    content = <AboutSettings screenShareUsage={<SettingsSlotView slot="screenShareUsage" />} />;
  return (
    <SettingsDialog
      sections={sectionsFor(user?.is_admin === true)}
      current={section}
      displayName={user?.display_name ?? ''}
      subtitle={user?.email ? user.email : (user?.username ?? '')}
      serverUrl={serverUrl}
      onSection={(id) => useNavigationStore.getState().showSettings(id)}
      onClose={close}
      onSignOut={signOut}
    >
      {content}
    </SettingsDialog>
  );
}

function AppearanceSettings() {
  const theme = useTheme((s) => s.theme);
  const language = useLanguage((s) => s.language);
  return (
    <>
      <SettingsBlock title={translate('Tema')}>
        <div className="theme-cards" role="radiogroup" aria-label={translate('Tema')}>
          {themeChoices.map((choice) => (
            <ThemeCard
              key={choice.id}
              id={choice.id}
              label={translate(choice.label)}
              selected={theme === choice.id}
              onSelect={() => setTheme(choice.id)}
            />
          ))}
        </div>
      </SettingsBlock>
      <SettingsBlock title={translate('Dil')}>
        <SegmentedChoice<Language>
          label={translate('Dil')}
          hideLabel
          value={language}
          options={languageChoices.map((c) => [c.id, c.label] as const)}
          onChange={setLanguage}
        />
      </SettingsBlock>
    </>
  );
}

function DeleteAccount() {
  const [password, setPassword] = useState('');
  const action = useSettingsAction();
  return (
    <SettingsBlock
      title={translate('Hesabı sil')}
      hint={translate(
        'Hesabın, mesajların ve yüklediğin sesler kalıcı olarak silinir. Geri alınamaz. Sahibi olduğun sunucuları önce silmen gerekir.',
      )}
    >
      <form
        className="block"
        onSubmit={(event) => {
          event.preventDefault();
          void action.run(async () => {
            await api.deleteAccount(password);
            // The account is gone with its sessions: nothing to sign out of at the service.
            logout();
          }, null);
        }}
      >
        <PasswordInput
          label={translate('Şifre')}
          name="deletePassword"
          autoComplete="current-password"
          placeholder={translate('Onaylamak için şifreni gir')}
          value={password}
          onValue={setPassword}
        />
        <div className="actions">
          <button type="submit" className="btn btn-danger" disabled={password === '' || action.busy}>
            {translate('Hesabı sil')}
          </button>
        </div>
        <ResultLine result={action.result} />
      </form>
    </SettingsBlock>
  );
}
