import { describe, expect, it } from 'vitest';
import type { Message } from '../../services/records';
import { formatMessageTime, startsGroup, typingLineParts, typingNames } from './grouping';

function message(user: string, at: string, extra: Partial<Message> = {}): Message {
  return {
    id: `${user}-${at}`,
    channel_id: 'c1',
    user_id: user,
    author_name: user,
    content: 'x',
    created_at: at,
    edited_at: null,
    ...extra,
  };
}

describe('startsGroup', () => {
  const first = message('u1', '2026-01-01T10:00:00.000Z');
  it.each<[string, Message | undefined, Message, boolean]>([
    ['the first message', undefined, first, true],
    ['same author 4 minutes later', first, message('u1', '2026-01-01T10:04:00.000Z'), false],
    ['same author exactly 5 minutes later', first, message('u1', '2026-01-01T10:05:00.000Z'), false],
    ['same author 6 minutes later', first, message('u1', '2026-01-01T10:06:00.000Z'), true],
    ['another author', first, message('u2', '2026-01-01T10:00:01.000Z'), true],
    [
      'a reply',
      first,
      message('u1', '2026-01-01T10:00:01.000Z', { reply_to: { author_name: 'u2', content: '' } }),
      true,
    ],
  ])('%s', (_name, previous, next, expected) => {
    expect(startsGroup(previous, next)).toBe(expected);
  });
});

describe('typing line', () => {
  const now = 100_000;
  const typers = {
    me: { name: 'Ben', at: now - 100 },
    a: { name: 'Ayşe', at: now - 3999 },
    b: { name: 'Bora', at: now - 4000 },
    c: { name: 'Cem', at: now - 10 },
  };

  it('leaves out the user and signals 4 s old or older', () => {
    expect(typingNames(typers, 'me', now)).toEqual(['Ayşe', 'Cem']);
    expect(typingNames(undefined, 'me', now)).toEqual([]);
  });

  it.each([
    [[], null],
    [['Ayşe'], { names: 'Ayşe', verb: 'yazıyor…' }],
    [['Ayşe', 'Cem'], { names: 'Ayşe, Cem', verb: 'yazıyorlar…' }],
    [['Ayşe', 'Cem', 'Bora'], { names: 'Ayşe, Cem', verb: 've başkaları yazıyor…' }],
  ])('%j', (names, expected) => {
    expect(typingLineParts(names)).toEqual(expected);
  });
});

describe('formatMessageTime', () => {
  // Local times, so the case holds in any time zone the tests run in.
  const now = new Date(2026, 4, 20, 15, 30);
  const at = (...parts: [number, number, number, number, number]) => new Date(...parts).toISOString();

  it.each([
    ['earlier the same day', at(2026, 4, 20, 9, 5), 'tr-TR', '09:05'],
    ['the day before', at(2026, 4, 19, 23, 59), 'tr-TR', '19 Mayıs 23:59'],
    ['the same day and month a year before', at(2025, 4, 20, 9, 5), 'tr-TR', '20 Mayıs 09:05'],
    ['the same day in another locale', at(2026, 4, 20, 9, 5), 'en-US', '09:05 AM'],
    ['another day in another locale', at(2026, 0, 2, 18, 0), 'en-US', 'January 2 at 06:00 PM'],
    ['a time that is not one', 'not a date', 'tr-TR', 'Invalid Date'],
  ])('%s', (_case, iso, locale, shown) => {
    expect(formatMessageTime(iso, locale, now)).toBe(shown);
  });

  it('writes the same as the engine writes a date with these options, locale after locale', () => {
    const iso = at(2026, 2, 3, 7, 8);
    for (const locale of ['tr-TR', 'en-US', 'tr-TR']) {
      expect(formatMessageTime(iso, locale, now)).toBe(
        new Date(iso).toLocaleString(locale, { day: 'numeric', month: 'long', hour: '2-digit', minute: '2-digit' }),
      );
    }
  });
});
