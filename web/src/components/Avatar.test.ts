import { describe, expect, it } from 'vitest';
import { avatarColor, initialOf } from './Avatar';

describe('avatarColor', () => {
  it('gives the first colour for an empty name and the same colour for the same name', () => {
    expect(avatarColor('')).toBe('#2B6E66');
    expect(avatarColor('Ada')).toBe(avatarColor('Ada'));
  });

  it.each([
    // "A" = 65 -> 65 % 6 = 5; "Ab" = 65*31+98 = 2113 -> 1
    ['A', '#7A5A1E'],
    ['Ab', '#7A4B2A'],
  ])('%s -> %s', (name, colour) => {
    expect(avatarColor(name)).toBe(colour);
  });

  it('hashes by code point, with the first UTF-16 unit of each, and wraps at 2^32', () => {
    // "😀" is one character whose first unit is 0xD83D.
    expect(avatarColor('😀')).toBe(['#2B6E66', '#7A4B2A', '#4A4F8A', '#6B3A5C', '#3B6A8F', '#7A5A1E'][0xd83d % 6]);
    const long = 'z'.repeat(40);
    let h = 0n;
    for (let i = 0; i < 40; i++) h = (h * 31n + 122n) % 4294967296n;
    expect(avatarColor(long)).toBe(['#2B6E66', '#7A4B2A', '#4A4F8A', '#6B3A5C', '#3B6A8F', '#7A5A1E'][Number(h % 6n)]);
  });
});

describe('initialOf', () => {
  it.each([
    ['ada', 'A'],
    ['  şule', 'Ş'],
    ['😀 Party', '😀'],
    ['', ''],
  ])('%j -> %j', (name, initial) => {
    expect(initialOf(name)).toBe(initial);
  });
});
