import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestService, type TestService } from '../../test-service/service';
import { useSessionStore } from '../stores/session';
import { resetStores } from '../test/stores';
import { api } from './api';
import {
  acceptablePublicUrl,
  applyPublicUrl,
  followServerAddress,
  forgetPublicUrl,
  inviteLink,
  publicBase,
  socketTarget,
} from './server_address';
import { waitFor } from '../test/wait';

describe('socketTarget', () => {
  it.each([
    ['https://chat.test', 'https://chat.test', '/socket.io'],
    ['https://chat.test///', 'https://chat.test', '/socket.io'],
    ['https://chat.test/morvo/', 'https://chat.test', '/morvo/socket.io'],
    ['http://127.0.0.1:3000/a/b', 'http://127.0.0.1:3000', '/a/b/socket.io'],
  ])('%s -> %s with path %s', (address, origin, path) => {
    expect(socketTarget(address)).toEqual({ origin, path });
  });
});

describe('acceptablePublicUrl', () => {
  it.each([
    ['https://pub.test/', 'https://old.test', 'https://pub.test'],
    ['http://pub.test', 'http://old.test', 'http://pub.test'],
    ['https://pub.test', 'http://old.test', 'https://pub.test'],
    ['http://pub.test', 'https://old.test', null],
    ['javascript:alert(1)', 'https://old.test', null],
    ['ftp://pub.test', 'http://old.test', null],
    ['pub.test', 'http://old.test', null],
    ['   ', 'http://old.test', null],
    [42, 'http://old.test', null],
  ])('%j announced while on %s -> %j', (announced, current, expected) => {
    expect(acceptablePublicUrl(announced, current)).toBe(expected);
  });
});

describe('applyPublicUrl against the service', () => {
  let svc: TestService;

  beforeEach(() => {
    forgetPublicUrl();
  });

  afterEach(async () => {
    await svc?.stop();
  });

  async function start(publicUrl: string, stored: (url: string) => string) {
    svc = await startTestService({ publicUrl });
    resetStores({ serverUrl: stored(svc.url) });
  }

  it('adopts the announced address and builds links on it', async () => {
    await start('https://pub.test//', (url) => url);
    await applyPublicUrl(api.authConfig);
    expect(useSessionStore.getState().serverUrl).toBe('https://pub.test');
    expect(inviteLink('ab12')).toBe('https://pub.test/davet/ab12');
  });

  it('leaves the address alone when it equals the announced one up to trailing slashes', async () => {
    svc = await startTestService();
    svc.config.publicUrl = `${svc.url}/`;
    resetStores({ serverUrl: `${svc.url}//` });
    const changes = vi.fn();
    const stop = useSessionStore.subscribe((s, p) => s.serverUrl !== p.serverUrl && changes());
    await applyPublicUrl(api.authConfig);
    stop();
    expect(changes).not.toHaveBeenCalled();
    expect(publicBase()).toBe(svc.url);
  });

  it('changes nothing without an announcement', async () => {
    await start('', (url) => url);
    await applyPublicUrl(api.authConfig);
    expect(useSessionStore.getState().serverUrl).toBe(svc.url);
    expect(publicBase()).toBe(svc.url);
  });

  it('refuses to turn an https address into plain http', async () => {
    resetStores({ serverUrl: 'https://chat.test/' });
    await applyPublicUrl(async () => ({ publicUrl: 'http://chat.test' }));
    expect(useSessionStore.getState().serverUrl).toBe('https://chat.test/');
    expect(publicBase()).toBe('https://chat.test');
  });

  it('failures are silent and the stored address stays', async () => {
    await start('https://pub.test', () => 'http://127.0.0.1:9/');
    await applyPublicUrl(api.authConfig);
    expect(useSessionStore.getState().serverUrl).toBe('http://127.0.0.1:9/');
  });

  it('drops an answer that arrives after the user changed the address', async () => {
    await start('https://pub.test', (url) => url);
    svc.inject({ path: '/api/auth/config', delayMs: 100, times: 1 });
    const pending = applyPublicUrl(api.authConfig);
    useSessionStore.getState().setServerUrl('https://elsewhere.test');
    await pending;
    expect(useSessionStore.getState().serverUrl).toBe('https://elsewhere.test');
    expect(publicBase()).toBe('https://elsewhere.test');
  });

  it('forgets the announcement when the address changes and asks the new server', async () => {
    await start('https://pub.test', (url) => url);
    await applyPublicUrl(api.authConfig);
    const stop = followServerAddress(api.authConfig, 10);
    const other = await startTestService({ publicUrl: 'https://other-pub.test' });
    try {
      useSessionStore.getState().setServerUrl(other.url);
      expect(publicBase()).toBe(other.url);
      await waitFor(() => expect(useSessionStore.getState().serverUrl).toBe('https://other-pub.test'));
      expect(inviteLink('x')).toBe('https://other-pub.test/davet/x');
    } finally {
      stop();
      await other.stop();
    }
  });
});
