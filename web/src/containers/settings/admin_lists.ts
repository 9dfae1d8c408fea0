// What the administration section lists: plain functions of the service's answers.

import type { AdminAccount, AdminReport } from '../../services/records';

/** Reports not yet looked at, in the order they came. */
export function pendingReports(reports: ReadonlyArray<AdminReport>): AdminReport[] {
  return reports.filter((r) => r.resolved_at === null || r.resolved_at === undefined);
}

/** Accounts whose user name, display name or e-mail holds the trimmed search, ignoring case. */
export function matchingAccounts(accounts: ReadonlyArray<AdminAccount>, search: string): AdminAccount[] {
  const wanted = search.trim().toLocaleLowerCase();
  if (wanted === '') return [...accounts];
  return accounts.filter((a) =>
    [a.username, a.display_name, a.email ?? ''].some((field) => field.toLocaleLowerCase().includes(wanted)),
  );
}

/** A reported account can be closed from its report when it is listed, open and no administrator. */
export function closableFromReport(accounts: ReadonlyArray<AdminAccount>, report: AdminReport): boolean {
  const account = accounts.find((a) => a.id === report.about_user_id);
  return account !== undefined && account.disabled_at === null && !account.is_admin;
}
