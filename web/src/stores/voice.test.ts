import { afterEach, expect, it, vi } from 'vitest';
import { showVoiceNote, useVoice } from './voice';

afterEach(() => vi.useRealTimers());

it('a voice note clears itself 6 s after the latest one', () => {
  vi.useFakeTimers();
  showVoiceNote('first');
  vi.advanceTimersByTime(4000);
  showVoiceNote('second');
  vi.advanceTimersByTime(4000);
  expect(useVoice.getState().note).toBe('second');
  vi.advanceTimersByTime(2000);
  expect(useVoice.getState().note).toBeNull();
});
