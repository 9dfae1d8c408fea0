// @vitest-environment happy-dom
// A change of language rebuilds the main view: it unmounts and mounts again, so the session's
// services restart, while the page-long ones started once stay started. The service, the
// socket and the loaders are fakes here; the browser tests run the real ones.

import { act } from 'react';
import { createRoot } from 'react-dom/client';
import { beforeEach, expect, it, vi } from 'vitest';

const calls: string[] = [];
vi.mock('./services/realtime', () => ({
  connectRealtime: () => calls.push('connect'),
  disconnectRealtime: () => calls.push('disconnect'),
}));
vi.mock('./services/loaders', () => ({
  loadServers: async () => calls.push('servers'),
  loadFriends: async () => calls.push('friends'),
  loadChannels: async () => undefined,
  loadSounds: async () => undefined,
}));
vi.mock('./services/server_address', async (original) => ({
  ...(await original<typeof import('./services/server_address')>()),
  applyPublicUrl: async () => {
    calls.push('publicUrl');
  },
  followServerAddress: () => () => undefined,
}));
vi.mock('./services/api', async (original) => {
  const real = await original<typeof import('./services/api')>();
  return {
    ...real,
    api: {
      ...real.api,
      me: () => new Promise(() => undefined),
      listSessions: () => new Promise(() => undefined),
    },
  };
});

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
});

it('restarts the session services on a language change but starts the page-long ones once', async () => {
  const { useSessionStore } = await import('./stores/session');
  const { useNavigationStore } = await import('./stores/navigation');
  const { setLanguage } = await import('./stores/language');
  const { registerPageStart } = await import('./containers/page_start');
  const { Root } = await import('./Root');
  registerPageStart('updater', () => calls.push('start'));
  useSessionStore.getState().setSession('tok-1', {
    id: 'u1',
    username: 'ada',
    display_name: 'Ada',
    two_factor_enabled: false,
    is_admin: false,
  });
  useNavigationStore.getState().showSettings('account');
  setLanguage('tr');

  const host = document.createElement('div');
  await act(async () => createRoot(host).render(<Root />));
  expect(host.querySelector('[role=dialog]')?.getAttribute('aria-label')).toBe('Ayarlar');
  calls.push('|');
  await act(async () => setLanguage('en'));
  expect(host.querySelector('[role=dialog]')?.getAttribute('aria-label')).toBe('Settings');
  calls.push('|');
  await act(async () => setLanguage('tr'));

  expect(calls.join(' ')).toBe(
    'start publicUrl connect servers friends | disconnect publicUrl connect servers friends | disconnect publicUrl connect servers friends',
  );
  // The open dialog is store state and survives the rebuild.
  expect(host.querySelector('[role=dialog]')?.getAttribute('aria-label')).toBe('Ayarlar');
});
