// RNNoise in the in-page voice engine of the real program: fan-like noise with words in the
// middle goes into the rig's virtual microphone during a call on the in-page engine; LiveKit's
// Node SDK in the same room hears the program's microphone. In the "enhanced" noise mode the
// noise arrives at least 20 dB lower than with no suppression at all, and the words within 3 dB
// of their level without it. The web view's own suppression and gain control are switched off
// for both runs, so that only RNNoise differs (the gain control adapts over the session and
// moved the words by 3-4 dB between two runs by itself). The page runs RNNoise's SIMD build: the
// program's engine (Chromium 102) runs WebAssembly SIMD. The figures are printed.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { waitFor, sleep } from '../lib/program.mjs';
import { startWorld, openKahve, voiceRow, sharedCall } from '../lib/world.mjs';
import { speech, playIntoMicrophone, floatsOf } from '../lib/sound.mjs';

const kRate = 48000;
const kNoiseSeconds = 14;
const kWordsAt = 6;

const dir = mkdtempSync(join(tmpdir(), 'morvo-e2e-rnnoise-'));
process.on('exit', () => rmSync(dir, { recursive: true, force: true }));

// Fan-like noise (brown noise with a 120 Hz hum) for the whole clip, the words from kWordsAt on.
function noisyWords() {
  const words = speech('The fan keeps running while I talk to you about the weather today.');
  const fan = join(dir, 'fan.wav');
  const hum = join(dir, 'hum.wav');
  const padded = join(dir, 'words.wav');
  const mix = join(dir, 'mix.wav');
  const synth = (file, ...what) => execFileSync('sox', ['-n', '-r', String(kRate), '-c', '1', '-b', '16', file, 'synth',
    String(kNoiseSeconds), ...what]);
  // About -43 dBFS of noise under words at about -20 dBFS.
  synth(fan, 'brownnoise', 'vol', '0.025');
  synth(hum, 'sine', '120', 'vol', '0.005');
  execFileSync('sox', [words.wav, padded, 'pad', String(kWordsAt), '0']);
  execFileSync('sox', ['-m', '-v', '1', fan, '-v', '1', hum, '-v', '1', padded, mix]);
  return { wav: mix, wordsSeconds: words.samples.length / kRate, wordsRms: rmsDb(floatsOf(words.samples)) };
}

const rmsDb = (x) => 10 * Math.log10(x.reduce((s, v) => s + v * v, 0) / Math.max(1, x.length) + 1e-12);

// What the other side heard while the clip played: the noise as the quietest fifth of 100 ms
// windows (the words take less than a third of the clip) and the words as the loudest stretch
// as long as they are.
function levels(heard, wordsSeconds) {
  const windows = [];
  for (let at = 0; at + 4800 <= heard.length; at += 4800) windows.push(rmsDb(heard.subarray(at, at + 4800)));
  windows.sort((a, b) => a - b);
  const span = Math.round(wordsSeconds * kRate);
  let loudest = -120;
  for (let at = 0; at + span <= heard.length; at += 2400) loudest = Math.max(loudest, rmsDb(heard.subarray(at, at + span)));
  return { noiseDb: windows[Math.floor(windows.length * 0.2)] ?? -120, wordsDb: loudest };
}

const inCall = sharedCall(async ({ media, cleanups, startMainPage, joinAs }) => {
  const { url, users, ids, service } = await startWorld(media);
  cleanups.push(() => service.stop());
  const { page } = await startMainPage();
  const pageLog = [];
  page.on('console', (m) => pageLog.push(`${m.type()}: ${m.text()}`));
  const sidebar = await openKahve(page, url, 'bob', { nativeEngine: false, noiseMode: 'standard', gateThresholdDb: -100 });
  // The web view's own suppression and gain control off in both runs: RNNoise against nothing.
  await page.evaluate(() => {
    const devices = navigator.mediaDevices;
    const getUserMedia = devices.getUserMedia.bind(devices);
    devices.getUserMedia = (c) => getUserMedia(c && c.audio
      ? { ...c, audio: { ...(typeof c.audio === 'object' ? c.audio : {}), noiseSuppression: false, autoGainControl: false } }
      : c);
  });
  // Which WebAssembly modules the page fetches: the RNNoise build is fetched once, for the first
  // microphone pipeline.
  await page.evaluate(() => {
    const fetchOriginal = window.fetch.bind(window);
    window.__wasmFetched = [];
    window.fetch = (input, init) => {
      const url = String(input instanceof Request ? input.url : input);
      if (url.endsWith('.wasm')) window.__wasmFetched.push(url.replace(/.*\//, ''));
      return fetchOriginal(input, init);
    };
  });
  const other = await joinAs('other', ids.Sohbet);
  return { page, sidebar, other, bob: users.bob, pageLog };
});

// Joins "Sohbet", plays the clip into the microphone and yields what the other side heard of it.
async function heardInCall({ page, sidebar, other, bob, pageLog }, clip) {
  const dock = page.locator('.dock');
  await voiceRow(sidebar, 'Sohbet').click();
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  const key = await waitFor('the program\'s microphone at the other side',
    () => [...other.frames.keys()].find((k) => k.startsWith(`${bob}:`) && k !== `${bob}:soundboard`), 20000)
    .catch((error) => {
      console.log(`page console:\n${pageLog.join('\n')}`);
      throw error;
    });
  await sleep(1500);
  await playIntoMicrophone(clip.wav);
  await sleep(1000);
  // The clip's last 12 s, the words whole among them, without the first seconds in which
  // suppression learns the noise. (Once only the last 6 s came back: the words' tail, whose share
  // of the window moved with the timing, and the words' change between the runs by ±2-5 dB.)
  const heard = other.lastHeard(key, (kNoiseSeconds - 2) * 1000 + 1000);
  await dock.getByRole('button', { name: 'Leave channel' }).click();
  await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });
  await waitFor('the other side to see the program leave', () => other.remote(bob) === undefined, 20000);
  return levels(heard, clip.wordsSeconds);
}

test('in the enhanced mode the in-page engine takes fan noise down by 20 dB or more and keeps the words', async () => {
  const call = await inCall();
  const clip = noisyWords();
  // First with RNNoise off: the standard mode, whose only suppression was switched off above.
  const off = await heardInCall(call, clip);

  const { page } = call;
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
  await dialog.getByRole('button', { name: 'Enhanced', exact: true }).click();
  await page.keyboard.press('Escape');
  const enhanced = await heardInCall(call, clip);
  const builds = await page.evaluate(() => window.__wasmFetched);

  const noiseDrop = off.noiseDb - enhanced.noiseDb;
  const wordsChange = enhanced.wordsDb - off.wordsDb;
  console.log(`noise: ${off.noiseDb.toFixed(1)} dBFS without suppression, ${enhanced.noiseDb.toFixed(1)} dBFS with RNNoise `
    + `(${noiseDrop.toFixed(1)} dB lower); words: ${off.wordsDb.toFixed(1)} dBFS without, ${enhanced.wordsDb.toFixed(1)} dBFS with `
    + `(${wordsChange.toFixed(1)} dB); the words in the clip ${clip.wordsRms.toFixed(1)} dBFS; RNNoise build ${builds.join(', ')}`);
  // One build fetched, and it is the one that denoised above.
  assert.equal(builds.length, 1, `the page fetched ${builds.length} WebAssembly modules: ${builds.join(', ')}`);
  assert.match(builds[0], /^rnnoise_simd-.*\.wasm$/, 'the page did not run the SIMD build of RNNoise');
  assert.ok(off.wordsDb > -40, `the words did not reach the other side (${off.wordsDb.toFixed(1)} dBFS)`);
  // Without any suppression the path keeps the level: the words heard are the words played, whole.
  assert.ok(Math.abs(off.wordsDb - clip.wordsRms) <= 3,
    `the measure missed the words: ${off.wordsDb.toFixed(1)} dBFS heard of ${clip.wordsRms.toFixed(1)} dBFS played`);
  assert.ok(noiseDrop >= 20, `RNNoise took the noise down by only ${noiseDrop.toFixed(1)} dB`);
  assert.ok(Math.abs(wordsChange) <= 3, `RNNoise moved the words by ${wordsChange.toFixed(1)} dB`);
});
