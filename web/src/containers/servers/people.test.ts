import { describe, expect, it } from 'vitest';
import { emptyRelations, type ServerChannel } from '../../services/records';
import { peopleInVoice, relationOf, voiceFactsOf } from './people';

const person = (id: string) => ({
  id,
  username: id,
  display_name: id,
  avatar_version: 0,
  online: true,
  in_voice: false,
});

function voice(id: string, members: ServerChannel['members']): ServerChannel {
  return { id, server_id: 's', name: id, type: 'voice', members, screen: null };
}

describe('relationOf', () => {
  it('tests friend, incoming, outgoing, blocked in that order', () => {
    const relations = {
      ...emptyRelations,
      friends: [person('f')],
      incoming: [person('i'), person('f')],
      outgoing: [person('o')],
      blocked: [person('b')],
    };
    expect(['f', 'i', 'o', 'b', 'x'].map((id) => relationOf(relations, id))).toEqual([
      'friend',
      'incoming',
      'outgoing',
      'blocked',
      'none',
    ]);
  });
});

describe('voiceFactsOf', () => {
  it('takes the mute and the game from any channel that lists the person', () => {
    const channels = [
      voice('a', [{ id: 'u', name: 'U', serverMuted: false }]),
      voice('b', [{ id: 'u', name: 'U', serverMuted: true, game: 'Go' }]),
    ];
    expect(voiceFactsOf(channels, 'u')).toEqual({ channelId: 'a', serverMuted: true, game: 'Go' });
    expect(voiceFactsOf(channels, 'x')).toEqual({ channelId: null, serverMuted: false, game: null });
  });
});

describe('peopleInVoice', () => {
  const channel = voice('c', [{ id: 'u', name: 'U', serverMuted: false }]);
  const participants = [{ id: 'me', name: 'Me', muted: true, speaking: true }];
  it.each([
    ['the call in this channel', { channelId: 'c', status: 'connected' }, participants],
    [
      'the call still connecting',
      { channelId: 'c', status: 'connecting' },
      [{ id: 'u', name: 'U', muted: false, speaking: false }],
    ],
    [
      'a call elsewhere',
      { channelId: 'd', status: 'connected' },
      [{ id: 'u', name: 'U', muted: false, speaking: false }],
    ],
  ])('%s', (_name, call, expected) => {
    expect(peopleInVoice(channel, { ...call, participants })).toEqual(expected);
  });
});
