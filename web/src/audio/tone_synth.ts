// The interface tones, synthesised: short sine notes through the page's shared output gain.
// A suspended audio context stays suspended for every tone but the test tone (a tone is no
// reason to wake the audio of a page the user has not touched yet).

import type { ToneName } from '../services/tones';
import { audioContext, outputGain } from './graph';

/** Each tone's notes: frequency in Hz and start offset in seconds. */
export const toneTable: Record<ToneName, ReadonlyArray<readonly [number, number]>> = {
  join: [
    [523, 0],
    [784, 0.09],
  ],
  leave: [
    [784, 0],
    [523, 0.09],
  ],
  message: [[880, 0]],
  mute: [[330, 0]],
  unmute: [[494, 0]],
  deafen: [
    [392, 0],
    [262, 0.08],
  ],
  undeafen: [
    [262, 0],
    [392, 0.08],
  ],
  test: [
    [523, 0],
    [659, 0.16],
    [784, 0.32],
  ],
};

/** The part of an audio context a tone uses, so that a recording stand-in can take its place. */
export type ToneContext = Pick<BaseAudioContext, 'state' | 'currentTime' | 'createOscillator' | 'createGain'> & {
  resume(): Promise<void>;
};

export function synthTone(name: ToneName, ctx: ToneContext = audioContext(), output: AudioNode = outputGain()): void {
  if (ctx.state !== 'running') {
    if (name !== 'test') return;
    void ctx.resume();
  }
  const test = name === 'test';
  const peak = test ? 0.2 : 0.08;
  const fadeEnd = test ? 0.3 : 0.16;
  const stopAt = test ? 0.32 : 0.18;
  for (const [frequency, offset] of toneTable[name]) {
    const t = ctx.currentTime + offset;
    const oscillator = ctx.createOscillator();
    oscillator.type = 'sine';
    oscillator.frequency.value = frequency;
    const gain = ctx.createGain();
    gain.gain.setValueAtTime(0, t);
    gain.gain.linearRampToValueAtTime(peak, t + 0.01);
    gain.gain.exponentialRampToValueAtTime(0.0001, t + fadeEnd);
    oscillator.connect(gain);
    gain.connect(output);
    oscillator.start(t);
    oscillator.stop(t + stopAt);
  }
}

/**
 * Plays the test tone on one output device of the web view instead of the page's own output
 * (the context cannot choose its device in this web view, a media element can), at the
 * shared output's level.
 */
export async function playTestToneOn(deviceId: string, ctx: AudioContext = audioContext()): Promise<void> {
  await ctx.resume();
  const level = ctx.createGain();
  level.gain.value = outputGain().gain.value;
  const destination = ctx.createMediaStreamDestination();
  level.connect(destination);
  const element = new Audio() as HTMLAudioElement & { setSinkId(id: string): Promise<void> };
  element.srcObject = destination.stream;
  const release = () => {
    element.pause();
    element.srcObject = null;
    level.disconnect();
  };
  try {
    await element.setSinkId(deviceId);
    await element.play();
  } catch (error) {
    release();
    throw error;
  }
  synthTone('test', ctx, level);
  setTimeout(release, 1000);
}
