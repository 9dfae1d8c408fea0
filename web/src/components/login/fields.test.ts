import { describe, expect, it } from 'vitest';
import { digitsOnly } from './fields';

describe('digitsOnly', () => {
  it.each([
    ['123456', '123456'],
    ['12ab34', '1234'],
    [' 1 2-3 ', '123'],
    ['1234567', '123456'],
    ['١٢٣', ''],
    ['abc', ''],
  ])('%j -> %j', (typed, kept) => {
    expect(digitsOnly(typed)).toBe(kept);
  });
});
