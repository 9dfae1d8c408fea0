import { describe, expect, it } from 'vitest';
import { emptyRelations, type Person, type ServerChannel } from '../services/records';
import { firstTextChannelToOpen, mainViewOf } from './main_view';

function channel(id: string, type: 'text' | 'voice'): ServerChannel {
  return { id, server_id: 's1', name: id, type, members: [], screen: null };
}
const friend: Person = { id: 'u2', username: 'bob', display_name: 'Bob', avatar_version: 0, online: true, in_voice: false };
const channels = [channel('v1', 'voice'), channel('t1', 'text'), channel('t2', 'text')];
const relations = { ...emptyRelations, friends: [friend] };

describe('mainViewOf', () => {
  it.each([
    ['home with a friend open', { home: true, activeDmUserId: 'u2' }, 'dm'],
    ['home with someone who is no friend', { home: true, activeDmUserId: 'u9' }, 'friends'],
    ['home with nothing open', { home: true, activeDmUserId: null }, 'friends'],
    ['a text channel of the server', { activeTextChannelId: 't2' }, 'text'],
    ['a voice channel chat', { activeTextChannelId: 'v1' }, 'text'],
    ['a channel of another server', { activeTextChannelId: 'gone' }, 'stage'],
    ['nothing open', { activeTextChannelId: null }, 'stage'],
    ['home wins over an open channel', { home: true, activeTextChannelId: 't1' }, 'friends'],
  ] as const)('%s', (_name, patch, kind) => {
    const view = mainViewOf({ home: false, activeDmUserId: null, relations, activeTextChannelId: null, channels, ...patch });
    expect(view.kind).toBe(kind);
  });
});

describe('firstTextChannelToOpen', () => {
  it.each([
    ['nothing open, idle: the first text channel in list order', null, 'idle', 't1'],
    ['a channel already open', 't2', 'idle', null],
    ['in a call the stage stays', null, 'connected', null],
    ['while connecting the stage stays', null, 'connecting', null],
  ] as const)('%s', (_name, open, status, expected) => {
    expect(firstTextChannelToOpen(channels, open, status)).toBe(expected);
  });

  it('opens nothing on a server without text channels', () => {
    expect(firstTextChannelToOpen([channel('v1', 'voice')], null, 'idle')).toBeNull();
  });
});
