import { describe, expect, it } from 'vitest';
import { fitPictures } from './pending_pictures';

const files = (types: string[]) => types.map((type, i) => new File([String(i)], `f${i}`, { type }));

describe('fitPictures', () => {
  it.each([
    ['6 offered with 1 waiting: 3 fit, the rest is refused', 1, Array(6).fill('image/png'), 3, true],
    ['exactly the free room', 2, ['image/png', 'image/gif'], 2, false],
    [
      'only images count, other files are ignored silently',
      0,
      ['text/plain', 'image/webp', 'application/pdf'],
      1,
      false,
    ],
    ['none fit when 4 are waiting', 4, ['image/jpeg'], 0, true],
  ])('%s', (_name, pending, types, accepted, tooMany) => {
    const offered = files(types);
    const fit = fitPictures(pending, offered);
    expect(fit.accepted).toHaveLength(accepted);
    expect(fit.accepted.every((f) => f.type.startsWith('image/'))).toBe(true);
    expect(fit.tooMany).toBe(tooMany);
  });
});
