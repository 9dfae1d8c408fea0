// The gate's timings and reports and the native source's buffering, block by block at 48 kHz.

import { describe, expect, it } from 'vitest';
import { GateDsp, MAX_BUFFERED, NativeSourceQueue, START_AFTER } from './gate_dsp';

const kRate = 48000;
const kBlock = 128;

/** A block of a sine at the given peak amplitude (its level is about 20 log10(amplitude / √2) dB). */
function tone(amplitude: number): Float32Array {
  const out = new Float32Array(kBlock);
  for (let i = 0; i < kBlock; i++) out[i] = amplitude * Math.sin((2 * Math.PI * 440 * i) / kRate);
  return out;
}

const kSpeech = tone(0.1); // about -23 dB
const kQuiet = tone(0.0005); // about -69 dB

/** Runs blocks of `input` for `ms`; yields the gate's gain after each block and every report. */
function run(gate: GateDsp, input: Float32Array, ms: number, threshold: number) {
  const gains: number[] = [];
  const reports: Array<{ db: number; open: boolean }> = [];
  const blocks = Math.round((ms / 1000) * (kRate / kBlock));
  for (let b = 0; b < blocks; b++) {
    const out = [new Float32Array(kBlock)];
    const report = gate.process([input], out, threshold);
    if (report) reports.push(report);
    gains.push(gate.currentGain);
  }
  return { gains, reports };
}

describe('gate', () => {
  it('switched off (-100) it opens and stays open whatever the level', () => {
    const gate = new GateDsp(kRate);
    const { gains } = run(gate, new Float32Array(kBlock), 1000, -100);
    expect(gains.at(-1)).toBeGreaterThan(0.99);
  });

  it.each([
    ['a 200 ms pause stays open', 200, true],
    ['a 240 ms pause stays open', 240, true],
    ['a 300 ms pause closes it', 300, false],
  ])('with threshold -55: %s', (_name, pauseMs, open) => {
    const gate = new GateDsp(kRate);
    run(gate, kSpeech, 300, -55);
    const { gains } = run(gate, kQuiet, pauseMs, -55);
    if (open) expect(Math.min(...gains)).toBeGreaterThan(0.99);
    else expect(gains.at(-1)).toBeLessThan(0.9);
  });

  it('opens within a few ms and closes with the 80 ms release once the hold ran out', () => {
    const gate = new GateDsp(kRate);
    const opening = run(gate, kSpeech, 10, -55).gains;
    // Two blocks are 5.3 ms: the 5 ms attack has taken the gain past 1 - 1/e.
    expect(opening[1]!).toBeGreaterThan(0.6);
    const closing = run(gate, kQuiet, 250 + 80, -55).gains;
    // 80 ms after the hold ended the gain is near e^-1 of where it was.
    expect(closing.at(-1)!).toBeGreaterThan(0.3);
    expect(closing.at(-1)!).toBeLessThan(0.45);
  });

  it('reports every 19th block (50 ms) with the loudest block level and the state of the last block', () => {
    const gate = new GateDsp(kRate);
    const levels: number[] = [];
    const reportedAt: number[] = [];
    for (let b = 1; b <= 38; b++) {
      const input = b === 5 ? kSpeech : kQuiet;
      const report = gate.process([input], [new Float32Array(kBlock)], -55);
      if (report) {
        reportedAt.push(b);
        levels.push(report.db);
      }
    }
    expect(reportedAt).toEqual([19, 38]);
    expect(levels[0]).toBeCloseTo(20 * Math.log10(0.1 / Math.SQRT2), 0);
    expect(levels[1]).toBeCloseTo(20 * Math.log10(0.0005 / Math.SQRT2), 0);
  });

  it('without input it does nothing and stays alive', () => {
    const gate = new GateDsp(kRate);
    expect(gate.process([], [new Float32Array(kBlock)], -55)).toBeNull();
    expect(gate.process(undefined, [new Float32Array(kBlock)], -55)).toBeNull();
  });
});

describe('native source', () => {
  const frame = (value: number, samples = 480) => new Int16Array(samples).fill(value).buffer;

  it('plays nothing until 40 ms are queued, then the frames in order', () => {
    const queue = new NativeSourceQueue();
    const out = new Float32Array(kBlock);
    for (let i = 0; i < 3; i++) queue.push(frame(16384));
    queue.render(out);
    expect(out.every((v) => v === 0)).toBe(true);
    queue.push(frame(16384));
    expect(queue.count).toBe(START_AFTER);
    queue.render(out);
    expect(out.every((v) => v === 0.5)).toBe(true);
  });

  it('running dry leaves the rest silent and waits again for 40 ms', () => {
    const queue = new NativeSourceQueue();
    for (let i = 0; i < 4; i++) queue.push(frame(8192));
    const out = new Float32Array(kBlock);
    for (let b = 0; b < 15; b++) queue.render(out); // 1920 samples used
    queue.render(out);
    expect(out.every((v) => v === 0)).toBe(true);
    queue.push(frame(8192));
    queue.render(out);
    expect(out.every((v) => v === 0)).toBe(true);
  });

  it('above 100 ms queued it drops the oldest frames (their unread part), never the only one', () => {
    const queue = new NativeSourceQueue();
    for (let i = 0; i < 10; i++) queue.push(frame(i));
    expect(queue.count).toBe(MAX_BUFFERED);
    const out = new Float32Array(kBlock);
    queue.render(out); // reads 128 of the first frame
    queue.push(frame(10));
    expect(queue.count).toBe(MAX_BUFFERED);
    queue.render(out);
    expect(out[0]).toBe(1 / 32768); // the first frame went, partly read
    const big = new NativeSourceQueue();
    big.push(frame(1, 6000));
    expect(big.count).toBe(6000);
  });
});
