import { afterEach, describe, expect, it, vi } from 'vitest';
import { defaultPrefs, usePrefs } from '../stores/prefs';
import { playTone, provideTonePlayer, type ToneName } from './tones';

afterEach(() => {
  provideTonePlayer(null);
  usePrefs.setState({ ...defaultPrefs });
});

describe('playTone', () => {
  it.each<[string, Partial<typeof defaultPrefs>, ToneName[]]>([
    ['all switches on', {}, ['message', 'join', 'mute', 'test']],
    ['message sounds off', { messageSounds: false }, ['join', 'mute', 'test']],
    ['join and leave sounds off', { joinLeaveSounds: false }, ['message', 'mute', 'test']],
    [
      'everything off: the test tone still sounds',
      { messageSounds: false, joinLeaveSounds: false, muteSounds: false },
      ['test'],
    ],
  ])('%s', (_name, prefs, heard) => {
    usePrefs.setState(prefs);
    // Stands in for the audio graph's oscillators.
    const player = vi.fn();
    provideTonePlayer(player);
    for (const tone of ['message', 'join', 'mute', 'test'] as const) playTone(tone);
    expect(player.mock.calls.map(([tone]) => tone)).toEqual(heard);
  });

  it('is silent, not failing, where the page has no audio', () => {
    // No player given: the synthesiser meets a page without an audio context.
    provideTonePlayer(null);
    expect(() => playTone('test')).not.toThrow();
  });
});
