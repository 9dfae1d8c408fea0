// The machine's sound beside a screen share, in the real program on the media server stand-in
// with LiveKit's Node SDK as the viewer: screen_audio_start publishes "screen-audio", and the
// viewer, subscribed to it as two channels, hears what another program plays (440 Hz) but not
// the tone the page itself plays (880 Hz), which is on the speakers all along.
import { test, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startProgram, waitFor, sleep, invoke } from '../lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../lib/official_client.mjs';
import { recordSpeakers, toneLevelDbfs, toneLevels, toneWav } from '../lib/sound.mjs';

const sfu = resolve(dirname(fileURLToPath(import.meta.url)), '../../sfu');
const sdk = await import(createRequire(join(sfu, 'package.json')).resolve('@livekit/rtc-node'));

const kRoom = 'e2e-screen-audio';
const kSharer = 'morvo-user';
const kRate = 48000;

let server;
let viewer;
let program;
let player;
const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-screen-audio-'));

after(async () => {
  player?.kill('SIGKILL');
  await viewer?.close();
  await program?.stop();
  await server?.stop();
  await disposeSdk();
  rmSync(dir, { recursive: true, force: true });
});

// Records the viewer's "screen-audio" track as two channels: { left, right, frames }.
function recordStereo(client) {
  const heard = { left: [], right: [], frames: 0, channels: 0 };
  client.room.on(sdk.RoomEvent.TrackSubscribed, async (track, pub, participant) => {
    if (pub.name !== 'screen-audio' || participant.identity !== kSharer) return;
    for await (const frame of new sdk.AudioStream(track, kRate, 2)) {
      heard.channels = frame.channels;
      for (let i = 0; i < frame.samplesPerChannel; i++) {
        heard.left.push(frame.data[2 * i] / 32768);
        heard.right.push(frame.data[2 * i + 1] / 32768);
      }
      heard.frames++;
      if (heard.left.length > 10 * kRate) {
        heard.left.splice(0, kRate);
        heard.right.splice(0, kRate);
      }
    }
  });
  return heard;
}

test('screen audio: the viewer hears another program on both channels and not the page', async () => {
  server = await startServer();
  program = await startProgram();
  const page = await program.page('main');

  // The page plays its own tone: on the speakers, so on the machine, all through the test.
  const pagePlays = await page.evaluate(async () => {
    const context = new AudioContext({ sampleRate: 48000 });
    const oscillator = context.createOscillator();
    oscillator.frequency.value = 880;
    const gain = context.createGain();
    gain.gain.value = 0.5;
    oscillator.connect(gain).connect(context.destination);
    oscillator.start();
    await context.resume();
    window.__pageTone = context;
    return context.state;
  });
  assert.equal(pagePlays, 'running');

  // Another program plays 440 Hz, louder on the left than on the right.
  const wav = join(dir, 'tone440.wav');
  writeFileSync(wav, toneWav(60, 440, 0.5, 0.125));
  player = spawn('paplay', [wav], { stdio: 'ignore' });

  const speakers = recordSpeakers();
  await sleep(1000);
  const onSpeakers = await speakers.stop();
  console.log(`speakers: 880 Hz ${toneLevelDbfs(onSpeakers, 880).toFixed(1)} dBFS, `
    + `440 Hz ${toneLevelDbfs(onSpeakers, 440).toFixed(1)} dBFS`);
  assert.ok(toneLevelDbfs(onSpeakers, 880) > -40, 'the page\'s tone is not on the speakers');

  viewer = new NodeClient('viewer');
  const heard = recordStereo(viewer);
  await viewer.connect(server.url, await server.token({ identity: 'viewer', room: kRoom }));

  const token = await server.token({ identity: kSharer, room: kRoom });
  assert.deepEqual(await invoke(page, 'screen_audio_start', { url: server.url, token }), { ok: true, value: null });
  // Media may take a while to flow on a loaded machine: wait for the tone, then measure 2 s.
  await waitFor('the other program\'s tone at the viewer', () => heard.left.length >= kRate / 2
    && toneLevelDbfs(Float32Array.from(heard.left.slice(-kRate / 2)), 440) > -30, 30000);
  await sleep(2000);
  // Levels per 200 ms window: the median for the tone that must be there, the loudest window
  // for the one that must not.
  const take = 2 * kRate;
  const median = (values) => values[Math.floor(values.length / 2)];
  const left = heard.left.slice(-take);
  const right = heard.right.slice(-take);
  const levels = {
    left440: median(toneLevels(left, 440)), right440: median(toneLevels(right, 440)),
    left880: Math.max(...toneLevels(left, 880)), right880: Math.max(...toneLevels(right, 880)),
  };
  console.log(`viewer (${heard.channels} channels): 440 Hz left ${levels.left440.toFixed(1)} / right `
    + `${levels.right440.toFixed(1)} dBFS (median); 880 Hz left ${levels.left880.toFixed(1)} / right `
    + `${levels.right880.toFixed(1)} dBFS (loudest)`);
  assert.equal(heard.channels, 2);
  // The track goes out in stereo: announced as such and coded in stereo on the wire. (The Node
  // SDK's engine answers without stereo=1, so it decodes one channel for both and the
  // separation is not heard here.)
  const sent = server.snapshot().flatMap((r) => r.participants).find((p) => p.identity === kSharer)
    ?.tracks.find((t) => t.name === 'screen-audio');
  assert.ok(sent?.stereo, 'the track was not announced as stereo');
  assert.ok(sent.stereoPackets > 0.9 * sent.packets, `${sent.stereoPackets} of ${sent.packets} packets in stereo`);
  assert.ok(levels.left440 > -30, `440 Hz on the left at ${levels.left440} dBFS`);
  assert.ok(levels.right440 > -30, `440 Hz on the right at ${levels.right440} dBFS`);
  assert.ok(levels.left880 < -50 && levels.right880 < -50, 'the page\'s own tone reached the viewer');

  assert.deepEqual(await invoke(page, 'screen_audio_stop', {}), { ok: true, value: null });
  await waitFor('the viewer to lose the track', () => ![...(viewer.remote(kSharer)?.trackPublications.values() ?? [])]
    .some((p) => p.name === 'screen-audio'), 15000);
});
