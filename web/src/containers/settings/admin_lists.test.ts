import { describe, expect, it } from 'vitest';
import type { AdminAccount, AdminReport } from '../../services/records';
import { closableFromReport, matchingAccounts, pendingReports } from './admin_lists';

function account(id: string, fields: Partial<AdminAccount> = {}): AdminAccount {
  return {
    id,
    username: id,
    display_name: id,
    email: null,
    is_admin: false,
    disabled_at: null,
    created_at: '2026-01-01T00:00:00Z',
    ...fields,
  };
}

function report(id: string, about: string, resolved_at: string | null = null): AdminReport {
  return {
    id,
    about_user_id: about,
    about_name: about,
    reporter_name: 'r',
    created_at: '2026-01-01T00:00:00Z',
    reason: 'x',
    resolved_at,
  };
}

const accounts = [
  account('ada', { display_name: 'Ada Lovelace', email: 'Ada@Example.org' }),
  account('root', { is_admin: true }),
  account('gone', { disabled_at: '2026-02-01T00:00:00Z' }),
];

describe('matchingAccounts', () => {
  it.each([
    ['', ['ada', 'root', 'gone']],
    ['  LOVE ', ['ada']],
    ['example.ORG', ['ada']],
    ['o', ['ada', 'root', 'gone']],
    ['nobody', []],
  ])('%j -> %j', (search, ids) => {
    expect(matchingAccounts(accounts, search).map((a) => a.id)).toEqual(ids);
  });
});

describe('reports', () => {
  it('keeps the pending ones in the order received', () => {
    const list = [report('1', 'ada'), report('2', 'ada', '2026-03-01T00:00:00Z'), report('3', 'gone')];
    expect(pendingReports(list).map((r) => r.id)).toEqual(['1', '3']);
  });

  it.each([
    ['ada', true],
    ['root', false],
    ['gone', false],
    ['unlisted', false],
  ])('closing %s from its report: %s', (about, closable) => {
    expect(closableFromReport(accounts, report('1', about))).toBe(closable);
  });
});
