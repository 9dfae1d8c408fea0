import { describe, expect, it } from 'vitest';
import { realtimeEventChecks, realtimeEventProblem, type RealtimeEventName } from './realtime_events';

const message = {
  id: 'm1',
  channel_id: 'c1',
  user_id: 'u2',
  author_name: 'Bob',
  content: 'selam',
  created_at: '2026-01-01T00:00:10.000Z',
  edited_at: null,
};
const screen = { sharer: { id: 'u2', name: 'Bob' }, viewers: ['u1'], endsAt: '2026-01-01T01:00:00.000Z' };

/** One valid payload of every event that carries one. */
const valid: Partial<Record<RealtimeEventName, Record<string, unknown>>> = {
  'friend:presence': { userId: 'u2', online: true, in_voice: false },
  presence: { channelId: 'v1', members: [{ id: 'u2', name: 'Bob', serverMuted: false, game: 'Chess' }] },
  screen: { channelId: 'v1', screen, ended: 'stopped', sharer: { name: 'Bob' } },
  'voice:move': { channelId: 'v2', by: 'Bob' },
  'channels:changed': { serverId: 's1' },
  'sounds:changed': { serverId: 's1' },
  'message:new': { ...message, server_id: 's1' },
  'dm:new': { ...message, channel_id: 'dm:u2', reply_to: { author_name: 'Ada', content: 'hi' } },
  'message:updated': {
    ...message,
    edited_at: '2026-01-01T00:01:00.000Z',
    reactions: [{ emoji: '🎉', user_ids: ['u1'] }],
    attachments: [{ id: 'a1', width: 640, height: 480 }],
  },
  typing: { channelId: 'c1', userId: 'u2', name: 'Bob' },
  'message:deleted': { channelId: 'dm:u2', id: 'm1' },
};

describe('realtime event checks', () => {
  it('cover every event, and every event with a payload has a valid example here', () => {
    const withPayload = Object.keys(realtimeEventChecks).filter(
      (name) => !['friends:changed', 'servers:changed', 'members:changed'].includes(name),
    );
    expect(Object.keys(valid).sort()).toEqual(withPayload.sort());
  });

  it.each(Object.entries(valid))('%s: a valid payload passes, with or without extra fields', (event, payload) => {
    const name = event as RealtimeEventName;
    expect(realtimeEventProblem(name, payload)).toBeNull();
    expect(realtimeEventProblem(name, { ...payload, addedLater: { any: 'thing' } })).toBeNull();
  });

  it.each(Object.entries(valid))('%s: every required field is required', (event, payload) => {
    const name = event as RealtimeEventName;
    const optional = new Set(['game', 'ended', 'sharer', 'by', 'reply_to', 'reactions', 'attachments']);
    for (const key of Object.keys(payload).filter((k) => !optional.has(k))) {
      const rest = { ...payload };
      delete rest[key];
      expect([key, realtimeEventProblem(name, rest)]).toEqual([key, `payload.${key}: missing`]);
    }
  });

  it.each([
    ['friend:presence', { userId: 'u2', online: 'yes', in_voice: false }, 'payload.online: not a boolean'],
    ['presence', { channelId: 'v1', members: {} }, 'payload.members: not a list'],
    [
      'presence',
      { channelId: 'v1', members: [valid.presence!.members, { id: 'u3' }].flat() },
      'payload.members[1].name: missing',
    ],
    [
      'presence',
      { channelId: 'v1', members: [{ id: 'u2', name: 'Bob', serverMuted: 1 }] },
      'payload.members[0].serverMuted: not a boolean',
    ],
    ['screen', { channelId: 'v1', screen: { ...screen, viewers: [7] } }, 'payload.screen.viewers[0]: not a text'],
    ['screen', { channelId: 'v1', screen: null, sharer: 'Bob' }, 'payload.sharer: not an object'],
    ['voice:move', { channelId: 42 }, 'payload.channelId: not a text'],
    ['voice:move', { channelId: 'v2', by: null }, 'payload.by: not a text'],
    ['channels:changed', ['s1'], 'payload: not an object'],
    ['message:new', { ...message }, 'payload.server_id: missing'],
    ['message:updated', { ...message, edited_at: 5 }, 'payload.edited_at: not a text'],
    [
      'message:updated',
      { ...message, attachments: [{ id: 'a', width: '640', height: 1 }] },
      'payload.attachments[0].width: not a number',
    ],
    [
      'message:updated',
      { ...message, reactions: [{ emoji: '🎉', user_ids: 'u1' }] },
      'payload.reactions[0].user_ids: not a list',
    ],
    ['dm:new', null, 'payload: not an object'],
    ['dm:new', 'text', 'payload: not an object'],
    ['typing', undefined, 'payload: not an object'],
    ['message:deleted', { channelId: 'c1', id: ['m1'] }, 'payload.id: not a text'],
  ] as const)('%s: %j is dropped (%s)', (event, payload, problem) => {
    expect(realtimeEventProblem(event, payload)).toBe(problem);
  });

  it.each(['friends:changed', 'servers:changed', 'members:changed'] as const)(
    '%s carries nothing that is read',
    (event) => {
      expect(realtimeEventProblem(event, undefined)).toBeNull();
      expect(realtimeEventProblem(event, { anything: 1 })).toBeNull();
    },
  );
});
