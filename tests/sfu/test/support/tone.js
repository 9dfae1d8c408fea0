// Tones for the media checks: a generator of 10 ms frames and an analysis of what arrived.
import assert from 'node:assert/strict';

export function toneFrame(freqHz, amplitude, sampleRate, samples, startSample) {
  const out = new Int16Array(samples);
  for (let i = 0; i < samples; i++) {
    out[i] = Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * freqHz * (startSample + i)) / sampleRate));
  }
  return out;
}

// Strength of one frequency (Goertzel), as the amplitude of a sine of that frequency.
function goertzel(x, freqHz, sampleRate) {
  const w = (2 * Math.PI * freqHz) / sampleRate;
  const c = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (const v of x) {
    const s0 = v + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const power = s1 * s1 + s2 * s2 - c * s1 * s2;
  return (2 * Math.sqrt(Math.max(power, 0))) / x.length;
}

// The dominant frequency (1 Hz steps around the coarse peak) and RMS level in dBFS of
// floating samples in [-1, 1].
export function analyse(samples, sampleRate) {
  let sum = 0;
  for (const v of samples) sum += v * v;
  const rms = Math.sqrt(sum / samples.length);
  let best = { f: 0, a: 0 };
  for (let f = 100; f <= 4000; f += 10) {
    const a = goertzel(samples, f, sampleRate);
    if (a > best.a) best = { f, a };
  }
  for (let f = best.f - 10; f <= best.f + 10; f += 1) {
    const a = goertzel(samples, f, sampleRate);
    if (a > best.a) best = { f, a };
  }
  return { freqHz: best.f, rmsDbfs: 20 * Math.log10(rms || 1e-12), purity: best.a / (Math.SQRT2 * rms || 1) };
}

// The median pitch, level and purity over short windows, so that a few glitches of a
// loaded machine (late frames, concealment) do not decide the result.
export function analyseWindows(samples, sampleRate, windowMs = 200) {
  const n = Math.round((sampleRate * windowMs) / 1000);
  const parts = [];
  for (let o = 0; o + n <= samples.length; o += n) parts.push(analyse(samples.subarray(o, o + n), sampleRate));
  if (parts.length === 0) return { freqHz: 0, rmsDbfs: -Infinity, purity: 0, windows: 0 };
  const median = (key) => parts.map((p) => p[key]).sort((a, b) => a - b)[Math.floor(parts.length / 2)];
  return { freqHz: median('freqHz'), rmsDbfs: median('rmsDbfs'), purity: median('purity'), windows: parts.length };
}

// The level of a sine of this peak amplitude, in dB below full scale.
export const sineDbfs = (amplitude) => 20 * Math.log10(amplitude / Math.SQRT2);

// What is off in a tone heard, as texts: its pitch beyond 3 Hz, its level beyond 3 dB (a reading
// that is not a number is off too).
function offFrom(got, freqHz, amplitude) {
  const off = [];
  if (!(Math.abs(got.freqHz - freqHz) <= 3)) off.push(`${got.freqHz} Hz for ${freqHz}`);
  const dbfs = sineDbfs(amplitude);
  if (!(Math.abs(got.rmsDbfs - dbfs) <= 3)) off.push(`${got.rmsDbfs.toFixed(1)} dBFS for ${dbfs.toFixed(1)}`);
  return off;
}

// `measure()` taken again up to twice a second apart while it is off in pitch or level: each
// client sends from its own process on a shared machine, and a stall there leaves a short stretch
// concealed and quieter. A fault is off every time.
export async function settled(measure, freqHz, amplitude) {
  let got;
  for (let attempt = 0; attempt < 3; attempt++) {
    if (attempt > 0) await new Promise((r) => setTimeout(r, 1000));
    got = await measure();
    if (offFrom(got, freqHz, amplitude).length === 0) break;
  }
  return got;
}

// A tone heard at its pitch and level; `detail` says more when it was not.
export function assertTone(got, freqHz, amplitude, who, detail = '') {
  const off = offFrom(got, freqHz, amplitude);
  assert.ok(off.length === 0, `${who}: ${off.join(', ')}${detail}`);
}
