import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../../test-service/service';
import type { ServerRec, UserRec } from '../../test-service/state';
import { openTextChannelId, selectedServerId, useNavigationStore } from '../stores/navigation';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { placeAt, resetStores } from '../test/stores';
import { probeHealth } from './api';
import { loadChannels, loadServers, loadSounds } from './loaders';

let svc: TestService;
let ada: UserRec;
let first: ServerRec;
let second: ServerRec;
const servers = () => useServersStore.getState();
const route = () => useNavigationStore.getState().route;

beforeEach(async () => {
  svc = await startTestService();
  ada = svc.seedUser({ username: 'ada' });
  first = svc.seedServer('Bir', ada.id).server;
  second = svc.seedServer('İki', ada.id).server;
  resetStores({ serverUrl: svc.url, token: svc.signIn(ada.id) });
});

afterEach(async () => {
  await svc.stop();
});

describe('loadServers', () => {
  it.each([
    ['no server chosen: the first one, keeping home', null, true, 'first', true],
    ['a server that is gone: the first one', 's-gone', false, 'first', false],
    ['a listed server stays', 'second', false, 'second', false],
  ])('%s', async (_name, current, home, expected, expectedHome) => {
    const ids: Record<string, string> = { first: first.id, second: second.id };
    placeAt(current === null ? null : (ids[current] ?? current), null, home);
    await loadServers();
    expect(servers().servers.map((s) => s.name)).toEqual(['Bir', 'İki']);
    expect(selectedServerId(route())).toBe(ids[expected]);
    expect(route().kind === 'home').toBe(expectedHome);
  });

  it('no servers at all: home', async () => {
    useSessionStore.setState({ token: svc.signIn(svc.seedUser({ username: 'yalnız' }).id) });
    placeAt('x');
    await loadServers();
    expect(servers().servers).toEqual([]);
    expect(route()).toMatchObject({ kind: 'home', server: null });
  });
});

describe('loadChannels and loadSounds', () => {
  it('close the open text channel when it is no longer listed', async () => {
    placeAt(first.id, 'c-deleted');
    await loadChannels();
    expect(servers().channels).toHaveLength(2);
    expect(openTextChannelId(route())).toBeNull();
  });

  it.each([
    ['channels', loadChannels, `/channels`],
    ['sounds', loadSounds, `/sounds`],
  ] as const)('drop an answer for %s that arrives after the server changed', async (_name, load, suffix) => {
    placeAt(first.id);
    svc.inject({ path: `/api/servers/${first.id}${suffix}`, delayMs: 100, times: 1 });
    const pending = load();
    placeAt(second.id);
    await pending;
    expect(servers().channels).toEqual([]);
    expect(servers().sounds).toEqual([]);
  });

  it('do nothing without a current server', async () => {
    await loadChannels();
    await loadSounds();
    expect(svc.requests).toEqual([]);
  });
});

describe('probeHealth', () => {
  it.each([
    ['a reachable service', () => `${svc.url}//`, true],
    ['a failing status', () => svc.url, false],
    ['an unreachable address', () => 'http://127.0.0.1:9', false],
  ])('%s', async (name, address, healthy) => {
    if (name === 'a failing status') svc.inject({ path: '/health', status: 503 });
    expect(await probeHealth(address())).toBe(healthy);
  });

  it('gives up after the time-out', async () => {
    svc.inject({ path: '/health', delayMs: 500 });
    expect(await probeHealth(svc.url, 50)).toBe(false);
  });

  it('sends no headers of the client', async () => {
    await probeHealth(svc.url);
    expect(svc.requests[0]?.caller).toBeNull();
    expect(svc.requests[0]?.headers.authorization).toBeUndefined();
    expect(['tr', 'en']).not.toContain(svc.requests[0]?.headers['accept-language']);
  });
});
