import { describe, expect, it } from 'vitest';
import { channelMenuAt, memberMenuAt } from './menu_placement';

describe('channel menu', () => {
  it.each([
    ['room enough', 100, 120, { left: 100, top: 120 }],
    ['near the right edge', 1200, 100, { left: 1280 - 248, top: 100 }],
    ['near the bottom', 50, 700, { left: 50, top: 760 - 290 }],
    ['in the far corner', 1279, 759, { left: 1032, top: 470 }],
  ])('%s', (_name, x, y, expected) => {
    expect(channelMenuAt(x, y, 1280, 760)).toEqual(expected);
  });

  it('never opens above or left of the window', () => {
    expect(channelMenuAt(100, 100, 200, 200)).toEqual({ left: 0, top: 0 });
  });
});

describe('member menu', () => {
  it.each([
    ['room enough', 100, 120, { left: 100, top: 120 }],
    ['at the very left and top', 0, 0, { left: 8, top: 8 }],
    ['near the right edge', 1270, 100, { left: 1280 - 240 - 8, top: 100 }],
    ['near the bottom, by its measured height', 100, 740, { left: 100, top: 760 - 300 - 8 }],
  ])('%s stays 8 px inside', (_name, x, y, expected) => {
    expect(memberMenuAt(x, y, 300, 1280, 760)).toEqual(expected);
  });

  it('keeps the top-left margin when the window is smaller than the menu', () => {
    expect(memberMenuAt(50, 50, 900, 200, 400)).toEqual({ left: 8, top: 8 });
  });
});
