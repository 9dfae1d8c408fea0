// The account section's security blocks: sign-in details, password, two-factor, sessions.

import { useEffect, useState } from 'react';
import { PasswordInput } from '../../components/login/Field';
import { kPasswordLength } from '../../components/login/fields';
import { SettingsBlock } from '../../components/settings/blocks';
import { ResultLine, useSettingsAction } from '../../components/settings/use_settings_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import type { LoginSession, User } from '../../services/records';
import { dateLocale } from '../../stores/language';
import { ProfileSettings } from './ProfileSettings';
import { TwoFactorSettings } from './TwoFactorSettings';

export function AccountSettings({ user }: { user: User }) {
  return (
    <>
      <ProfileSettings user={user} />
      <SettingsBlock title={translate('Giriş bilgileri')}>
        <dl className="rows">
          <div>
            <dt>{translate('Kullanıcı adı')}</dt>
            <dd className="selectable">{user.username}</dd>
          </div>
          <div>
            <dt>{translate('E-posta')}</dt>
            <dd className="selectable">{user.email ? user.email : translate('Yok')}</dd>
          </div>
        </dl>
      </SettingsBlock>
      <PasswordSettings />
      <TwoFactorSettings enabled={user.two_factor_enabled} />
      <SessionList />
    </>
  );
}

function PasswordSettings() {
  const [current, setCurrent] = useState('');
  const [next, setNext] = useState('');
  const action = useSettingsAction();
  return (
    <SettingsBlock title={translate('Şifre')}>
      <form
        className="block"
        onSubmit={(event) => {
          event.preventDefault();
          void action
            .run(
              () => api.changePassword(current, next),
              translate('Şifren değişti. Diğer cihazlardaki oturumlar kapatıldı.'),
            )
            .then((ok) => {
              if (!ok) return;
              setCurrent('');
              setNext('');
            });
        }}
      >
        <PasswordInput
          label={translate('Mevcut şifre')}
          name="currentPassword"
          autoComplete="current-password"
          value={current}
          onValue={setCurrent}
        />
        <PasswordInput
          label={translate('Yeni şifre (en az 8 karakter)')}
          name="newPassword"
          autoComplete="new-password"
          minLength={kPasswordLength.min}
          maxLength={kPasswordLength.max}
          value={next}
          onValue={setNext}
        />
        <div className="actions">
          <button
            type="submit"
            className="btn btn-quiet"
            disabled={action.busy || current === '' || next.length < kPasswordLength.min}
          >
            {translate('Şifreyi değiştir')}
          </button>
        </div>
        <ResultLine result={action.result} />
      </form>
    </SettingsBlock>
  );
}

function formatSessionDate(iso: string): string {
  return new Date(iso).toLocaleString(dateLocale(), {
    day: 'numeric',
    month: 'long',
    year: 'numeric',
    hour: '2-digit',
    minute: '2-digit',
  });
}

function SessionList() {
  const [sessions, setSessions] = useState<LoginSession[]>([]);
  const action = useSettingsAction();
  useEffect(() => {
    let current = true;
    api.listSessions().then(
      (list) => current && setSessions(list),
      () => undefined,
    );
    return () => {
      current = false;
    };
  }, []);
  const others = sessions.filter((s) => !s.current).length;
  return (
    <SettingsBlock
      title={translate('Oturumlar')}
      hint={translate(
        'Hesabının açık olduğu cihazlar. Tanımadığın bir giriş görürsen diğerlerinden çık ve şifreni değiştir.',
      )}
    >
      {sessions.length > 0 && (
        <div className="rows" data-testid="sessions">
          {sessions.map((session, index) => (
            <div key={`${session.created_at}-${index}`}>
              <span>
                {translate('{date} tarihinde giriş yapıldı', { date: formatSessionDate(session.created_at) })}
              </span>
              {session.current && <span className="tag tag-on">{translate('Bu cihaz')}</span>}
            </div>
          ))}
        </div>
      )}
      <div className="actions">
        <button
          type="button"
          className="btn btn-quiet"
          disabled={others === 0 || action.busy}
          onClick={() =>
            void action.run(async () => {
              await api.logoutOthers();
              setSessions(await api.listSessions());
            }, translate('Diğer cihazlardaki oturumlar kapatıldı.'))
          }
        >
          {translate('Diğer cihazlardan çık')}
          {others > 0 ? ` (${others})` : ''}
        </button>
      </div>
      <ResultLine result={action.result} />
    </SettingsBlock>
  );
}
