import { beforeEach, describe, expect, it } from 'vitest';
import type { Message } from '../services/records';
import { placeAt, resetStores } from '../test/stores';
import { kArrivalBufferSize, useMessagesStore } from './messages';
import { useSessionStore } from './session';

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

const messages = () => useMessagesStore.getState();
const ids = (list: Message[] | undefined) => (list ?? []).map((m) => m.id);

beforeEach(() => {
  resetStores();
  useSessionStore.getState().setSession('tok', me);
});

describe('setMessages', () => {
  it.each([
    [
      'keeps held and buffered messages newer than the page',
      ['p1:10', 'p2:20'],
      ['h1:15', 'h2:25'],
      ['b1:30', 'b0:05'],
      ['p1', 'p2', 'h2', 'b1'],
    ],
    [
      'an empty page keeps everything held and buffered, once each',
      [],
      ['h1:15', 'h2:25'],
      ['h2:25', 'b1:30'],
      ['h1', 'h2', 'b1'],
    ],
    ['drops what the page already has', ['p1:10', 'p2:20'], ['p2:20'], ['p1:10'], ['p1', 'p2']],
  ])('%s', (_name, page, held, buffered, expected) => {
    const parse = (items: string[]) => items.map((s) => msg(s.split(':')[0]!, s.split(':')[1]!));
    useMessagesStore.setState({ messages: held.length ? { c1: parse(held) } : {}, arrived: { c1: parse(buffered) } });
    messages().setMessages('c1', parse(page), true);
    expect(ids(messages().messages.c1)).toEqual(expected);
    expect(messages().hasOlder.c1).toBe(true);
    expect(messages().arrived.c1).toBeUndefined();
  });

  it('prependMessages puts an older page in front and leaves the held messages as they were', () => {
    messages().setMessages('c1', [msg('m3', '30'), msg('m4', '40')], true);
    const held = messages().messages.c1!;
    messages().prependMessages('c1', [msg('m1', '10'), msg('m2', '20')], false);
    expect(ids(messages().messages.c1)).toEqual(['m1', 'm2', 'm3', 'm4']);
    expect(messages().hasOlder.c1).toBe(false);
    // The same objects, so that nothing drawn from them has to be drawn again.
    expect(messages().messages.c1!.slice(2)).toEqual(held);
    messages()
      .messages.c1!.slice(2)
      .forEach((m, i) => expect(m).toBe(held[i]));
  });
});

describe('addMessage', () => {
  it('buffers a conversation that is not loaded, keeping the newest 21', () => {
    for (let i = 0; i < 22; i++) messages().addMessage(msg(`m${i}`, String(10 + i)), 's1');
    expect(messages().arrived.c1).toHaveLength(kArrivalBufferSize);
    expect(ids(messages().arrived.c1)[0]).toBe('m1');
    expect(messages().messages.c1).toBeUndefined();
    expect(messages().unread).toEqual({ c1: 's1' });
  });

  it.each([
    ['someone else, not on screen', 'u2', null, { c1: 's1' }],
    ['someone else, on screen', 'u2', 'c1', {}],
    ['own message, not on screen', 'u1', null, {}],
  ])('%s -> unread %j', (_name, author, open, unread) => {
    placeAt('s1', open);
    messages().setMessages('c1', [], false);
    messages().addMessage(msg('m1', '10', 'c1', author), 's1');
    messages().addMessage(msg('m1', '10', 'c1', author), 's1');
    expect(ids(messages().messages.c1)).toEqual(['m1']);
    expect(messages().unread).toEqual(unread);
  });

  it("ends the author's typing mark in that conversation", () => {
    messages().noteTyping('c1', 'u2', 'Bob');
    messages().noteTyping('c1', 'u3', 'Cem');
    messages().addMessage(msg('m1', '10'), 's1');
    expect(Object.keys(messages().typing.c1 ?? {})).toEqual(['u3']);
  });

  it('removeMessage and updateMessage act on loaded and buffered lists only', () => {
    messages().setMessages('c1', [msg('m1', '10')], false);
    messages().addMessage(msg('x1', '10', 'c2'), 's1');
    messages().updateMessage({ ...msg('m1', '10'), content: 'edited' });
    messages().updateMessage({ ...msg('zz', '10', 'c9'), content: 'ghost' });
    expect(messages().messages.c1?.[0]?.content).toBe('edited');
    expect(messages().messages.c9).toBeUndefined();
    messages().removeMessage('c1', 'm1');
    messages().removeMessage('c2', 'x1');
    expect(messages().messages.c1).toEqual([]);
    expect(messages().arrived.c2).toEqual([]);
  });
});
