// The short interface tones and whether the user wants each. The sound is synthesised into the
// page's audio graph; `provideTonePlayer` lets a test listen instead.

import { synthTone } from '../audio/tone_synth';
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

let player: (name: ToneName) => void = synthTone;

/** What sounds a tone; null brings the synthesiser back. */
export function provideTonePlayer(play: ((name: ToneName) => void) | null): void {
  player = play ?? synthTone;
}

export function playTone(name: ToneName): void {
  if (!toneEnabled(name, usePrefs.getState())) return;
  // A tone is never worth a failure of what asked for it (a message arriving, a mute).
  try {
    player(name);
  } catch (error) {
    console.warn(`tones: ${name} did not play: ${error instanceof Error ? error.message : String(error)}`);
  }
}
