// The administration section of service administrators: the reports members filed and every
// account, with closing and reopening. Reasons and excerpts are members' text, shown as text
// with their line breaks.

import { useCallback, useEffect, useState } from 'react';
import { SettingsBlock } from '../../components/settings/blocks';
import { failureText } from '../../components/use_form_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import type { AdminAccount, AdminReport, Id } from '../../services/records';
import '../../components/people/people.css';
import { closableFromReport, matchingAccounts, pendingReports } from './admin_lists';

function shortDate(iso: string): string {
  return new Date(iso).toLocaleDateString(undefined, { day: 'numeric', month: 'short', year: 'numeric' });
}

export function AdminSettings() {
  const [accounts, setAccounts] = useState<AdminAccount[]>([]);
  const [reports, setReports] = useState<AdminReport[]>([]);
  const [error, setError] = useState<string | null>(null);
  const [confirming, setConfirming] = useState<Id | null>(null);
  const [search, setSearch] = useState('');

  const load = useCallback(async () => {
    const [nextAccounts, nextReports] = await Promise.all([api.adminAccounts(), api.adminReports()]);
    setAccounts(nextAccounts);
    setReports(nextReports);
  }, []);

  useEffect(() => {
    load().catch((failure: unknown) => setError(failureText(failure)));
  }, [load]);

  const act = (action: () => Promise<void>) => {
    setError(null);
    setConfirming(null);
    action()
      .then(load)
      .catch((failure: unknown) => setError(failureText(failure)));
  };

  const pending = pendingReports(reports);
  const shown = matchingAccounts(accounts, search);
  return (
    <>
      {error !== null && (
        <p className="error" role="alert">
          {error}
        </p>
      )}
      <SettingsBlock
        title={translate('Şikâyetler')}
        hint={translate(
          'Üyelerin bakılmasını istediği mesajlar ve kişiler. Mesajın metni şikâyet anında kopyalanır; sonradan silinse de burada kalır.',
        )}
      >
        {pending.length === 0 ? (
          <p className="hint">{translate('Bekleyen şikâyet yok.')}</p>
        ) : (
          <ul className="friend-list" data-testid="admin-reports">
            {pending.map((report) => (
              <li key={report.id} className="admin-row" data-testid="admin-report">
                <div className="admin-row-lines">
                  <div className="admin-name">{report.about_name}</div>
                  <div className="hint">
                    {translate('{name} şikâyet etti · {date}', {
                      name: report.reporter_name,
                      date: shortDate(report.created_at),
                    })}
                    {report.place ? ` · ${report.place}` : ''}
                  </div>
                  <p className="admin-reason">{report.reason}</p>
                  {report.excerpt && <p className="admin-excerpt">{report.excerpt}</p>}
                </div>
                <div className="friend-actions">
                  <button
                    type="button"
                    className="btn btn-quiet"
                    onClick={() => act(() => api.adminResolveReport(report.id))}
                  >
                    {translate('Bakıldı, kapat')}
                  </button>
                  {closableFromReport(accounts, report) && (
                    <button
                      type="button"
                      className="btn btn-danger"
                      onClick={() =>
                        act(async () => {
                          await api.adminSetDisabled(report.about_user_id, true);
                          await api.adminResolveReport(report.id);
                        })
                      }
                    >
                      {translate('Hesabı kapat')}
                    </button>
                  )}
                </div>
              </li>
            ))}
          </ul>
        )}
      </SettingsBlock>
      <SettingsBlock
        title={translate('Hesaplar')}
        hint={translate(
          'Kapatılan hesap her yerde oturumdan düşer ve giriş yapamaz. Yazdıkları silinmez; hesabı yeniden açarsan her şey yerinde durur.',
        )}
      >
        <input
          name="accountSearch"
          type="search"
          aria-label={translate('Hesap ara')}
          placeholder={translate('Hesap ara')}
          value={search}
          onChange={(event) => setSearch(event.target.value)}
        />
        <ul className="friend-list" data-testid="admin-accounts">
          {shown.map((account) => {
            const closed = account.disabled_at !== null;
            return (
              <li
                key={account.id}
                className="admin-row"
                data-testid="admin-account"
                data-user={account.id}
                data-closed={closed || undefined}
              >
                <div className="admin-row-lines">
                  <div>
                    <span className="admin-name">{account.display_name}</span>
                    {account.is_admin && <span className="tag">{translate('Yönetici')}</span>}
                    {closed && <span className="tag">{translate('Kapalı')}</span>}
                  </div>
                  <div className="hint">
                    {account.username}
                    {account.email ? ` · ${account.email}` : ''}
                    {' · '}
                    {translate('{date} tarihinde katıldı', { date: shortDate(account.created_at) })}
                  </div>
                </div>
                <div className="friend-actions">
                  {closed ? (
                    <button
                      type="button"
                      className="btn btn-quiet"
                      onClick={() => act(() => api.adminSetDisabled(account.id, false))}
                    >
                      {translate('Yeniden aç')}
                    </button>
                  ) : account.is_admin ? null : confirming === account.id ? (
                    <>
                      <button type="button" className="btn btn-quiet" onClick={() => setConfirming(null)}>
                        {translate('Vazgeç')}
                      </button>
                      <button
                        type="button"
                        className="btn btn-danger"
                        onClick={() => act(() => api.adminSetDisabled(account.id, true))}
                      >
                        {translate('Evet, kapat')}
                      </button>
                    </>
                  ) : (
                    <button type="button" className="btn btn-danger" onClick={() => setConfirming(account.id)}>
                      {translate('Hesabı kapat')}
                    </button>
                  )}
                </div>
              </li>
            );
          })}
        </ul>
      </SettingsBlock>
    </>
  );
}
