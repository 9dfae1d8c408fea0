import { describe, expect, it, vi } from 'vitest';
import { createGreeting, type GreetingParts } from './greeting';

const buffer = { duration: 1 } as AudioBuffer;

function parts(overrides: Partial<GreetingParts> = {}) {
  const presses: Array<() => void> = [];
  const made: GreetingParts = {
    fetch: vi.fn(async () => new Uint8Array([1, 2, 3]).buffer),
    decode: vi.fn(async () => buffer),
    resume: vi.fn(async () => true),
    play: vi.fn(),
    atFirstPress: vi.fn((action: () => void) => presses.push(action)),
    ...overrides,
  };
  return { made, presses };
}

describe('greeting', () => {
  it('plays once per page, however often a sign-in asks', async () => {
    const { made } = parts();
    const play = createGreeting(made);
    await play();
    await play();
    expect(made.fetch).toHaveBeenCalledTimes(1);
    expect(made.play).toHaveBeenCalledTimes(1);
    expect(made.play).toHaveBeenCalledWith(buffer);
  });

  it('waits for the first press when the page may not play sound yet', async () => {
    const { made, presses } = parts({ resume: vi.fn(async () => false) });
    await createGreeting(made)();
    expect(made.play).not.toHaveBeenCalled();
    expect(presses).toHaveLength(1);
    presses[0]!();
    expect(made.play).toHaveBeenCalledWith(buffer);
  });

  it.each([
    ['an empty answer (no greeting)', { fetch: vi.fn(async () => new ArrayBuffer(0)) }, false],
    ['a failed fetch', { fetch: vi.fn(async () => Promise.reject(new Error('offline'))) }, true],
    ['bytes that do not decode', { decode: vi.fn(async () => Promise.reject(new Error('bad'))) }, true],
  ])('plays nothing for %s', async (_, overrides, logged) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const { made } = parts(overrides);
    await createGreeting(made)();
    expect(made.play).not.toHaveBeenCalled();
    expect(made.atFirstPress).not.toHaveBeenCalled();
    if (logged) expect(error).toHaveBeenCalledWith('greeting failed', expect.any(Error));
    else expect(error).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
