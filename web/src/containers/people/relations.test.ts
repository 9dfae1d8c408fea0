import { describe, expect, it } from 'vitest';
import { emptyRelations, type Person, type Relations } from '../../services/records';
import { compareFriends, friendStatusText, relationOf, sortedFriends } from './relations';

function person(id: string, display_name = id, online = false, in_voice = false): Person {
  return { id, username: id, display_name, avatar_version: 0, online, in_voice };
}

describe('relationOf', () => {
  // One person listed in several places (a stale answer) takes the first relation of the order.
  const both: Relations = {
    friends: [person('f')],
    incoming: [person('i'), person('f')],
    outgoing: [person('o'), person('i')],
    blocked: [person('b'), person('o')],
  };
  it.each([
    ['f', 'friend'],
    ['i', 'incoming'],
    ['o', 'outgoing'],
    ['b', 'blocked'],
    ['stranger', 'none'],
  ])('%s is %s', (id, relation) => {
    expect(relationOf(both, id)).toBe(relation);
  });

  it('is none with no relations', () => {
    expect(relationOf(emptyRelations, 'f')).toBe('none');
  });
});

describe('compareFriends', () => {
  it('puts online friends first, each part by name after the locale', () => {
    const list = [
      person('1', 'Zeynep', true),
      person('2', 'ayşe'),
      person('3', 'Çağla', true),
      person('4', 'Bora'),
      person('5', 'Ali', true),
    ];
    expect(sortedFriends(list).map((p) => p.display_name)).toEqual(['Ali', 'Çağla', 'Zeynep', 'ayşe', 'Bora']);
  });

  it('is zero only for the same standing and name', () => {
    expect(compareFriends(person('1', 'Ada', true), person('2', 'Ada', true))).toBe(0);
    expect(compareFriends(person('1', 'Ada', false), person('2', 'Ada', true))).toBeGreaterThan(0);
  });
});

describe('friendStatusText', () => {
  it.each([
    [true, true, 'In voice'],
    [false, true, 'In voice'],
    [true, false, 'Online'],
    [false, false, 'Offline'],
  ])('online %s, in voice %s: %s', (online, in_voice, text) => {
    expect(friendStatusText({ online, in_voice })).toBe(text);
  });
});
