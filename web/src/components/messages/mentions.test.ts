import { describe, expect, it } from 'vitest';
import type { ServerMember } from '../../services/records';
import { insertMention, mentionChoices, mentionQuery } from './mentions';

const member = (username: string, display_name: string) =>
  ({ id: username, username, display_name, role: 'member', avatar_version: 0, joined_at: '' }) as ServerMember;

describe('mentionQuery', () => {
  it.each([
    ['an "@" at the start', '@ad', 3, { start: 0, typed: 'ad' }],
    ['after a space, with dots and hyphens', 'selam @a.b-c', 12, { start: 6, typed: 'a.b-c' }],
    ['a bare "@" lists everyone', 'hey @', 5, { start: 4, typed: '' }],
    ['the caret decides, not the end of the text', '@ada naber', 4, { start: 0, typed: 'ada' }],
    ['an "@" straight after a letter is an address, not a mention', 'ada@ex', 6, null],
    ['a space after the name ends it', '@ada ', 5, null],
  ])('%s', (_name, text, caret, expected) => {
    expect(mentionQuery(text, caret)).toEqual(expected);
  });
});

describe('mentionChoices', () => {
  const members = ['ada', 'adam', 'bob', 'c1', 'c2', 'c3', 'c4', 'c5', 'c6'].map((n) =>
    member(n, n === 'bob' ? 'Adalet Bob' : n.toUpperCase()),
  );
  it.each([
    ['by user name or display name, ignoring case', 'AD', ['ada', 'adam', 'bob']],
    ['at most six', 'c', ['c1', 'c2', 'c3', 'c4', 'c5', 'c6']],
    ['only from the start of a name', 'ob', []],
  ])('%s', (_name, typed, expected) => {
    expect(mentionChoices(members, typed).map((m) => m.username)).toEqual(expected);
  });
});

describe('insertMention', () => {
  it('replaces the "@" and what was typed, keeps what follows, and puts the caret behind the space', () => {
    const text = 'selam @ad ve sonrası';
    const query = mentionQuery(text, 9)!;
    expect(insertMention(text, query, 9, 'ada.l')).toEqual({ text: 'selam @ada.l  ve sonrası', caret: 13 });
  });
});
