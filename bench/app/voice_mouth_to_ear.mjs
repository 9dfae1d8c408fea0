#!/usr/bin/env node
// Mouth-to-ear of a call in the real program, on the native engine and on the in-page engine in
// the same run: the program in a two-person call on the media server stand-in, LiveKit's Node
// SDK as the other person speaking short tone bursts, the program's speakers recorded from the
// rig sink's monitor. Each burst counts from when it left the SDK's queue to when its pitch
// starts on the speakers. The engines take turns (native, in-page, native, ...), each turn a
// call of its own joined from the interface, so both meet the same load; the voice settings'
// engine switch chooses the engine between calls.
//
// The other side talks as the end-to-end files' other side does, its client sending only while
// it speaks (LiveKit's Node SDK then stops for 90 ms and goes on with silence of its own), or,
// with "steady", sending all along, the silence between bursts included.
//
// Prints per engine the median and p90 of all its turns, the in-page engine's over the native
// engine's beside the 1.5x target, and, per in-page turn, the page's own receive statistics
// (the jitter buffer's mean delay, concealment, time-stretching, the most packets it may hold).
// With MORVO_BENCH_TRACE=1 also the page's statistics of every 2 s of an in-page turn. Asserts
// nothing.
//
//   tests/rig/with-rig node bench/app/voice_mouth_to_ear.mjs [rounds] [seconds per turn] [steady]
//   (default 3 rounds of 30 s per engine; needs tests/e2e's and tests/sfu's npm install;
//   MORVO_EXE names another build of the program)
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { startProgram, sleep, waitFor, keepPeerConnections } from '../../tests/e2e/lib/program.mjs';
import { startWorld, openKahve, voiceRow } from '../../tests/e2e/lib/world.mjs';
import { startServer, NodeClient, disposeSdk, speakBursts } from '../../tests/e2e/lib/official_client.mjs';
import { recordSpeakersTimed, burstOnset } from './bench_lib.mjs';

const rounds = Number(process.argv[2] ?? 3);
const turnMs = 1000 * Number(process.argv[3] ?? 30);
const quietBetween = process.argv[4] !== 'steady';
const trace = process.env.MORVO_BENCH_TRACE === '1';
// A burst's pitch names it for six periods: a burst heard up to 6 s late is still told apart.
const kBursts = { freqsHz: [600, 850, 1100, 1350, 1600, 1850], periodMs: 1000, burstMs: 150, amplitude: 0.5 };
const kLateMs = 5500; // a burst not heard within this counts as lost
// The speakers get the bursts at about a quarter of full scale (half the element volume).
const kHeard = 0.04;
// A call's first seconds (joining, the join tone, the jitter buffer's start) are no part of it.
const kSettleMs = 3000;
const kTargetRatio = 1.5;

// The audio receive statistics of the page's open peer connections, summed, and the most
// packets each one's jitter buffer may hold (Chromium's own setting; "none" when unset).
function pageAudioStats(page) {
  return page.evaluate(async () => {
    const sum = {};
    const bounds = [];
    const keys = ['jitterBufferDelay', 'jitterBufferEmittedCount', 'concealedSamples', 'totalSamplesReceived', 'insertedSamplesForDeceleration', 'removedSamplesForAcceleration',
      'packetsReceived', 'packetsLost', 'totalSamplesDuration', 'silentConcealedSamples', 'concealmentEvents'];
    for (const pc of window.e2ePeerConnections ?? []) {
      if (pc.connectionState === 'closed') continue;
      bounds.push(pc.getConfiguration().rtcAudioJitterBufferMaxPackets ?? 'none');
      const report = await pc.getStats();
      for (const entry of report.values()) {
        if (entry.type !== 'inbound-rtp' || entry.kind !== 'audio') continue;
        for (const key of keys) if (typeof entry[key] === 'number') sum[key] = (sum[key] ?? 0) + entry[key];
      }
    }
    return { sum, bounds };
  });
}

// What the page's receive statistics say about a turn, from its first and last reading.
function describeStats(first, last) {
  const d = (key) => (last.sum[key] ?? NaN) - (first.sum[key] ?? 0);
  const emitted = d('jitterBufferEmittedCount');
  const samples = d('totalSamplesReceived');
  const pct = (v) => `${((100 * v) / samples).toFixed(1)} %`;
  return `jitter buffer mean ${Math.round((1000 * d('jitterBufferDelay')) / emitted)} ms`
    + `, concealed ${pct(d('concealedSamples'))}, stretched ${pct(d('insertedSamplesForDeceleration'))}`
    + `, squeezed ${pct(d('removedSamplesForAcceleration'))}, packets ${d('packetsReceived')} (lost ${d('packetsLost')})`
    + `, samples ${samples} (silent concealed ${pct(d('silentConcealedSamples'))}, ${d('concealmentEvents')} concealments)`
    + `, most packets [${last.bounds.join(', ')}]`;
}

async function openVoiceSettings(page) {
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
  return dialog;
}

// Sets the voice settings' engine switch (outside a call) to `native`.
async function chooseEngine(page, native) {
  const dialog = await openVoiceSettings(page);
  const toggle = dialog.getByRole('switch', { name: /^Native audio engine/ });
  if ((await toggle.getAttribute('aria-checked')) !== String(native)) await toggle.click();
  await waitFor('the engine switch', async () => (await toggle.getAttribute('aria-checked')) === String(native), 5000);
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
}

const percentile = (values, p) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(p * sorted.length))];
};

const media = await startServer();
const { url, users, ids, service } = await startWorld(media);
const program = await startProgram();
const other = new NodeClient('other');
const heard = { native: [], inpage: [] };
const lost = { native: 0, inpage: 0 };
try {
  const page = await program.page('main');
  const sidebar = await openKahve(page, url, 'bob', { noiseMode: 'standard', gateThresholdDb: -100 });
  await keepPeerConnections(page);
  await other.connect(media.url, await media.token({ identity: 'other', room: ids.Sohbet }));
  const speaker = await speakBursts(other, 'microphone', { ...kBursts, quietBetween });
  const dock = page.locator('.dock');
  try {
    for (let round = 0; round < rounds; round++) {
      for (const engine of ['native', 'inpage']) {
        await chooseEngine(page, engine === 'native');
        await voiceRow(sidebar, 'Sohbet').click();
        await dock.getByText('Voice connected').waitFor({ timeout: 30000 });
        await waitFor('the other side to see the program', () => other.remote(users.bob) !== undefined, 20000);
        await sleep(kSettleMs);
        const speakers = recordSpeakersTimed();
        const stalls = monitorEventLoopDelay({ resolution: 10 });
        stalls.enable();
        const from = Date.now() + 200;
        const firstStats = engine === 'inpage' ? await pageAudioStats(page) : null;
        if (trace && engine === 'inpage') {
          let before = firstStats;
          while (Date.now() - from < turnMs) {
            await sleep(2000);
            const now = await pageAudioStats(page);
            console.log(`  ${Math.round((Date.now() - from) / 1000)} s: ${describeStats(before, now)}`);
            before = now;
          }
        } else {
          await sleep(turnMs);
        }
        const until = Date.now();
        const lastStats = engine === 'inpage' ? await pageAudioStats(page) : null;
        await sleep(kLateMs);
        stalls.disable();
        await speakers.stop();
        const samples = speakers.samples();
        const late = [];
        let missing = 0;
        for (const burst of speaker.sent.filter((b) => b.at >= from && b.at < until)) {
          const onset = burstOnset(samples, speakers.indexAt(burst.at), burst.freqHz, kHeard, kLateMs);
          if (onset === null) missing++;
          else late.push(Math.round(speakers.sampleAt(onset + 240) - burst.at));
        }
        heard[engine].push(...late);
        lost[engine] += missing;
        console.log(`round ${round + 1} ${engine}: median ${percentile(late, 0.5)} ms, p90 ${percentile(late, 0.9)} ms`
          + `, worst ${Math.max(...late)} ms, ${late.length} bursts heard, ${missing} lost`
          + `, longest stall of the bench ${Math.round(stalls.max / 1e6)} ms`
          + `${lastStats ? `\n  page: ${describeStats(firstStats, lastStats)}` : ''}`);
        await dock.getByRole('button', { name: 'Leave channel' }).click();
        await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });
        await waitFor('the other side to see the program leave', () => other.remote(users.bob) === undefined, 20000);
      }
    }
  } finally {
    await speaker.stop();
  }
} finally {
  await other.close();
  await program.stop();
  await service.stop();
  await media.stop();
  await disposeSdk();
}

const line = (engine) => `median ${percentile(heard[engine], 0.5)} ms, p90 ${percentile(heard[engine], 0.9)} ms `
  + `(${heard[engine].length} bursts, ${lost[engine]} lost)`;
console.log(`mouth to ear, native engine:  ${line('native')}`);
console.log(`mouth to ear, in-page engine: ${line('inpage')}`);
const ratio = (p) => percentile(heard.inpage, p) / percentile(heard.native, p);
console.log(`in-page / native: median ${ratio(0.5).toFixed(2)}x, p90 ${ratio(0.9).toFixed(2)}x (target at most ${kTargetRatio}x)`);
setTimeout(() => process.exit(0), 500).unref();
