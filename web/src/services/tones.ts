// The short interface tones and whether the user wants each. The sound itself is made by the
// page's audio graph, which hands its player in with `provideTonePlayer` once it exists; until
// then a tone is a silent no-op, never an error.

import { usePrefs, type PrefsState } from '../stores/prefs';

export type ToneName = 'join' | 'leave' | 'message' | 'mute' | 'unmute' | 'deafen' | 'undeafen' | 'test';

/** "test" always sounds; every other tone follows its switch. */
export function toneEnabled(
  name: ToneName,
  prefs: Pick<PrefsState, 'messageSounds' | 'joinLeaveSounds' | 'muteSounds'>,
) {
  switch (name) {
    case 'test':
      return true;
    case 'message':
      return prefs.messageSounds;
    case 'join':
    case 'leave':
      return prefs.joinLeaveSounds;
    case 'mute':
    case 'unmute':
    case 'deafen':
    case 'undeafen':
      return prefs.muteSounds;
    default: {
      const unknown: never = name;
      throw new Error(`tones: unknown tone ${String(unknown)}`);
    }
  }
}

let player: ((name: ToneName) => void) | null = null;

/** The audio graph's way of sounding a tone; null takes it away again. */
export function provideTonePlayer(play: ((name: ToneName) => void) | null): void {
  player = play;
}

export function playTone(name: ToneName): void {
  if (!toneEnabled(name, usePrefs.getState())) return;
  player?.(name);
}
