// Switching two-factor sign-in on and off, apart from the screen that shows it.

import { api } from '../../services/api';
import type { User } from '../../services/records';
import { useSessionStore } from '../../stores/session';

export interface TwoFactorDeps {
  enable(code: string): Promise<{ recoveryCodes: string[] }>;
  disable(password: string): Promise<void>;
  me(): Promise<User>;
  setUser(user: User): void;
  currentUser(): User | null;
}

const liveDeps: TwoFactorDeps = {
  enable: api.enableTwoFactor,
  disable: api.disableTwoFactor,
  me: api.me,
  setUser: (user) => useSessionStore.getState().setUser(user),
  currentUser: () => useSessionStore.getState().user,
};

function refreshAccount(deps: TwoFactorDeps): Promise<void> {
  return deps.me().then(deps.setUser, (error: unknown) => {
    console.warn(`refreshing account: ${error instanceof Error ? error.message : String(error)}`);
  });
}

/**
 * Turns two-factor on and returns the recovery codes as soon as the service accepted the code.
 * The codes are shown only once, so a failing account refresh afterwards must not lose them:
 * the local account is marked at once and the refresh runs on its own.
 */
export async function enableTwoFactor(code: string, deps: TwoFactorDeps = liveDeps): Promise<string[]> {
  const { recoveryCodes } = await deps.enable(code);
  const user = deps.currentUser();
  if (user) deps.setUser({ ...user, two_factor_enabled: true });
  void refreshAccount(deps);
  return recoveryCodes;
}

/** Turns two-factor off with the password; the account is marked off once the service agreed. */
export async function disableTwoFactor(password: string, deps: TwoFactorDeps = liveDeps): Promise<void> {
  await deps.disable(password);
  const user = deps.currentUser();
  if (user) deps.setUser({ ...user, two_factor_enabled: false });
  void refreshAccount(deps);
}
