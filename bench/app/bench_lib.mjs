// What the benches of the real program share: the process tree of a started program (its web
// engine helpers under it) and joining a call from the page with the microphone on.
import { spawn } from 'node:child_process';
import { readFileSync, readdirSync } from 'node:fs';
import { invoke } from '../../tests/e2e/lib/program.mjs';

function children(pid) {
  const out = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const ppid = Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch { /* the process ended meanwhile */ }
  }
  return out;
}

// `pid` and every process under it.
export function processTree(pid) {
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...children(all[i]));
  return all;
}

// Opens the page's event channel for calls (once per page; the events are dropped).
export async function openCallEvents(page) {
  await page.evaluate(() => {
    window.__benchEvents = window.__MORVO__.channel(() => {});
  });
}

// voice_connect with `suppression`, then voice_set_mic on; throws what either refused, with `what`.
export async function joinWithMicrophone(page, { url, token, suppression }, what = 'the call') {
  const joined = await page.evaluate(async ({ url, token, suppression }) => {
    try {
      await window.__MORVO__.invoke('voice_connect', { url, token, suppression, onEvent: window.__benchEvents.ref });
      return null;
    } catch (error) {
      return String(error);
    }
  }, { url, token, suppression });
  if (joined !== null) throw new Error(`${what}: voice_connect failed: ${joined}`);
  const mic = await invoke(page, 'voice_set_mic', { enabled: true });
  if (!mic.ok) throw new Error(`${what}: voice_set_mic failed: ${JSON.stringify(mic.error)}`);
}

// Records the rig's speakers (the sink's monitor) with the wall-clock time of every sample:
// sampleAt(i) in ms. A chunk arrives at its last sample's time plus whatever held this process
// up, so the least-held chunk so far gives the recording's clock.
export function recordSpeakersTimed() {
  const recorder = spawn('parec', ['--device=spk.monitor', '--format=s16le', '--rate=48000', '--channels=1', '--raw',
    '--latency-msec=10'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const chunks = [];
  let length = 0;
  let startAt = Infinity;
  let pending = Buffer.alloc(0);
  recorder.stdout.on('data', (data) => {
    const arrivedAt = Date.now();
    const bytes = Buffer.concat([pending, data]);
    const whole = bytes.length & ~1;
    pending = bytes.subarray(whole);
    const samples = new Float32Array(whole / 2);
    for (let i = 0; i < samples.length; i++) samples[i] = bytes.readInt16LE(2 * i) / 32768;
    chunks.push(samples);
    length += samples.length;
    startAt = Math.min(startAt, arrivedAt - length / 48);
  });
  const ended = new Promise((r) => recorder.on('exit', r));
  return {
    samples() {
      const out = new Float32Array(length);
      let at = 0;
      for (const c of chunks) {
        out.set(c, at);
        at += c.length;
      }
      return out;
    },
    sampleAt: (i) => startAt + i / 48,
    indexAt: (ms) => Math.round((ms - startAt) * 48),
    async stop() {
      recorder.kill('SIGINT');
      await ended;
    },
  };
}

// The strength of one frequency in `x` (Goertzel under a Hann window, so that a tone a few
// hundred Hz away does not leak in), as the amplitude of a sine of that frequency.
export function toneAmplitude(x, freqHz, rateHz = 48000) {
  const w = (2 * Math.PI * freqHz) / rateHz;
  const c = 2 * Math.cos(w);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < x.length; i++) {
    const s0 = x[i] * (0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (x.length - 1))) + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return (4 * Math.sqrt(Math.max(s1 * s1 + s2 * s2 - c * s1 * s2, 0))) / x.length;
}

// Where a burst of pitch `freqHz` (speakBursts) starts in `samples` of a recording, looking from
// the index `from` (when it was sent) for `windowMs`: the first 10 ms window on a 5 ms grid in
// which the pitch is louder than `threshold`, in the next window too. Yields the index or null.
export function burstOnset(samples, from, freqHz, threshold, windowMs) {
  const kWindow = 480;
  const kHop = 240;
  const end = Math.min(samples.length - 2 * kWindow, from + windowMs * 48);
  for (let at = Math.max(0, from); at <= end; at += kHop) {
    if (toneAmplitude(samples.subarray(at, at + kWindow), freqHz) < threshold) continue;
    if (toneAmplitude(samples.subarray(at + kWindow, at + 2 * kWindow), freqHz) >= threshold) return at;
  }
  return null;
}
