import { beforeEach, describe, expect, it } from 'vitest';
import type { Message, Person, ServerChannel } from '../services/records';
import { emptyRelations } from '../services/records';
import { initialAppData, kArrivalBufferSize, useAppStore, visibleConversation } from './app';

const me = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

function msg(id: string, at: string, channel = 'c1', user = 'u2'): Message {
  return {
    id,
    channel_id: channel,
    user_id: user,
    author_name: user,
    content: id,
    created_at: `2026-01-01T00:00:${at}.000Z`,
    edited_at: null,
  };
}

function channel(id: string, type: 'text' | 'voice' = 'text'): ServerChannel {
  return { id, server_id: 's1', name: id, type, members: [], screen: null };
}

function person(id: string): Person {
  return { id, username: id, display_name: id, avatar_version: 2, online: false, in_voice: false };
}

const app = () => useAppStore.getState();
const ids = (list: Message[] | undefined) => (list ?? []).map((m) => m.id);

beforeEach(() => {
  useAppStore.setState(initialAppData());
  app().setSession('tok', me);
});

describe('setMessages', () => {
  it.each([
    ['keeps held and buffered messages newer than the page', ['p1:10', 'p2:20'], ['h1:15', 'h2:25'], ['b1:30', 'b0:05'],
      ['p1', 'p2', 'h2', 'b1']],
    ['an empty page keeps everything held and buffered, once each', [], ['h1:15', 'h2:25'], ['h2:25', 'b1:30'],
      ['h1', 'h2', 'b1']],
    ['drops what the page already has', ['p1:10', 'p2:20'], ['p2:20'], ['p1:10'], ['p1', 'p2']],
  ])('%s', (_name, page, held, buffered, expected) => {
    const parse = (items: string[]) => items.map((s) => msg(s.split(':')[0]!, s.split(':')[1]!));
    useAppStore.setState({ messages: held.length ? { c1: parse(held) } : {}, arrived: { c1: parse(buffered) } });
    app().setMessages('c1', parse(page), true);
    expect(ids(app().messages.c1)).toEqual(expected);
    expect(app().hasOlder.c1).toBe(true);
    expect(app().arrived.c1).toBeUndefined();
  });

  it('prependMessages puts an older page in front', () => {
    app().setMessages('c1', [msg('m3', '30')], true);
    app().prependMessages('c1', [msg('m1', '10'), msg('m2', '20')], false);
    expect(ids(app().messages.c1)).toEqual(['m1', 'm2', 'm3']);
    expect(app().hasOlder.c1).toBe(false);
  });
});

describe('addMessage', () => {
  it('buffers a conversation that is not loaded, keeping the newest 21', () => {
    for (let i = 0; i < 22; i++) app().addMessage(msg(`m${i}`, String(10 + i)), 's1');
    expect(app().arrived.c1).toHaveLength(kArrivalBufferSize);
    expect(ids(app().arrived.c1)[0]).toBe('m1');
    expect(app().messages.c1).toBeUndefined();
    expect(app().unread).toEqual({ c1: 's1' });
  });

  it.each([
    ['someone else, not on screen', 'u2', null, { c1: 's1' }],
    ['someone else, on screen', 'u2', 'c1', {}],
    ['own message, not on screen', 'u1', null, {}],
  ])('%s -> unread %j', (_name, author, open, unread) => {
    useAppStore.setState({ activeTextChannelId: open });
    app().setMessages('c1', [], false);
    app().addMessage(msg('m1', '10', 'c1', author), 's1');
    app().addMessage(msg('m1', '10', 'c1', author), 's1');
    expect(ids(app().messages.c1)).toEqual(['m1']);
    expect(app().unread).toEqual(unread);
  });

  it('ends the author\'s typing mark in that conversation', () => {
    app().noteTyping('c1', 'u2', 'Bob');
    app().noteTyping('c1', 'u3', 'Cem');
    app().addMessage(msg('m1', '10'), 's1');
    expect(Object.keys(app().typing.c1 ?? {})).toEqual(['u3']);
  });

  it('removeMessage and updateMessage act on loaded and buffered lists only', () => {
    app().setMessages('c1', [msg('m1', '10')], false);
    app().addMessage(msg('x1', '10', 'c2'), 's1');
    app().updateMessage({ ...msg('m1', '10'), content: 'edited' });
    app().updateMessage({ ...msg('zz', '10', 'c9'), content: 'ghost' });
    expect(app().messages.c1?.[0]?.content).toBe('edited');
    expect(app().messages.c9).toBeUndefined();
    app().removeMessage('c1', 'm1');
    app().removeMessage('c2', 'x1');
    expect(app().messages.c1).toEqual([]);
    expect(app().arrived.c2).toEqual([]);
  });
});

describe('navigation', () => {
  it('selectServer with null shows home; the same server clears only the open channel mark', () => {
    useAppStore.setState({ currentServerId: 's1', activeTextChannelId: 'c1', unread: { c1: 's1', c2: 's1' } });
    app().selectServer('s1');
    expect(app().unread).toEqual({ c2: 's1' });
    expect(app().home).toBe(false);
    app().selectServer(null);
    expect(app().home).toBe(true);
    expect(app().currentServerId).toBe(null);
  });

  it('selectServer of another server empties the server lists', () => {
    useAppStore.setState({ currentServerId: 's1', channels: [channel('c1')], activeTextChannelId: 'c1' });
    app().selectServer('s2');
    expect(app()).toMatchObject({ currentServerId: 's2', home: false, channels: [], sounds: [], activeTextChannelId: null });
  });

  it('visibleConversation follows home, open thread, text channel and voice chat', () => {
    expect(visibleConversation({ ...app(), home: true, activeDmUserId: 'u2' })).toBe('dm:u2');
    expect(visibleConversation({ ...app(), home: true, activeDmUserId: null })).toBe(null);
    expect(visibleConversation({ ...app(), activeTextChannelId: 'c1', voiceChat: 'v1' })).toBe('c1');
    expect(visibleConversation({ ...app(), activeTextChannelId: null, voiceChat: 'v1' })).toBe('v1');
  });

  it('setServers and setChannels drop unread marks of what is gone', () => {
    useAppStore.setState({ currentServerId: 's1', unread: { c1: 's1', c2: 's1', x: 's2', 'dm:u2': 'home', y: 's3' } });
    app().setServers([{ id: 's1', name: 'a', owner_id: 'u1', invite_code: 'i' }, { id: 's2', name: 'b', owner_id: 'u1', invite_code: 'j' }]);
    expect(app().unread).toEqual({ c1: 's1', c2: 's1', x: 's2', 'dm:u2': 'home' });
    app().setChannels([channel('c1')]);
    expect(app().unread).toEqual({ c1: 's1', x: 's2', 'dm:u2': 'home' });
  });

  it('setRelations notes avatars and closes a thread with someone no longer a friend', () => {
    useAppStore.setState({ activeDmUserId: 'u2' });
    app().setRelations({ ...emptyRelations, friends: [person('u3')], blocked: [person('u2')] });
    expect(app().activeDmUserId).toBe(null);
    expect(app().avatars).toMatchObject({ u2: 2, u3: 2, u1: 0 });
  });
});

describe('logout', () => {
  it('clears the session and loaded lists but keeps the typed address and caches', () => {
    useAppStore.setState({
      serverUrl: 'https://mine.test/',
      currentServerId: 's1',
      servers: [{ id: 's1', name: 'a', owner_id: 'u1', invite_code: 'i' }],
      messages: { c1: [msg('m1', '10')] },
      unread: { c1: 's1' },
      membersVersion: 4,
      voiceChat: 'v1',
      home: true,
    });
    app().logout();
    expect(app()).toMatchObject({
      token: null,
      user: null,
      currentServerId: null,
      servers: [],
      messages: {},
      unread: {},
      home: false,
      serverUrl: 'https://mine.test/',
      membersVersion: 4,
      voiceChat: 'v1',
      avatars: { u1: 0 },
    });
  });
});
