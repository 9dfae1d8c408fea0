#!/usr/bin/env node
// Joining a voice channel from the interface, and muting, as the other side hears it:
//   - click on a voice channel row to sound flowing both ways (the other side receives the
//     program's microphone, and the other side's tone is on the program's speakers);
//   - click on the dock's mute button to the first silent frame of the program's microphone at
//     the other side after it (measured only once that microphone is heard there);
//   - click on the dock's leave button to the frame in which the dock's voice bar is gone.
//
//   tests/rig/with-rig node bench/app/voice_join.mjs [runs]   (needs tests/e2e's and tests/sfu's npm install)
//
// Each run signs a fresh program in against the service double, with LiveKit's Node SDK in the
// room of the channel, publishing a steady tone; a tone plays into the virtual microphone all along.
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { startProgram, sleep, waitFor } from '../../tests/e2e/lib/program.mjs';
import { startService } from '../../tests/e2e/lib/service.mjs';
import { signIn } from '../../tests/e2e/lib/sign_in.mjs';
import { startServer, NodeClient, disposeSdk } from '../../tests/e2e/lib/official_client.mjs';
import { rms } from '../../tests/e2e/lib/sound.mjs';

const runs = Number(process.argv[2] ?? 3);
const kPassword = 'bench password';
const kLoud = 0.01; // RMS above this counts as sound
const kSilentLevel = 60; // a packet's audio level (-dBov) at or above this is silence

// Plays a long tone into the virtual microphone until stopped.
const toneFile = join(mkdtempSync(join(tmpdir(), 'morvo-bench-')), 'tone.wav');
execFileSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', toneFile, 'synth', '60', 'sine', '300', 'vol', '0.3']);
function toneIntoMicrophone() {
  const player = spawn('paplay', ['--device=micfeed', toneFile], { stdio: 'ignore' });
  return () => player.kill();
}

// The speakers' monitor, with the wall-clock time at which sound first went above kLoud.
function watchSpeakers() {
  const recorder = spawn('parec', ['--device=spk.monitor', '--format=s16le', '--rate=48000', '--channels=1', '--raw',
    '--latency-msec=10'], { stdio: ['ignore', 'pipe', 'ignore'] });
  const state = { loudAt: null };
  recorder.stdout.on('data', (chunk) => {
    if (state.loudAt !== null) return;
    const samples = new Float32Array(Math.floor(chunk.length / 2));
    for (let i = 0; i < samples.length; i++) samples[i] = chunk.readInt16LE(2 * i) / 32768;
    if (rms(samples) > kLoud) state.loudAt = Date.now();
  });
  return { state, stop: () => recorder.kill() };
}

// The other side's receive statistics for the program's audio: the jitter buffer's summed delay
// (s) and the samples it emitted, to give its mean delay over a window.
async function jitterBuffer(other) {
  const stats = await other.room.getRtcStats();
  for (const { stats: entry } of stats.subscriberStats ?? []) {
    if (entry?.case !== 'inboundRtp' || entry.value.stream?.kind !== 'audio') continue;
    const inbound = entry.value;
    return { delayS: Number(inbound.inbound.jitterBufferDelay), emitted: Number(inbound.inbound.jitterBufferEmittedCount) };
  }
  return null;
}

// Clicks the dock's mute button. Times are taken from the click as the page received it
// (Playwright's own waits before it clicks are no part of the program) to:
//   - the first silent packet of the program's microphone at the media server: the program's
//     share (page, bridge, engine, sender, encoder);
//   - the first frame, at the other side, of the silence that lasts: its receive path on top
//     (forwarding, its jitter buffer, the SDK's delivery).
// The silence that lasts starts after the last sounding packet or frame (a passing gap before
// the mute, when a busy machine holds the stream up, is not the mute); it has lasted once 300 ms
// have passed without sound. Also: the other side's mean jitter buffer delay over the window,
// and the longest stall of this process's event loop, which runs the media server and hears
// for the other side.
async function muteToSilence(page, other, key, publisher) {
  const before = await jitterBuffer(other);
  await page.evaluate(() => {
    window.benchClickAt = null;
    document.addEventListener('click', () => { window.benchClickAt = Date.now(); }, { capture: true, once: true });
  });
  const packets = { lastLoud: null, firstSilentAfter: null };
  publisher.onAudioLevel = (level) => {
    const now = Date.now();
    if (level < kSilentLevel) {
      packets.lastLoud = now;
      packets.firstSilentAfter = null;
    } else {
      packets.firstSilentAfter ??= now;
    }
  };
  const stalls = monitorEventLoopDelay({ resolution: 5 });
  stalls.enable();
  const started = Date.now();
  await page.locator('.dock').getByRole('button', { name: 'Mute', exact: true }).click();
  const clickedAt = await page.evaluate(() => window.benchClickAt);
  const silentSince = () => {
    const chunks = other.heard.get(key) ?? [];
    let onset = null;
    for (let i = chunks.length - 1; i >= 0 && chunks[i].arrivedAt >= clickedAt; i--) {
      if (rms(chunks[i]) >= kLoud / 10) return onset;
      onset = chunks[i].arrivedAt;
    }
    return onset;
  };
  for (;;) {
    const now = Date.now();
    const lastLoud = (other.heard.get(key) ?? []).findLast((c) => rms(c) >= kLoud / 10)?.arrivedAt ?? 0;
    if (silentSince() !== null && now - lastLoud >= 300 && packets.firstSilentAfter !== null) break;
    if (now - started > 5000) throw new Error('the other side still hears the microphone 5 s after the mute');
    await sleep(10);
  }
  stalls.disable();
  publisher.onAudioLevel = null;
  const after = await jitterBuffer(other);
  return {
    atServer: packets.firstSilentAfter - clickedAt,
    there: silentSince() - clickedAt,
    jitterBuffer: before && after && after.emitted > before.emitted
      ? Math.round((1000 * (after.delayS - before.delayS)) / (after.emitted - before.emitted)) : NaN,
    stall: Math.round(stalls.max / 1e6),
  };
}

// Clicks the dock's leave button and returns the time from the click, as the page received it, to
// the animation frame in which the dock's voice bar ("Voice connected", the channel, the leave
// button) is gone: the frame that shows the user the call is over.
async function leaveToLeft(page) {
  await page.evaluate(() => {
    window.benchLeft = new Promise((resolve, reject) => {
      let clickAt = null;
      document.addEventListener('click', (event) => { clickAt = event.timeStamp; }, { capture: true, once: true });
      // The whole page is watched: the bar goes with the element that held it.
      const observer = new MutationObserver(() => {
        if (clickAt === null || document.querySelector('.voice-bar') !== null) return;
        observer.disconnect();
        // The frame's own time stamp may come before the click it handles: the time is read here.
        requestAnimationFrame(() => resolve(performance.now() - clickAt));
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true });
      setTimeout(() => reject(new Error('the voice bar was still shown 5 s after the leave click')), 5000);
    });
  });
  await page.locator('.dock').getByRole('button', { name: 'Leave channel' }).click();
  return Math.round(await page.evaluate(() => window.benchLeft));
}

const media = await startServer();
const figures = {
  bothWays: [], heardThere: [], heardHere: [], connected: [],
  muteAtServer: [], muteToSilence: [], muteJitterBuffer: [], muteStall: [], left: [],
};
for (let run = 0; run < runs; run++) {
  const service = startService({
    media: { url: media.url, apiKey: media.config.apiKey, apiSecret: media.config.apiSecret },
    users: [{ username: 'bob', password: kPassword, display_name: 'Bob' }],
    servers: [{ name: 'Bench', owner: 'bob', channels: [{ type: 'voice', name: 'Lounge' }] }],
  });
  const { url, users, channels } = await service.ready;
  const program = await startProgram();
  const stopTone = toneIntoMicrophone();
  const other = new NodeClient(`listener-${run}`);
  try {
    const page = await program.page('main');
    await page.evaluate(() => localStorage.setItem('morvo-voice',
      JSON.stringify({ state: { noiseMode: 'standard', trimDelay: false }, version: 3 })));
    await signIn(page, url, 'bob', kPassword);
    await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Bench' }).click({ timeout: 30000 });
    const lounge = channels.Bench.Lounge;
    await other.connect(media.url, await media.token({ identity: `listener-${run}`, room: lounge }));
    await other.publishTone('microphone', 440, 0.3);
    await sleep(1000);
    const key = `${users.bob}:microphone`;
    const speakers = watchSpeakers();
    await sleep(300);

    const clicked = Date.now();
    await page.locator('.voice-channel .channel', { hasText: 'Lounge' }).click();
    await page.locator('.dock').getByText('Voice connected').waitFor({ timeout: 20000 });
    figures.connected.push(Date.now() - clicked);
    await waitFor('the program\'s microphone at the other side', () => rms(other.lastHeard(key, 20)) > kLoud, 20000, 5);
    const heardThere = Date.now();
    await waitFor('the other side on the speakers', () => speakers.state.loudAt !== null, 20000, 5);
    speakers.stop();
    figures.heardThere.push(heardThere - clicked);
    figures.heardHere.push(speakers.state.loudAt - clicked);
    figures.bothWays.push(Math.max(heardThere, speakers.state.loudAt) - clicked);

    await sleep(1000);
    // The microphone must be heard, now, at the other side before the mute: a measurement that
    // starts in silence would read as an instant mute.
    await waitFor('the microphone at the other side before the mute', () => rms(other.lastHeard(key, 100)) > kLoud, 5000, 2);
    const mute = await muteToSilence(page, other, key, media.findParticipant(users.bob, lounge));
    figures.muteAtServer.push(mute.atServer);
    figures.muteToSilence.push(mute.there);
    figures.muteJitterBuffer.push(mute.jitterBuffer);
    figures.muteStall.push(mute.stall);
    figures.left.push(await leaveToLeft(page));
  } finally {
    stopTone();
    await other.close();
    await program.stop();
    await service.stop();
  }
}
await media.stop();
await disposeSdk();

const summary = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)]} ms, worst ${sorted.at(-1)} ms (${values.join(', ')})`;
};
console.log(`click to "Voice connected":          ${summary(figures.connected)}`);
console.log(`click to the microphone heard there:  ${summary(figures.heardThere)}`);
console.log(`click to the other side heard here:   ${summary(figures.heardHere)}`);
console.log(`click to sound both ways (target 1 s): ${summary(figures.bothWays)}`);
console.log(`mute to silence there (target 100 ms): ${summary(figures.muteToSilence)}`);
console.log(`  of which click to the first silent packet at the media server: ${summary(figures.muteAtServer)}`);
console.log(`  the other side's mean jitter buffer delay meanwhile: ${summary(figures.muteJitterBuffer)}`);
console.log(`  the longest stall of the bench's own event loop (media server, other side) meanwhile: ${summary(figures.muteStall)}`);
console.log(`leave click to the call gone from the dock (target 150 ms): ${summary(figures.left)}`);
setTimeout(() => process.exit(0), 500).unref();
