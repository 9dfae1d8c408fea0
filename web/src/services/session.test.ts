import { afterEach, expect, it, vi } from 'vitest';
import { useNavigationStore } from '../stores/navigation';
import { useSessionStore } from '../stores/session';
import { api } from './api';
import { signOut } from './session';

afterEach(() => vi.restoreAllMocks());

const ada = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

it.each([
  ['never answers (the request has no time-out)', () => new Promise<void>(() => undefined)],
  ['fails', () => Promise.reject(new Error('Sunucuya ulaşılamıyor'))],
])(
  'clears the local session at once when the service %s, after sending the request with the token',
  async (_name, answer) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    useSessionStore.getState().setSession('tok-1', ada);
    useNavigationStore.getState().showSettings('account');
    const tokenAtCall: Array<string | null> = [];
    vi.spyOn(api, 'logout').mockImplementation(() => {
      tokenAtCall.push(useSessionStore.getState().token);
      return answer();
    });
    signOut();
    expect(tokenAtCall).toEqual(['tok-1']);
    expect(useSessionStore.getState()).toMatchObject({ token: null, user: null });
    expect(useNavigationStore.getState().settingsSection).toBeNull();
    await Promise.resolve();
  },
);
