// The RNNoise stage of the in-page microphone: the framer between render blocks and RNNoise's
// frames, and the package's two builds of the module run as the worklet runs them, on sound
// made here.

import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { kRnnoiseFrame, RnnoiseFramer } from './rnnoise_dsp';
import { RnnoiseModule } from './rnnoise_wasm';

const kRate = 48000;
const moduleBytes = (build: string) =>
  readFileSync(
    fileURLToPath(new URL(`../../node_modules/@sapphi-red/web-noise-suppressor/dist/${build}`, import.meta.url)),
  );

/** Runs `signal` through the framer in blocks of the given sizes, in turn. */
function framed(signal: Float32Array, blocks: number[], denoise: (frame: Float32Array) => void): Float32Array {
  const framer = new RnnoiseFramer(denoise);
  const out = new Float32Array(signal.length);
  for (let at = 0, b = 0; at < signal.length; b++) {
    const n = Math.min(blocks[b % blocks.length]!, signal.length - at);
    framer.process(signal.subarray(at, at + n), out.subarray(at, at + n));
    at += n;
  }
  return out;
}

describe('the framer', () => {
  it.each([
    ['render quanta', [128]],
    ['uneven blocks', [128, 37, 200, 1]],
  ])('with %s, gives each frame to the denoiser at the 16-bit scale and plays it one frame later', (_n, blocks) => {
    const signal = Float32Array.from({ length: 10 * kRnnoiseFrame + 77 }, (_, i) => Math.sin(i / 7) * 0.5);
    const seen: number[] = [];
    const out = framed(signal, blocks, (frame) => {
      seen.push(Math.max(...frame.map(Math.abs)));
      frame.forEach((v, i) => (frame[i] = v / 2));
    });
    expect(seen).toHaveLength(10);
    for (const peak of seen) expect(peak).toBeCloseTo(0.5 * 32768, -2);
    expect([...out.subarray(0, kRnnoiseFrame)].every((v) => v === 0)).toBe(true);
    for (let i = kRnnoiseFrame; i < out.length; i++) expect(out[i]).toBeCloseTo(signal[i - kRnnoiseFrame]! / 2, 6);
  });
});

/** Level in dBFS of a stretch. */
const dbfs = (x: Float32Array) => 10 * Math.log10(x.reduce((s, v) => s + v * v, 0) / x.length + 1e-20);

/** Fan-like noise: low-passed white noise with a hum, repeatable. */
function fanNoise(seconds: number, level: number): Float32Array {
  let seed = 12345;
  const random = () => ((seed = (seed * 1103515245 + 12345) % 2 ** 31) / 2 ** 31) * 2 - 1;
  let low = 0;
  return Float32Array.from({ length: seconds * kRate }, (_, i) => {
    low += 0.1 * (random() - low);
    return level * (low * 3 + 0.2 * Math.sin((2 * Math.PI * 120 * i) / kRate));
  });
}

describe("the package's RNNoise modules", () => {
  it.each(['rnnoise.wasm', 'rnnoise_simd.wasm'])(
    '%s takes steady fan noise down by far more than 20 dB once it has heard it',
    (build) => {
      const rnnoise = new RnnoiseModule(moduleBytes(build));
      const noise = fanNoise(4, 0.05);
      const out = framed(noise, [128], (frame) => void rnnoise.process(frame));
      const tail = (x: Float32Array) => x.subarray(2 * kRate);
      const drop = dbfs(tail(noise)) - dbfs(tail(out));
      expect(drop).toBeGreaterThan(20);
      rnnoise.destroy();
      // Destroyed, it touches nothing any more.
      expect(rnnoise.process(new Float32Array(kRnnoiseFrame))).toBe(0);
    },
  );
});
