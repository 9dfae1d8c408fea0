// Sound on the test desktop's sound server: spoken words made with espeak-ng, played into the
// virtual microphone, recorded from the speakers' monitor, and compared by their envelopes.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { fileURLToPath } from 'node:url';

export const kRateHz = 48000;
const soundServerScript = resolve(dirname(fileURLToPath(import.meta.url)), '../../rig/sound-server');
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

// Plays `words` (from speech()) into the virtual microphone and yields what `listener`, a Node SDK
// client in the call, received on its track `key` meanwhile (nothing when no frames came).
export async function throughMicrophone(listener, key, words) {
  const before = listener.frames.get(key) ?? 0;
  await playIntoMicrophone(words.wav);
  await new Promise((r) => setTimeout(r, 1000));
  const received = (listener.frames.get(key) ?? 0) - before;
  return received > 0 ? listener.lastHeard(key, received * 10) : new Float32Array(0);
}

// Speech "heard" when its envelope lines up with the words' better than this.
export const kSpeechMatch = 0.7;
// A stall of this process this long or longer excuses a miss: the media server stand-in and the
// Node SDK's side of the call run in it. The stand-in holds every packet meanwhile and lets them
// go in one burst, which the receiving jitter buffer plays stretched and squeezed; a Node SDK
// listener that went through such a stall may decode zeros or noise for as long as it lives.
// Stalls up to ~300 ms, routine on a loaded machine, still leave the words above the bar.
export const kStallMs = 400;

const pause = (ms) => new Promise((r) => setTimeout(r, ms));

// The longest stall of this process's event loop since it was made or last reset.
export function watchStalls() {
  const loop = monitorEventLoopDelay({ resolution: 10 });
  loop.enable();
  return { maxMs: () => Math.round(loop.max / 1e6), reset: () => loop.reset(), stop: () => loop.disable() };
}

// Looks for `source` in what `heard()` yields (it grows as sound comes in) every 250 ms from
// when the words were said (`saidAt`) until they line up or `waitMs` has passed: the words
// arrive late on a loaded machine, and a fixed wait cut them off.
async function untilHeard(heard, source, saidAt, waitMs) {
  for (;;) {
    await pause(250);
    const samples = heard();
    const found = findWords(samples, source);
    const waitedMs = Date.now() - saidAt;
    if (found.match > kSpeechMatch || waitedMs > waitMs) {
      return { ...found, waitedMs, heardMs: Math.round(samples.length / 48) };
    }
  }
}

// The other side says its words (`say()` resolves when it has) and the rig's speakers are
// recorded until they are heard there; yields findWords' result, `atMs`, when the words began
// on the speakers after `say()` was called, and how long it waited after the words' end.
export async function wordsOnSpeakers(say, source, waitMs = 4000) {
  const recording = recordSpeakers();
  await pause(300);
  const startedMs = Math.round(recording.peek().length / 48);
  await say();
  const found = await untilHeard(() => recording.peek(), source, Date.now(), waitMs);
  await recording.stop();
  return { ...found, atMs: found.lagSteps * 10 - startedMs };
}

// The words played into the virtual microphone, as `listener` (a Node SDK client in the call)
// hears them on its track `key`, followed until they line up there; as wordsOnSpeakers, with
// `atMs` counted from the start of the player.
export async function wordsThroughMicrophone(listener, key, words, source, waitMs = 4000) {
  const before = listener.frames.get(key) ?? 0;
  await playIntoMicrophone(words.wav);
  const since = () => listener.lastHeard(key, ((listener.frames.get(key) ?? 0) - before) * 10);
  const found = await untilHeard(since, source, Date.now(), waitMs);
  return { ...found, atMs: found.lagSteps * 10 };
}

// A Node SDK client in the call (`joinAs(identity, room)`, as the call files have it) that hears
// the program's microphone, and the stalls of this process since it joined, for hearWords:
// renew() puts a fresh client in its place once the program's microphone reaches it (under
// `keyOf(client)`, the track's key), since one that went through a stall may no longer decode
// what it gets.
export async function microphoneListener(joinAs, room, keyOf, identity = 'other') {
  const stalls = watchStalls();
  let joined = 0;
  const listener = {
    stalls,
    client: await joinAs(identity, room),
    async renew() {
      const client = await joinAs(`${identity}-${++joined + 1}`, room);
      for (const until = Date.now() + 20000; !(client.frames.get(keyOf(client)) > 0);) {
        if (Date.now() > until) throw new Error('the program\'s microphone did not reach a new listener');
        await pause(100);
      }
      listener.client = client;
    },
  };
  return listener;
}

// Up to `tries` of `attempt()` (one of the above) until the words line up. A miss counts as a
// try only when this process did not stall for kStallMs or longer meanwhile; after such a stall
// the words are said again (`stalledTries` times at most), after `renew()` when given (a fresh
// listener). `stalls`: a watch started when the listener joined, for an attempt whose listener
// carries a stall's harm beyond it; without one each attempt is watched on its own. A program
// that sends or plays silence or garbled sound misses every time. Yields the best try, with
// every try's figures in `summary`.
export async function hearWords(attempt, { tries = 3, stalledTries = 3, stalls, renew } = {}) {
  const watch = stalls ?? watchStalls();
  const all = [];
  try {
    for (let counted = 0, stalled = 0; counted < tries && stalled <= stalledTries;) {
      if (!stalls) watch.reset();
      const found = await attempt();
      const stallMs = watch.maxMs();
      all.push({ ...found, stallMs });
      if (found.match > kSpeechMatch) break;
      if (stallMs < kStallMs) {
        counted++;
        continue;
      }
      stalled++;
      if (renew) await renew();
      watch.reset();
    }
  } finally {
    if (!stalls) watch.stop();
  }
  const best = all.reduce((a, b) => (b.match > a.match ? b : a));
  const summary = all.map((t) => `match ${t.match.toFixed(2)} (whole ${t.wholeMatch.toFixed(2)}) at ${t.atMs} ms, `
    + `${t.heardMs} ms heard, ${t.waitedMs} ms waited, stall ${t.stallMs} ms`).join('; ');
  return { ...best, summary };
}

// The loudest RMS `listener` received of up to `tries` plays of the words (a loaded machine may
// drop a stretch of one), stopping once one was louder than `enough`.
export async function loudestThroughMicrophone(listener, key, words, tries, enough = Infinity) {
  let loudest = 0;
  for (let i = 0; i < tries && loudest <= enough; i++) {
    loudest = Math.max(loudest, rms(await throughMicrophone(listener, key, words)));
  }
  return loudest;
}

// Records the speakers' monitor until stop() is called; stop() resolves with the samples as
// floats. `server`: the address of another sound server than the rig's.
export function recordSpeakers(server = undefined) {
  const env = server === undefined ? process.env : { ...process.env, PULSE_SERVER: server };
  const recorder = spawn('parec', ['--device=spk.monitor', '--format=s16le', `--rate=${kRateHz}`,
    '--channels=1', '--raw', '--latency-msec=20'], { stdio: ['ignore', 'pipe', 'ignore'], env });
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

// A sound server of its own with the rig's sinks and microphone, standing for another machine's:
// a program given its `server` as PULSE_SERVER plays and listens there and nowhere else.
export async function startSoundServer() {
  const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-pa-'));
  // The same kind of server as the rig's (MORVO_SOUND_SERVER), off the session bus, where the
  // rig's server already holds the name a server takes.
  const env = { ...process.env };
  delete env.PULSE_SERVER;
  delete env.DBUS_SESSION_BUS_ADDRESS;
  const daemon = spawn(soundServerScript, [dir], { env, stdio: ['ignore', 'ignore', 'pipe'] });
  let log = '';
  daemon.stderr.on('data', (d) => { log += d; });
  const exited = new Promise((r) => daemon.on('exit', r));
  const server = `unix:${join(dir, 'native')}`;
  const stop = async () => {
    if (daemon.exitCode === null && daemon.signalCode === null) daemon.kill('SIGTERM');
    await exited;
    rmSync(dir, { recursive: true, force: true });
  };
  for (let i = 0; ; i++) {
    try {
      execFileSync('pactl', ['info'], { env: { ...process.env, PULSE_SERVER: server }, stdio: 'ignore' });
      return { server, stop };
    } catch {
      if (i >= 150 || daemon.exitCode !== null) {
        await stop();
        throw new Error(`the second sound server did not start:\n${log}`);
      }
      await new Promise((r) => setTimeout(r, 100));
    }
  }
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

// The words found as findSpeech finds them, then each third of them moved by up to 150 ms
// to where it lines up best: a jitter buffer that stretches or squeezes time mid-sentence
// shifts the later words against the earlier ones. `match`: how well the envelope so put
// together lines up with the words'; `wholeMatch`: findSpeech's, without the moves. Other
// sentences of the same voice stay at 0.55 or below, and the words silenced every other 100 ms
// or missing every other 10 ms at 0.6 or below.
export function findWords(heard, source) {
  const whole = findSpeech(heard, source);
  if (whole.lagSteps < 0) return { ...whole, wholeMatch: whole.match };
  const h = envelope(heard);
  const s = envelope(source);
  const kPieces = 3;
  const kSlackSteps = 15;
  const piece = Math.floor(s.length / kPieces);
  const moved = [];
  for (let k = 0; k < kPieces; k++) {
    const from = k * piece;
    const part = s.slice(from, k === kPieces - 1 ? s.length : from + piece);
    let best = { match: -2, at: whole.lagSteps + from };
    for (let d = -kSlackSteps; d <= kSlackSteps; d++) {
      const at = whole.lagSteps + from + d;
      if (at < 0 || at + part.length > h.length) continue;
      const match = correlation(h.slice(at, at + part.length), part);
      if (match > best.match) best = { match, at };
    }
    moved.push(...h.slice(best.at, best.at + part.length));
  }
  return { ...whole, match: Math.max(whole.match, correlation(moved, s)), wholeMatch: whole.match };
}

export function rms(samples) {
  let energy = 0;
  for (const v of samples) energy += v * v;
  return samples.length ? Math.sqrt(energy / samples.length) : 0;
}

// Level in dBFS of the sine at `freqHz` (Hann-windowed Goertzel, so a neighbouring tone does not
// leak into the bin).
export function toneLevelDbfs(x, freqHz) {
  const n = x.length;
  const c = 2 * Math.cos((2 * Math.PI * freqHz) / kRateHz);
  let s1 = 0;
  let s2 = 0;
  for (let i = 0; i < n; i++) {
    const w = 0.5 - 0.5 * Math.cos((2 * Math.PI * i) / (n - 1));
    const s0 = x[i] * w + c * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const amplitude = Math.sqrt(Math.max(s1 * s1 + s2 * s2 - c * s1 * s2, 0)) / (n / 4);
  return 20 * Math.log10(Math.max(amplitude, 1e-10));
}

// The tone's level in each 200 ms window of `samples`, lowest first: the median says whether a
// tone is there despite a few glitches of a loaded machine, the loudest whether one leaked at all.
export function toneLevels(samples, freqHz) {
  const step = kRateHz / 5;
  const out = [];
  for (let at = 0; at + step <= samples.length; at += step) {
    out.push(toneLevelDbfs(Float32Array.from(samples.slice(at, at + step)), freqHz));
  }
  return out.sort((a, b) => a - b);
}

// A 16-bit WAV file at 48 kHz of `channels` interleaved channels holding `samples` (floats in
// [-1, 1], frame by frame).
function wavFile(samples, channels = 1) {
  const bytes = samples.length * 2;
  const out = Buffer.alloc(44 + bytes);
  out.write('RIFF', 0);
  out.writeUInt32LE(36 + bytes, 4);
  out.write('WAVEfmt ', 8);
  out.writeUInt32LE(16, 16);
  out.writeUInt16LE(1, 20);
  out.writeUInt16LE(channels, 22);
  out.writeUInt32LE(kRateHz, 24);
  out.writeUInt32LE(kRateHz * channels * 2, 28);
  out.writeUInt16LE(channels * 2, 32);
  out.writeUInt16LE(16, 34);
  out.write('data', 36);
  out.writeUInt32LE(bytes, 40);
  samples.forEach((v, i) => out.writeInt16LE(Math.round(v * 32767), 44 + i * 2));
  return out;
}

// A WAV file of a sine tone, `amplitudes` its peak on each channel (one channel by default).
export function toneWav(seconds, hz, ...amplitudes) {
  const count = Math.round(kRateHz * seconds);
  const channels = amplitudes.length;
  const samples = new Float64Array(count * channels);
  for (let i = 0; i < count; i++) {
    const s = Math.sin((2 * Math.PI * hz * i) / kRateHz);
    amplitudes.forEach((amplitude, c) => { samples[i * channels + c] = amplitude * s; });
  }
  return wavFile(samples, channels);
}
