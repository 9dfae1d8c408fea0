import { beforeEach, describe, expect, it } from 'vitest';
import { create } from 'zustand';
import type { Message } from '../services/records';
import { placeAt, resetStores } from '../test/stores';
import { initialMessagesData, useMessagesStore } from './messages';
import { initialNavigationData, useNavigationStore } from './navigation';
import { initialPeopleData, usePeopleStore } from './people';
import { initialServersData, useServersStore } from './servers';
import { initialSessionData, useSessionStore } from './session';
import { logout, registerSignedInStore, signedInStoreNames } from './sign_out';

const me = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };
const message: Message = {
  id: 'm1',
  channel_id: 'c1',
  user_id: 'u2',
  author_name: 'Bob',
  content: 'hi',
  created_at: '2026-01-01T00:00:10.000Z',
  edited_at: null,
};

beforeEach(() => {
  resetStores();
  useSessionStore.getState().setSession('tok', me);
});

describe('logout', () => {
  it('clears the session and loaded lists but keeps the typed address and caches', () => {
    useSessionStore.setState({ serverUrl: 'https://mine.test/' });
    placeAt('s1', 'c1', true);
    useNavigationStore.setState({ voiceChat: 'v1', settingsSection: 'account' });
    useServersStore.setState({
      servers: [{ id: 's1', name: 'a', owner_id: 'u1', invite_code: 'i' }],
      membersVersion: 4,
    });
    useMessagesStore.setState({ messages: { c1: [message] }, unread: { c1: 's1' } });
    const seenWhenSignedOut: unknown[] = [];
    const stop = useSessionStore.subscribe((s) => {
      if (s.token === null)
        seenWhenSignedOut.push(useServersStore.getState().servers, useMessagesStore.getState().unread);
    });
    logout();
    stop();
    // Whoever follows the token sees the rest already cleared.
    expect(seenWhenSignedOut).toEqual([[], {}]);
    expect(useSessionStore.getState()).toMatchObject({ token: null, user: null, serverUrl: 'https://mine.test/' });
    expect(useNavigationStore.getState()).toMatchObject({
      route: { kind: 'server', server: null, peerId: null },
      voiceChat: 'v1',
      settingsSection: null,
    });
    expect(useServersStore.getState()).toMatchObject({ servers: [], membersVersion: 4 });
    expect(useMessagesStore.getState()).toMatchObject({ messages: {}, unread: {} });
    expect(usePeopleStore.getState().avatars).toEqual({ u1: 0 });
  });

  // Every field of every account store is changed; after a sign-out only the keep-list differs
  // from the initial state. A field added to a store later is covered without touching this test.
  it('puts every field of every account store back, except the declared keep-list', () => {
    const stores = [
      ['session', useSessionStore, initialSessionData(), ['serverUrl']],
      ['navigation', useNavigationStore, initialNavigationData(), ['voiceChat', 'profileUserId']],
      ['servers', useServersStore, initialServersData(), ['members', 'roles', 'membersVersion']],
      ['messages', useMessagesStore, initialMessagesData(), ['typing']],
      ['people', usePeopleStore, initialPeopleData(), ['avatars']],
    ] as const;
    expect(signedInStoreNames().sort()).toEqual(stores.map(([name]) => name).sort());
    const changed = new Map<string, Record<string, unknown>>();
    for (const [name, store, initial] of stores) {
      const patch = Object.fromEntries(Object.keys(initial).map((key) => [key, { changedBy: name, key }]));
      (store as { setState(patch: object): void }).setState(patch);
      changed.set(name, patch);
    }
    logout();
    for (const [name, store, initial, keep] of stores) {
      const state = store.getState() as unknown as Record<string, unknown>;
      for (const [key, value] of Object.entries(initial)) {
        const expected = (keep as readonly string[]).includes(key) ? changed.get(name)![key] : value;
        expect([name, key, state[key]]).toEqual([name, key, expected]);
      }
    }
  });

  it('clears a field of a newly registered store unless it is kept', () => {
    const initial = () => ({ draft: '', pinned: [] as string[], cache: 0 });
    const useNotesStore = create(initial);
    registerSignedInStore('notes (test)', useNotesStore, initial, { keep: ['cache'] });
    useNotesStore.setState({ draft: 'secret', pinned: ['m1'], cache: 7 });
    logout();
    expect(useNotesStore.getState()).toEqual({ draft: '', pinned: [], cache: 7 });
  });
});
