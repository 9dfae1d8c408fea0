import { describe, expect, it, vi } from 'vitest';
import type { User } from '../../services/records';
import { disableTwoFactor, enableTwoFactor, type TwoFactorDeps } from './two_factor';

const ada: User = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

/** Stands in for the REST client and the app store. */
function fakeDeps(me: () => Promise<User>) {
  const deps = {
    user: ada as User | null,
    enable: vi.fn(async () => ({ recoveryCodes: ['a1', 'b2'] })),
    disable: vi.fn(async () => undefined),
    me: vi.fn(me),
    setUser: (user: User) => {
      deps.user = user;
    },
    currentUser: () => deps.user,
  };
  return deps satisfies TwoFactorDeps;
}

describe('enableTwoFactor', () => {
  it.each([
    ['the refresh fails', () => Promise.reject(new Error('offline'))],
    ['the refresh never answers', () => new Promise<User>(() => undefined)],
  ])('returns the recovery codes and marks the account on when %s', async (_name, me) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const deps = fakeDeps(me);
    await expect(enableTwoFactor('123456', deps)).resolves.toEqual(['a1', 'b2']);
    expect(deps.enable).toHaveBeenCalledWith('123456');
    expect(deps.user?.two_factor_enabled).toBe(true);
  });

  it('takes the refreshed account when it arrives', async () => {
    const fresh = { ...ada, two_factor_enabled: true, display_name: 'Ada L.' };
    const deps = fakeDeps(async () => fresh);
    await enableTwoFactor('123456', deps);
    await vi.waitFor(() => expect(deps.user).toEqual(fresh));
  });

  it('leaves the account as it was when the code is refused', async () => {
    const deps = fakeDeps(async () => ada);
    deps.enable.mockRejectedValueOnce(new Error('That code is not right'));
    await expect(enableTwoFactor('000000', deps)).rejects.toThrow('That code is not right');
    expect(deps.user?.two_factor_enabled).toBe(false);
    expect(deps.me).not.toHaveBeenCalled();
  });
});

describe('disableTwoFactor', () => {
  it('marks the account off once the service agreed, even when the refresh fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const deps = fakeDeps(() => Promise.reject(new Error('offline')));
    deps.user = { ...ada, two_factor_enabled: true };
    await disableTwoFactor('pw', deps);
    expect(deps.disable).toHaveBeenCalledWith('pw');
    expect(deps.user.two_factor_enabled).toBe(false);
  });
});
