import { describe, expect, it } from 'vitest';
import { channelDot, homeDot, serverDot } from './rail_dots';

describe('home dot', () => {
  it.each([
    ['an unread direct message', { 'dm:u2': 'home' }, 0, false, true],
    ['an incoming friend request', {}, 1, false, true],
    ['only server marks', { c1: 's1' }, 0, false, false],
    ['the home view on screen', { 'dm:u2': 'home' }, 2, true, false],
  ])('%s -> %s', (_name, unread, incoming, homeShown, expected) => {
    expect(homeDot(unread, incoming, homeShown)).toBe(expected);
  });
});

describe('server dot', () => {
  const unread = { c1: 's1', c9: 's2', 'dm:u': 'home' };
  it.each([
    ['another server with a mark', 's1', { currentServerId: 's2', home: false }, true],
    ['the server on screen', 's2', { currentServerId: 's2', home: false }, false],
    ['the current server while home is shown', 's2', { currentServerId: 's2', home: true }, true],
    ['a server without marks', 's3', { currentServerId: null, home: true }, false],
  ])('%s -> %s', (_name, id, onScreen, expected) => {
    expect(serverDot(id, unread, onScreen)).toBe(expected);
  });

  it('counts a muted channel for its server but hides the channel dot', () => {
    expect(serverDot('s1', { c1: 's1' }, { currentServerId: 's2', home: false })).toBe(true);
    expect(channelDot('c1', { c1: 's1' }, ['c1'])).toBe(false);
    expect(channelDot('c1', { c1: 's1' }, [])).toBe(true);
    expect(channelDot('c2', { c1: 's1' }, [])).toBe(false);
  });
});
