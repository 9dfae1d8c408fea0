// Sound on the test desktop's sound server: spoken words made with espeak-ng, played into the
// virtual microphone, recorded from the speakers' monitor, and compared by their envelopes.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const kRateHz = 48000;
const kHop = 480; // envelope step: 10 ms

// `text` spoken, as 48 kHz mono 16-bit samples, and the WAV file that holds them.
export function speech(text) {
  const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-speech-'));
  process.on('exit', () => rmSync(dir, { recursive: true, force: true }));
  const spoken = join(dir, 'spoken.wav');
  const wav = join(dir, 'speech48.wav');
  const raw = join(dir, 'speech48.raw');
  execFileSync('espeak-ng', ['-w', spoken, text]);
  execFileSync('sox', [spoken, '-r', String(kRateHz), '-c', '1', '-b', '16', wav]);
  execFileSync('sox', [wav, '-e', 'signed-integer', '-b', '16', '-t', 'raw', raw]);
  const bytes = readFileSync(raw);
  const samples = new Int16Array(bytes.buffer, bytes.byteOffset, Math.floor(bytes.length / 2)).slice();
  return { samples, wav };
}

// Plays a WAV file into the sink that feeds the virtual microphone; resolves when it has played.
export function playIntoMicrophone(wav) {
  return new Promise((resolve, reject) => {
    const player = spawn('paplay', ['--device=micfeed', wav], { stdio: 'ignore' });
    player.on('error', reject);
    player.on('exit', (code) => (code === 0 ? resolve() : reject(new Error(`paplay ended with ${code}`))));
  });
}

// Records the speakers' monitor until stop() is called; stop() resolves with the samples as floats.
export function recordSpeakers() {
  const recorder = spawn('parec', ['--device=spk.monitor', '--format=s16le', `--rate=${kRateHz}`,
    '--channels=1', '--raw', '--latency-msec=20'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  recorder.stdout.on('data', (d) => chunks.push(d));
  const ended = new Promise((r) => recorder.on('exit', r));
  return {
    // What was recorded so far, as floats; recording goes on.
    peek: () => toFloats(Buffer.concat(chunks)),
    async stop() {
      recorder.kill('SIGTERM');
      await ended;
      return toFloats(Buffer.concat(chunks));
    },
  };
}

function toFloats(bytes) {
  const n = Math.floor(bytes.length / 2);
  const out = new Float32Array(n);
  for (let i = 0; i < n; i++) out[i] = bytes.readInt16LE(2 * i) / 32768;
  return out;
}

export function floatsOf(int16) {
  return Float32Array.from(int16, (v) => v / 32768);
}

// RMS of every 10 ms step.
export function envelope(samples) {
  const out = [];
  for (let at = 0; at + kHop <= samples.length; at += kHop) {
    let energy = 0;
    for (let i = at; i < at + kHop; i++) energy += samples[i] * samples[i];
    out.push(Math.sqrt(energy / kHop));
  }
  return out;
}

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  let ma = 0;
  let mb = 0;
  for (let i = 0; i < n; i++) { ma += a[i]; mb += b[i]; }
  ma /= n;
  mb /= n;
  let ab = 0;
  let aa = 0;
  let bb = 0;
  for (let i = 0; i < n; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return aa > 0 && bb > 0 ? ab / Math.sqrt(aa * bb) : 0;
}

// Where the source's envelope sits best in the heard one: the lag in 10 ms steps, how well the
// syllables line up there (correlation of the envelopes) and the heard RMS over the source's span.
export function findSpeech(heard, source) {
  const h = envelope(heard);
  const s = envelope(source);
  let best = { lagSteps: -1, match: -1 };
  for (let lag = 0; lag + s.length <= h.length; lag++) {
    const match = correlation(h.slice(lag, lag + s.length), s);
    if (match > best.match) best = { lagSteps: lag, match };
  }
  if (best.lagSteps < 0) return { ...best, rms: 0 };
  let energy = 0;
  const from = best.lagSteps * kHop;
  for (let i = from; i < from + source.length && i < heard.length; i++) energy += heard[i] * heard[i];
  return { ...best, rms: Math.sqrt(energy / source.length) };
}

export function rms(samples) {
  let energy = 0;
  for (const v of samples) energy += v * v;
  return samples.length ? Math.sqrt(energy / samples.length) : 0;
}
