#!/usr/bin/env node
// Our voice at the start of a call, with echo cancellation on and off, as the other side hears
// it: from `voice_set_mic` switching the microphone on (the far end has been playing to us for a
// while, as when someone unmutes a little after joining) to
//   - the reply of voice_set_mic,
//   - the first frame of our microphone at the other side,
//   - the level there staying above -40 dBFS (for most of 300 ms),
//   - the level there within 3 dB of the level it settles at (full level; target 1 s).
//
//   tests/rig/with-rig node bench/app/voice_start.mjs [runs]   (needs tests/e2e's and tests/sfu's npm install)
//
// The rig's speakers and microphone are apart: nothing we play comes back into the microphone,
// so whatever holds our voice down is what the echo canceller is fed, not what it hears. Each
// run starts a fresh program (no speech level learned by an earlier call), joins with
// voice_connect, and has LiveKit's Node SDK publish a steady 440 Hz tone to us while a 300 Hz
// tone plays into the virtual microphone.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startProgram, sleep, waitFor } from '../../tests/e2e/lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../../tests/e2e/lib/official_client.mjs';
import { rms } from '../../tests/e2e/lib/sound.mjs';

const runs = Number(process.argv[2] ?? 3);
const kSelf = 'bench-self';
const kRoom = 'bench-voice-start';
const kAudible = 0.01; // -40 dBFS
const kFarEndFirst = 2000; // ms the far end plays before the microphone goes on
const kWatch = 10000; // ms watched after voice_set_mic

const toneFile = join(mkdtempSync(join(tmpdir(), 'morvo-bench-')), 'tone.wav');
execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', toneFile, 'synth', '60', 'sine', '300', 'vol', '0.3']);

const invoke = (page, name, args) => page.evaluate(async ({ name, args }) => {
  try {
    return { ok: true, value: await window.__MORVO__.invoke(name, args) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}, { name, args });

const connect = (page, url, token, echoCancellation) => page.evaluate(async (a) => {
  const events = window.__MORVO__.channel(() => {});
  try {
    return { ok: true, value: await window.__MORVO__.invoke('voice_connect', { ...a, onEvent: events.ref }) };
  } catch (error) {
    return { ok: false, error: String(error) };
  }
}, { url, token, echoCancellation, suppression: 'standard' });

function speakersLoud() {
  const recorder = spawn('parec', ['--device=spk.monitor', '--format=s16le', '--rate=48000', '--channels=1', '--raw',
    '--latency-msec=10'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const state = { loud: false };
  recorder.stdout.on('data', (chunk) => {
    const samples = new Float32Array(Math.floor(chunk.length / 2));
    for (let i = 0; i < samples.length; i++) samples[i] = chunk.readInt16LE(2 * i) / 32768;
    if (rms(samples) > kAudible) state.loud = true;
  });
  return { state, stop: () => recorder.kill() };
}

async function oneRun(media, echoCancellation, run) {
  const program = await startProgram();
  const player = spawn('paplay', ['--device=micfeed', toneFile], { stdio: 'ignore' });
  const other = new NodeClient(`listener-${run}`);
  const speakers = speakersLoud();
  try {
    const page = await program.page('main');
    const joined = await connect(page, media.url, await media.token({ identity: kSelf, room: kRoom }), echoCancellation);
    if (!joined.ok) throw new Error(`voice_connect: ${joined.error}`);
    await other.connect(media.url, await media.token({ identity: `listener-${run}`, room: kRoom }));
    await other.publishTone('microphone', 440, 0.3);
    await waitFor('the far end on our speakers', () => speakers.state.loud, 20000, 10);
    await sleep(kFarEndFirst);

    const key = `${kSelf}:microphone`;
    const t0 = Date.now();
    const reply = invoke(page, 'voice_set_mic', { enabled: true }).then((r) => {
      if (!r.ok) throw new Error(`voice_set_mic: ${r.error}`);
      return Date.now() - t0;
    });
    const levels = []; // [ms since t0, RMS of the last 10 ms heard]
    let firstFrame = null;
    while (Date.now() - t0 < kWatch) {
      await sleep(5);
      const at = Date.now() - t0;
      if (firstFrame === null && (other.frames.get(key) ?? 0) > 0) firstFrame = at;
      if (firstFrame !== null) levels.push([at, rms(other.lastHeard(key, 10))]);
    }
    const settled = levels.filter(([at]) => at >= kWatch - 2000).map(([, v]) => v).sort((a, b) => a - b);
    const final = settled.length ? settled[Math.floor(settled.length / 2)] : 0;
    // The first instant from which the level stays above `limit` for most of 300 ms (a single
    // loud packet among quiet ones does not count).
    const first = (limit) => {
      for (let i = 0; i < levels.length; i++) {
        const [at] = levels[i];
        const span = levels.filter(([t]) => t >= at && t < at + 300).map(([, v]) => v).sort((a, b) => a - b);
        if (levels.at(-1)[0] >= at + 300 && span[Math.floor(span.length / 2)] > limit) return at;
      }
      return null;
    };
    // The level there every half second, for a look at how it gets there.
    const timeline = [];
    for (let at = 0; at < kWatch; at += 500) {
      const near = levels.find(([t]) => t >= at);
      timeline.push(near && near[0] < at + 500 ? Math.round(20 * Math.log10(Math.max(near[1], 1e-5))) : '-');
    }
    return {
      timeline,
      reply: await reply,
      firstFrame,
      audible: first(kAudible),
      full: final > 0 ? first(final / Math.SQRT2) : null,
      finalDb: final > 0 ? 20 * Math.log10(final) : -Infinity,
    };
  } finally {
    speakers.stop();
    player.kill();
    await other.close();
    await program.stop();
  }
}

const media = await startServer();
const results = { on: [], off: [] };
for (let run = 0; run < runs; run++) {
  for (const ec of [true, false]) {
    const r = await oneRun(media, ec, run);
    results[ec ? 'on' : 'off'].push(r);
    console.log(`run ${run + 1}, echo cancellation ${ec ? 'on ' : 'off'}: reply ${r.reply} ms, first frame there `
      + `${r.firstFrame} ms, above -40 dBFS ${r.audible} ms, full level ${r.full} ms (settles at ${r.finalDb.toFixed(1)} dBFS)\n`
      + `  dBFS there every 0.5 s: ${r.timeline.join(' ')}`);
  }
}
await media.stop();
await disposeSdk();

const summary = (values) => {
  const known = values.filter((v) => v !== null).sort((a, b) => a - b);
  if (known.length === 0) return 'never';
  const missed = values.length - known.length;
  return `median ${known[Math.floor(known.length / 2)]} ms, worst ${known.at(-1)} ms`
    + (missed ? ` (${missed} of ${values.length} never)` : '');
};
for (const mode of ['on', 'off']) {
  const list = results[mode];
  console.log(`echo cancellation ${mode}:`);
  console.log(`  voice_set_mic reply:          ${summary(list.map((r) => r.reply))}`);
  console.log(`  first frame at the other side: ${summary(list.map((r) => r.firstFrame))}`);
  console.log(`  above -40 dBFS there:          ${summary(list.map((r) => r.audible))}`);
  console.log(`  full level there (target 1 s): ${summary(list.map((r) => r.full))}`);
}
setTimeout(() => process.exit(0), 500).unref();
