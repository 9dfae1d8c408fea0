import { describe, expect, it } from 'vitest';
import { synthTone, type ToneContext } from './tone_synth';

/** Stands in for the audio context: records each note's oscillator and gain envelope. */
function recordingContext(state: AudioContextState, now = 10) {
  const notes: Array<{ frequency: number; start: number; stop: number; envelope: Array<[string, number, number]> }> =
    [];
  let resumed = 0;
  const ctx = {
    state,
    currentTime: now,
    resume: () => {
      resumed++;
      return Promise.resolve();
    },
    createOscillator: () => {
      const note = { frequency: 0, start: 0, stop: 0, envelope: [] as Array<[string, number, number]> };
      notes.push(note);
      return {
        type: '',
        frequency: {
          set value(v: number) {
            note.frequency = v;
          },
        },
        connect: () => undefined,
        start: (t: number) => (note.start = t),
        stop: (t: number) => (note.stop = t),
      };
    },
    createGain: () => {
      const note = notes.at(-1)!;
      const record = (kind: string) => (value: number, t: number) => note.envelope.push([kind, value, t]);
      return {
        gain: {
          setValueAtTime: record('set'),
          linearRampToValueAtTime: record('linear'),
          exponentialRampToValueAtTime: record('exp'),
        },
        connect: () => undefined,
      };
    },
  };
  return { ctx: ctx as unknown as ToneContext, notes, resumed: () => resumed };
}

const output = {} as AudioNode;

describe('synthTone', () => {
  it('plays each note of a tone at its offset, rising to 0.08 in 10 ms and fading by 160 ms', () => {
    const { ctx, notes } = recordingContext('running');
    synthTone('join', ctx, output);
    expect(notes.map((n) => [n.frequency, n.start, +n.stop.toFixed(3)])).toEqual([
      [523, 10, 10.18],
      [784, 10.09, 10.27],
    ]);
    expect(notes[0]!.envelope.map(([kind, value, t]) => [kind, value, +t.toFixed(3)])).toEqual([
      ['set', 0, 10],
      ['linear', 0.08, 10.01],
      ['exp', 0.0001, 10.16],
    ]);
  });

  it.each([
    [
      'join',
      [
        [523, 0],
        [784, 0.09],
      ],
    ],
    [
      'leave',
      [
        [784, 0],
        [523, 0.09],
      ],
    ],
    ['message', [[880, 0]]],
    ['mute', [[330, 0]]],
    ['unmute', [[494, 0]]],
    [
      'deafen',
      [
        [392, 0],
        [262, 0.08],
      ],
    ],
    [
      'undeafen',
      [
        [262, 0],
        [392, 0.08],
      ],
    ],
    [
      'test',
      [
        [523, 0],
        [659, 0.16],
        [784, 0.32],
      ],
    ],
  ] as const)('%s sounds its notes at their offsets', (name, expected) => {
    const { ctx, notes } = recordingContext('running', 0);
    synthTone(name, ctx, output);
    expect(notes.map((n) => [n.frequency, +n.start.toFixed(3)])).toEqual(expected);
  });

  it('the test tone is louder and longer', () => {
    const { ctx, notes } = recordingContext('running', 0);
    synthTone('test', ctx, output);
    expect(notes.map((n) => n.frequency)).toEqual([523, 659, 784]);
    expect(notes[2]!.start).toBeCloseTo(0.32);
    expect(notes[0]!.stop).toBeCloseTo(0.32);
    expect(notes[0]!.envelope.map(([, value]) => value)).toEqual([0, 0.2, 0.0001]);
    expect(notes[0]!.envelope[2]![2]).toBeCloseTo(0.3);
  });

  it.each([
    ['message', 0, 0],
    ['mute', 0, 0],
    ['test', 3, 1],
  ] as const)('a suspended context: %s plays %i notes and wakes it %i times', (name, played, woken) => {
    const { ctx, notes, resumed } = recordingContext('suspended');
    synthTone(name, ctx, output);
    expect(notes).toHaveLength(played);
    expect(resumed()).toBe(woken);
  });
});
