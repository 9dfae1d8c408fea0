import { beforeEach, describe, expect, it } from 'vitest';
import { setLanguage } from '../stores/language';
import { clipNoticeBody, messageNotice } from './desktop_notifications';
import type { Message, ServerChannel } from './records';

const channels = [
  { id: 'c1', server_id: 's1', name: 'genel', type: 'text', members: [], screen: null },
] as ServerChannel[];

function msg(channel: string, content = 'selam'): Message {
  return {
    id: 'm1',
    channel_id: channel,
    user_id: 'u2',
    author_name: 'Bob',
    content,
    created_at: '2026-01-01T00:00:30.000Z',
    edited_at: null,
  };
}

beforeEach(() => setLanguage('tr'));

describe('messageNotice', () => {
  it.each([
    ['a channel of the current server', 'c1', 's1', 'Bob · #genel'],
    ['a direct message', 'dm:u2', 'home', 'Bob · direkt mesaj'],
    ['a channel of another server', 'c9', 's2', 'Bob'],
  ])('%s', (_name, channel, key, title) => {
    expect(messageNotice(msg(channel), channels, key)).toEqual({ title, body: 'selam' });
  });
});

describe('clipNoticeBody', () => {
  const a = (n: number) => 'a'.repeat(n);
  const smile = '😀'; // two UTF-16 units, one character
  it.each([
    ['140 characters stay', a(140), a(140)],
    ['141 characters become 140 and an ellipsis', a(141), `${a(140)}…`],
    ['140 characters of 141 UTF-16 units stay whole', a(139) + smile, a(139) + smile],
    ['the cut keeps an emoji at the edge whole', a(139) + smile + 'b', `${a(139)}${smile}…`],
    ['141 emoji become 140 and an ellipsis', smile.repeat(141), `${smile.repeat(140)}…`],
  ])('%s', (_name, text, clipped) => {
    expect(clipNoticeBody(text)).toBe(clipped);
    // No half of a surrogate pair is left behind.
    expect(encodeURIComponent(clipNoticeBody(text))).toBe(encodeURIComponent(clipped));
  });
});
