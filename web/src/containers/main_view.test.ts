import { describe, expect, it } from 'vitest';
import type { Person, ServerChannel } from '../services/records';
import type { Route } from '../stores/navigation';
import { firstTextChannelToOpen, mainViewOf } from './main_view';

function channel(id: string, type: 'text' | 'voice'): ServerChannel {
  return { id, server_id: 's1', name: id, type, members: [], screen: null };
}
const friend: Person = {
  id: 'u2',
  username: 'bob',
  display_name: 'Bob',
  avatar_version: 0,
  online: true,
  in_voice: false,
};
const channels = [channel('v1', 'voice'), channel('t1', 'text'), channel('t2', 'text')];

function route(kind: Route['kind'], peerId: string | null, channelId: string | null): Route {
  return { kind, peerId, server: { serverId: 's1', channelId } };
}

describe('mainViewOf', () => {
  it.each([
    ['home with a friend open', route('home', 'u2', null), 'dm'],
    ['home with someone who is no friend', route('home', 'u9', null), 'friends'],
    ['home with nothing open', route('home', null, null), 'friends'],
    ['a text channel of the server', route('server', null, 't2'), 'text'],
    ['a voice channel chat', route('server', null, 'v1'), 'text'],
    ['a channel of another server', route('server', null, 'gone'), 'stage'],
    ['nothing open', route('server', null, null), 'stage'],
    ['no server selected', { kind: 'server', peerId: null, server: null }, 'stage'],
    ['home wins over an open channel', route('home', null, 't1'), 'friends'],
    ['a server wins over an open thread', route('server', 'u2', null), 'stage'],
  ] as const)('%s', (_name, at, kind) => {
    expect(mainViewOf(at, [friend], channels).kind).toBe(kind);
  });
});

describe('firstTextChannelToOpen', () => {
  it.each([
    ['nothing open, idle: the first text channel in list order', null, 'idle', null, 't1'],
    ['a channel already open', 't2', 'idle', null, null],
    ['in a call the stage stays', null, 'connected', null, null],
    ['while connecting the stage stays', null, 'connecting', null, null],
    ['a failed or lost call keeps the stage with its error', null, 'idle', 'Voice connection lost', null],
  ] as const)('%s', (_name, open, status, error, expected) => {
    expect(firstTextChannelToOpen(channels, open, status, error)).toBe(expected);
  });

  it('opens nothing on a server without text channels', () => {
    expect(firstTextChannelToOpen([channel('v1', 'voice')], null, 'idle', null)).toBeNull();
  });
});
