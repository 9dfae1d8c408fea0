// Persisted stores: what lands in local storage, what loads back before the first render, the
// voice store's migration, and life without storage. Each case loads the store modules afresh
// over a prepared storage, as a page start does.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installMemoryStorage, type MemoryStorage } from '../test/memory_storage';

let storage: MemoryStorage;

beforeEach(() => {
  vi.resetModules();
  storage = installMemoryStorage();
});

afterEach(() => {
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

function stored(key: string): { state: Record<string, unknown>; version: number } {
  return JSON.parse(storage.getItem(key) ?? 'null') as { state: Record<string, unknown>; version: number };
}

async function loadStores() {
  return {
    app: await import('./session'),
    navigation: await import('./navigation'),
    servers: await import('./servers'),
    language: await import('./language'),
    theme: await import('./theme'),
    prefs: await import('./prefs'),
    voice: await import('./voice'),
  };
}

describe('persisted shape', () => {
  it('writes each store under its key with its version after every change', async () => {
    const { app, navigation, servers, language, theme, prefs, voice } = await loadStores();
    app.useSessionStore.getState().setSession('tok-1', {
      id: 'u1',
      username: 'ada',
      display_name: 'Ada',
      two_factor_enabled: false,
      is_admin: false,
    });
    servers.useServersStore.setState({ servers: [{ id: 's1', name: 'S', owner_id: 'u1', invite_code: 'x' }] });
    navigation.useNavigationStore.getState().selectServer('s1');
    language.setLanguage('en');
    theme.setTheme('petrol');
    prefs.usePrefs.setState({ streamVolume: 0.3 });
    voice.useVoice.setState({ outputVolume: 1.5, status: 'connected', channelId: 'c9' });

    const appEntry = stored('morvo-app');
    expect(appEntry.version).toBe(0);
    expect(Object.keys(appEntry.state).sort()).toEqual(['currentServerId', 'serverUrl', 'token', 'user']);
    expect(appEntry.state.token).toBe('tok-1');
    expect(appEntry.state.currentServerId).toBe('s1');
    expect(stored('morvo-language')).toEqual({ state: { language: 'en' }, version: 0 });
    expect(stored('morvo-theme')).toEqual({ state: { theme: 'petrol' }, version: 0 });
    expect(stored('morvo-prefs').state.streamVolume).toBe(0.3);
    expect(Object.keys(stored('morvo-prefs').state)).toHaveLength(17);

    const voiceEntry = stored('morvo-voice');
    expect(voiceEntry.version).toBe(3);
    expect(Object.keys(voiceEntry.state).sort()).toEqual([...voice.voiceSettingKeys].sort());
    expect(voiceEntry.state.outputVolume).toBe(1.5);
  });
});

describe('loading', () => {
  it.each([
    [
      'only a token: other fields keep their defaults',
      { state: { token: 't' }, version: 0 },
      { token: 't', serverUrl: 'default' },
    ],
    [
      'another version without a migration: ignored',
      { state: { token: 't' }, version: 4 },
      { token: null, serverUrl: 'default' },
    ],
    ['not JSON: ignored', 'not json', { token: null, serverUrl: 'default' }],
    ['empty: defaults', '', { token: null, serverUrl: 'default' }],
  ])('morvo-app %s', async (_name, entry, expected) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    storage.setItem('morvo-app', typeof entry === 'string' ? entry : JSON.stringify(entry));
    const { app } = await loadStores();
    const state = app.useSessionStore.getState();
    expect(state.token).toBe(expected.token);
    expect(state.serverUrl).toBe(app.defaultServerUrl);
  });

  it('a record written by the single app store loads into the session and the route, unchanged until edited', async () => {
    const user = {
      id: 'u1',
      username: 'ada',
      display_name: 'Ada',
      two_factor_enabled: true,
      is_admin: false,
      avatar_version: 3,
    };
    const entry = JSON.stringify({
      state: { serverUrl: 'https://chat.example/', token: 'tok-7', user, currentServerId: 's4' },
      version: 0,
    });
    storage.setItem('morvo-app', entry);
    const { app, navigation } = await loadStores();
    expect(app.useSessionStore.getState()).toMatchObject({ serverUrl: 'https://chat.example/', token: 'tok-7', user });
    expect(navigation.useNavigationStore.getState().route).toEqual({
      kind: 'server',
      server: { serverId: 's4', channelId: null },
      peerId: null,
    });
    navigation.useNavigationStore.getState().showDm('u2');
    expect(storage.getItem('morvo-app')).toBe(entry);
    navigation.useNavigationStore.getState().selectServer('s5');
    app.useSessionStore.getState().setServerUrl('https://chat.example/');
    expect(stored('morvo-app')).toEqual({
      ...JSON.parse(entry),
      state: { ...JSON.parse(entry).state, currentServerId: 's5' },
    });
  });

  it('a field of the wrong type keeps its default; unknown fields are not taken', async () => {
    storage.setItem(
      'morvo-app',
      JSON.stringify({ state: { token: 5, serverUrl: 'https://x.test', servers: [1] }, version: 0 }),
    );
    const { app, servers } = await loadStores();
    expect(app.useSessionStore.getState()).toMatchObject({ token: null, serverUrl: 'https://x.test' });
    expect(servers.useServersStore.getState().servers).toEqual([]);
  });
});

describe('address the program was started with', () => {
  const user = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };
  const signedIn = { serverUrl: 'https://chat.example/', token: 'tok-7', user, currentServerId: 's4' };
  it.each([
    ['none: the stored record as it is', null, signedIn, signedIn],
    ['the stored address up to trailing "/": still signed in', 'https://chat.example', signedIn, signedIn],
    [
      'another service: its address, signed out, no server chosen',
      'http://127.0.0.1:4100',
      signedIn,
      { serverUrl: 'http://127.0.0.1:4100', token: null, user: null, currentServerId: null },
    ],
    [
      'nothing stored: its address',
      ' http://127.0.0.1:4100 ',
      undefined,
      { serverUrl: 'http://127.0.0.1:4100', token: null, user: null, currentServerId: null },
    ],
  ])('%s', async (_name, launchUrl, storedState, expected) => {
    const { FakeShell } = await import('../shell/fake_shell');
    const bridge = { ...new FakeShell().bridgeFor('main'), serverUrl: launchUrl };
    (globalThis as { window?: unknown }).window = { __MORVO__: bridge };
    if (storedState) storage.setItem('morvo-app', JSON.stringify({ state: storedState, version: 0 }));
    const { app, navigation } = await loadStores();
    const { serverUrl, token, user: account } = app.useSessionStore.getState();
    expect({ serverUrl, token, user: account }).toEqual({
      serverUrl: expected.serverUrl,
      token: expected.token,
      user: expected.user,
    });
    const route = navigation.useNavigationStore.getState().route;
    expect(route.kind === 'server' ? (route.server?.serverId ?? null) : null).toBe(expected.currentServerId);
  });
});

describe('voice migration', () => {
  it.each([
    ['v2, outputVolume 0.7 is doubled', 2, false, { outputVolume: 0.7 }, { outputVolume: 1.4 }],
    ['v2, outputVolume 1.2 stays', 2, false, { outputVolume: 1.2 }, { outputVolume: 1.2 }],
    [
      'v2 without outputVolume keeps the default',
      2,
      false,
      { soundVolume: 0.5 },
      { outputVolume: 1, soundVolume: 0.5 },
    ],
    ['v1 gets trimDelay back on', 1, false, { trimDelay: false }, { trimDelay: true }],
    [
      'v0 in the shell: native engine and enhanced noise',
      0,
      true,
      { nativeEngine: false, noiseMode: 'standard', trimDelay: false, outputVolume: 0.5 },
      { nativeEngine: true, noiseMode: 'enhanced', trimDelay: true, outputVolume: 1 },
    ],
    [
      'v0 in a browser keeps the engine choice',
      0,
      false,
      { nativeEngine: false, noiseMode: 'standard' },
      { nativeEngine: false, noiseMode: 'standard', trimDelay: true },
    ],
  ])('%s, written back as version 3', async (_name, version, shell, state, expected) => {
    if (shell) {
      const { FakeShell } = await import('../shell/fake_shell');
      (globalThis as { window?: unknown }).window = { __MORVO__: new FakeShell().bridgeFor('main') };
    }
    storage.setItem('morvo-voice', JSON.stringify({ state, version }));
    const { voice } = await loadStores();
    expect(voice.useVoice.getState()).toMatchObject(expected);
    const written = stored('morvo-voice');
    expect(written.version).toBe(3);
    expect(written.state).toMatchObject(expected);
  });

  it('defaults to enhanced noise suppression only inside the shell', async () => {
    const { voice } = await loadStores();
    expect(voice.useVoice.getState().noiseMode).toBe('standard');
    expect(voice.defaultVoiceSettings(true).noiseMode).toBe('enhanced');
  });
});

describe('without local storage', () => {
  it.each([
    ['absent', () => Object.defineProperty(globalThis, 'localStorage', { value: undefined, configurable: true })],
    [
      'throwing on access',
      () =>
        Object.defineProperty(globalThis, 'localStorage', {
          configurable: true,
          get() {
            throw new Error('SecurityError');
          },
        }),
    ],
    [
      'refusing writes',
      () => {
        const broken = installMemoryStorage();
        broken.setItem = () => {
          throw new Error('QuotaExceededError');
        };
      },
    ],
  ])('%s: stores work in memory and warn', async (_name, breakStorage) => {
    breakStorage();
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const { app, voice } = await loadStores();
    app.useSessionStore.getState().setServerUrl('https://other.test');
    voice.useVoice.setState({ inputGain: 1.5 });
    expect(app.useSessionStore.getState().serverUrl).toBe('https://other.test');
    expect(voice.useVoice.getState().inputGain).toBe(1.5);
    expect(warn).toHaveBeenCalled();
    expect(warn.mock.calls.flat().join(' ')).toMatch(/storage/);
  });
});

describe('theme and language', () => {
  it('offers theme labels that have English texts', async () => {
    const { theme } = await loadStores();
    const { englishStrings } = await import('../i18n/english');
    for (const choice of theme.themeChoices) expect(englishStrings.has(choice.label)).toBe(true);
  });

  it.each([
    ['tr-TR', 'tr'],
    ['TR', 'tr'],
    ['en-US', 'en'],
    ['de', 'en'],
    ['', 'en'],
  ])('browser language %j -> %s', async (browser, expected) => {
    const { language } = await loadStores();
    expect(language.detectLanguage(browser)).toBe(expected);
    expect(language.dateLocale(expected as 'tr' | 'en')).toBe(expected === 'tr' ? 'tr-TR' : 'en-GB');
  });
});
