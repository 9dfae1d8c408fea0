// Tones for the media checks: a generator of 10 ms frames and an analysis of what arrived.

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
