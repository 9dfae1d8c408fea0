import { beforeEach, describe, expect, it } from 'vitest';
import type { Person, ServerChannel } from '../services/records';
import { emptyRelations } from '../services/records';
import { placeAt, resetStores } from '../test/stores';
import { useMessagesStore } from './messages';
import { openTextChannelId, selectedServerId, useNavigationStore, visibleConversation, type Route } from './navigation';
import { usePeopleStore } from './people';
import { useServersStore } from './servers';

function channel(id: string, type: 'text' | 'voice' = 'text'): ServerChannel {
  return { id, server_id: 's1', name: id, type, members: [], screen: null };
}

function person(id: string): Person {
  return { id, username: id, display_name: id, avatar_version: 2, online: false, in_voice: false };
}

const nav = () => useNavigationStore.getState();
const route = () => nav().route;

beforeEach(() => {
  resetStores();
  usePeopleStore.getState().noteAvatars([{ id: 'u1' }]);
});

describe('navigation', () => {
  it('selectServer with null shows home; the same server clears only the open channel mark', () => {
    placeAt('s1', 'c1');
    useMessagesStore.setState({ unread: { c1: 's1', c2: 's1' } });
    nav().selectServer('s1');
    expect(useMessagesStore.getState().unread).toEqual({ c2: 's1' });
    expect(route().kind).toBe('server');
    nav().selectServer(null);
    expect(route().kind).toBe('home');
    expect(selectedServerId(route())).toBe(null);
  });

  it('selectServer of another server empties the server lists', () => {
    placeAt('s1', 'c1');
    useServersStore.setState({ channels: [channel('c1')], sounds: [{ id: 'x', name: 'x', created_by: 'u1' }] });
    nav().selectServer('s2');
    expect(route()).toEqual({ kind: 'server', peerId: null, server: { serverId: 's2', channelId: null } });
    expect(useServersStore.getState()).toMatchObject({ channels: [], sounds: [] });
  });

  it('each side keeps its place while the other is shown', () => {
    placeAt('s1', 'c1');
    nav().showDm('u2');
    nav().showHome();
    expect(route()).toEqual({ kind: 'home', peerId: 'u2', server: { serverId: 's1', channelId: 'c1' } });
    nav().selectServer('s1');
    expect(route().kind).toBe('server');
    expect(openTextChannelId(route())).toBe('c1');
    nav().showStage();
    nav().showHome();
    expect(route()).toEqual({ kind: 'home', peerId: 'u2', server: { serverId: 's1', channelId: null } });
  });

  it.each([
    ['home with a thread open', { kind: 'home', peerId: 'u2', server: null }, null, 'dm:u2'],
    [
      'home with the friends page',
      { kind: 'home', peerId: null, server: { serverId: 's1', channelId: 'c1' } },
      null,
      null,
    ],
    [
      'a text channel wins over the voice chat',
      { kind: 'server', peerId: null, server: { serverId: 's1', channelId: 'c1' } },
      'v1',
      'c1',
    ],
    [
      'the voice chat beside the stage',
      { kind: 'server', peerId: 'u2', server: { serverId: 's1', channelId: null } },
      'v1',
      'v1',
    ],
  ] as const)('visibleConversation: %s', (_name, at, voiceChat, expected) => {
    expect(visibleConversation({ route: at as Route, voiceChat })).toBe(expected);
  });

  it.each([
    ['showTextChannel', () => nav().showTextChannel('c1'), 'c1'],
    ['showVoiceChat', () => nav().showVoiceChat('v1'), 'v1'],
    ['showDm', () => nav().showDm('u2'), 'dm:u2'],
  ])('%s clears the unread mark of what it opens', (_name, open, conversation) => {
    placeAt('s1');
    useMessagesStore.setState({ unread: { c1: 's1', v1: 's1', 'dm:u2': 'home' } });
    open();
    expect(Object.keys(useMessagesStore.getState().unread)).not.toContain(conversation);
    expect(Object.keys(useMessagesStore.getState().unread)).toHaveLength(2);
  });

  it('setServers and setChannels drop unread marks of what is gone', () => {
    placeAt('s1');
    useMessagesStore.setState({ unread: { c1: 's1', c2: 's1', x: 's2', 'dm:u2': 'home', y: 's3' } });
    useServersStore.getState().setServers([
      { id: 's1', name: 'a', owner_id: 'u1', invite_code: 'i' },
      { id: 's2', name: 'b', owner_id: 'u1', invite_code: 'j' },
    ]);
    expect(useMessagesStore.getState().unread).toEqual({ c1: 's1', c2: 's1', x: 's2', 'dm:u2': 'home' });
    useServersStore.getState().setChannels([channel('c1')]);
    expect(useMessagesStore.getState().unread).toEqual({ c1: 's1', x: 's2', 'dm:u2': 'home' });
  });

  it('setRelations notes avatars and closes a thread with someone no longer a friend', () => {
    nav().showDm('u2');
    usePeopleStore.getState().setRelations({ ...emptyRelations, friends: [person('u3')], blocked: [person('u2')] });
    expect(route().peerId).toBe(null);
    expect(usePeopleStore.getState().avatars).toMatchObject({ u2: 2, u3: 2, u1: 0 });
  });
});
