// A call on the in-page voice engine in the real program: with the native engine switched off in
// the voice settings, a click on a voice channel joins the media server stand-in from the page's
// own room client. LiveKit's Node SDK in the same room hears the program's microphone (the rig's
// virtual microphone through the web view, processed by the page's pipeline) and is heard on the
// rig's speakers through a page audio element; the microphone level of the voice settings changes
// what the other side hears; a soundboard clip arrives on a track of its own, in a later call
// too; the call rides out a lost signalling socket and a full reconnect; the page's peer
// connections bound their audio jitter buffers, those of a full reconnect too; the connection
// numbers reach the connection details; leaving ends the call at the other side, and the media
// server removing the program ends it as lost.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { waitFor, sleep, keepPeerConnections } from '../lib/program.mjs';
import { clipboard, fillClipboard } from '../lib/desktop.mjs';
import { startWorld, openKahve, voiceRow, uploadSound, sharedCall } from '../lib/world.mjs';
import { speakOnce, analyseWindows } from '../lib/official_client.mjs';
import { speech, throughMicrophone, loudestThroughMicrophone, recordSpeakers, findSpeech, floatsOf, rms, toneWav } from '../lib/sound.mjs';

const kToneHz = 1000;
const kAmplitude = 0.5;


// How the words came out in what was heard: how well their envelope lines up (printed: on a
// loaded machine the web view's jitter buffer stretches and squeezes time by seconds, which
// blurs it) and the RMS of the loudest stretch as long as the words, which holds either way.
function spoken(heard, source) {
  const found = findSpeech(heard, source);
  let loudest = 0;
  const hop = 4800;
  for (let at = 0; at + source.length <= heard.length; at += hop) loudest = Math.max(loudest, rms(heard.subarray(at, at + source.length)));
  if (heard.length < source.length) loudest = rms(heard);
  return { ...found, loudest };
}

// The best of a few tries (a loaded machine may drop a stretch of one): the loudest and the
// best-aligned, stopping once the words line up.
async function bestOf(tries, listen) {
  let best = { match: -1, loudest: 0, lagSteps: 0 };
  for (let i = 0; i < tries && best.match <= 0.7; i++) {
    const found = await listen();
    if (found.match > best.match) best = { ...best, match: found.match, lagSteps: found.lagSteps };
    best.loudest = Math.max(best.loudest, found.loudest);
  }
  return best;
}

// One call for the whole file: the program signed in as Bob in "Sohbet" on the in-page engine,
// the other side there too, speaking words of its own.
const inCall = sharedCall(joinCall);

async function joinCall({ media, cleanups, startMainPage, joinAs }) {
  const { url, users, servers, ids, service } = await startWorld(media);
  cleanups.push(() => service.stop());
  const bob = users.bob;
  await uploadSound(url, servers.Kahve, 'bell', toneWav(5, kToneHz, kAmplitude));

  const { page } = await startMainPage();
  const pageLog = [];
  page.on('console', (m) => pageLog.push(`${m.type()}: ${m.text()}`));
  // The native engine off; the web view's own noise suppression and a gate that never closes,
  // so the speech comparison measures the path rather than the processing.
  const sidebar = await openKahve(page, url, 'bob', { nativeEngine: false, noiseMode: 'standard', gateThresholdDb: -100 });

  await keepPeerConnections(page);

  const other = await joinAs('other', ids.Sohbet);
  const words = speech('Every voice channel deserves a clear and steady sound.');
  const voice = await speakOnce(other, 'microphone', words.samples);
  cleanups.push(() => voice.close());

  await voiceRow(sidebar, 'Sohbet').click();
  const dock = page.locator('.dock');
  try {
    await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
    await waitFor('the other side to see the program', () => other.remote(bob) !== undefined, 20000);
  } catch (error) {
    console.log(`page console:\n${pageLog.join('\n')}`);
    throw error;
  }
  return { media, page, dock, sidebar, other, bob, voice, words, pageLog, room: ids.Sohbet };
}

// The key under which the other side hears the program's microphone track.
function microphoneKey(other, bob) {
  return [...other.frames.keys()].find((k) => k.startsWith(`${bob}:`) && k !== `${bob}:soundboard`);
}

test('the in-page engine joins: the other side hears our microphone and we hear theirs', async () => {
  const { page, other, bob, voice, words, pageLog } = await inCall();
  const source = floatsOf(words.samples);
  let key;
  try {
    key = await waitFor('the other side to receive the program\'s microphone', () => microphoneKey(other, bob), 20000);
  } catch (error) {
    console.log(`page console:\n${pageLog.join('\n')}`);
    throw error;
  }
  // The stage lists both people.
  await page.locator('.tile[data-person="other"]').waitFor({ timeout: 15000 });
  await page.locator(`.tile[data-person="${bob}"]`).waitFor();

  // The program's microphone: words played into the virtual microphone reach the other side.
  await sleep(1000);
  const mic = await bestOf(3, async () => spoken(await throughMicrophone(other, key, words), source));
  console.log(`microphone (${key}): match ${mic.match.toFixed(2)}, RMS ${mic.loudest.toFixed(4)} (source ${rms(source).toFixed(4)})`);

  // The other side speaks: it comes out of the rig's speakers through the page's audio element,
  // at the element volume of the default output level (half scale); nothing comes before it.
  let quiet = 1;
  const heard = await bestOf(3, async () => {
    const recording = recordSpeakers();
    await sleep(500);
    quiet = Math.min(quiet, rms(recording.peek()));
    await voice.say();
    // A loaded machine's jitter buffers hold the words back by seconds at times.
    await sleep(4000);
    return spoken(await recording.stop(), source);
  });
  console.log(`speakers: match ${heard.match.toFixed(2)} at ${heard.lagSteps * 10 - 500} ms, RMS ${heard.loudest.toFixed(4)}, `
    + `before the words ${quiet.toFixed(4)}`);
  assert.ok(mic.loudest > 0.1 * rms(source), `the microphone's speech did not reach the other side (RMS ${mic.loudest.toFixed(4)})`);
  assert.ok(heard.loudest > 0.2 * rms(source), `the other side's speech is not on the speakers (RMS ${heard.loudest.toFixed(4)})`);
  assert.ok(quiet < 0.05 * rms(source), `the speakers were not quiet before the other side spoke (RMS ${quiet.toFixed(4)})`);
});

test('the microphone goes out through the page\'s pipeline: its level in the voice settings is what the other side hears', async () => {
  const { page, other, bob, words } = await inCall();
  const key = await waitFor('the program\'s microphone at the other side', () => microphoneKey(other, bob), 20000);
  // The loudness of the words at the other side.
  const level = () => loudestThroughMicrophone(other, key, words, 2);
  const setLevel = async (value, shown) => {
    await page.getByRole('button', { name: 'Settings', exact: true }).click();
    const dialog = page.getByRole('dialog', { name: 'Settings' });
    await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();
    const field = dialog.locator('label.field', { hasText: 'Microphone level' });
    await field.locator('input[type=range]').evaluate((input, v) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, v);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    }, value);
    await field.getByText(shown, { exact: true }).waitFor();
    await page.keyboard.press('Escape');
    await sleep(500);
  };
  const full = await level();
  await setLevel('0.25', '25%');
  const quarter = await level();
  await setLevel('1', '100%');
  const dropDb = 20 * Math.log10(full / quarter);
  console.log(`microphone at 100 %: RMS ${full.toFixed(4)}; at 25 %: RMS ${quarter.toFixed(4)} (${dropDb.toFixed(1)} dB lower)`);
  assert.ok(full > 0.01, `the microphone's speech did not reach the other side (RMS ${full})`);
  // A quarter is 12 dB; the web view's gain control and the other side's decoder leave some either way.
  assert.ok(dropDb > 6 && dropDb < 18, `the microphone level moved the sound by ${dropDb.toFixed(1)} dB, not about 12`);
});

// Plays the clip "bell" from the voice bar's panel and yields what the other side heard of it.
async function playBell(page, dock, other, bob, log) {
  await dock.getByRole('button', { name: 'Soundboard' }).click();
  const panel = page.getByRole('dialog', { name: 'Soundboard' });
  await panel.getByText('1 sound', { exact: true }).waitFor({ timeout: 15000 });
  const clip = panel.locator('.soundboard-play', { hasText: 'bell' });
  await waitFor('the clip to be free', async () => !(await clip.isDisabled()), 10000);
  const key = `${bob}:soundboard`;
  const before = other.frames.get(key) ?? 0;
  await clip.click();
  // A room publishes the soundboard with the first clip, so the sound may start a while after the click.
  await waitFor('the clip at the other side', () => (other.frames.get(key) ?? 0) > before
    && analyseWindows(other.lastHeard(key, 300), 48000).rmsDbfs > -40, 20000).catch((error) => {
    console.log(`soundboard frames ${before} -> ${other.frames.get(key)}; page console:\n${log.join('\n')}`);
    throw error;
  });
  await sleep(1200);
  const heard = analyseWindows(other.lastHeard(key, 1000), 48000);
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'detached' });
  return heard;
}

function assertBell(heard) {
  console.log(`soundboard: ${heard.freqHz} Hz at ${heard.rmsDbfs.toFixed(1)} dBFS, purity ${heard.purity.toFixed(2)}`);
  assert.ok(Math.abs(heard.freqHz - kToneHz) <= 3, `soundboard heard at ${heard.freqHz} Hz`);
  const expectedDbfs = 20 * Math.log10((kAmplitude * 0.5) / Math.SQRT2);
  assert.ok(Math.abs(heard.rmsDbfs - expectedDbfs) <= 3, `soundboard at ${heard.rmsDbfs} dBFS, not ${expectedDbfs}`);
  assert.ok(heard.purity > 0.8, `soundboard purity ${heard.purity}`);
}

test('a soundboard clip of an in-page call is heard on its own track', async () => {
  const { page, dock, other, bob, pageLog } = await inCall();
  assertBell(await playBell(page, dock, other, bob, pageLog));
});

test('an in-page call rides out a lost signalling socket and a full reconnect asked for by the server', async () => {
  const { media, page, dock, other, bob, words, room } = await inCall();
  // The microphone still reaches the other side: frames of the words arrive, loud enough.
  const micFlows = async (what) => {
    const key = await waitFor(`the program's microphone at the other side ${what}`, () => microphoneKey(other, bob), 20000);
    await sleep(1000);
    const loudest = await loudestThroughMicrophone(other, key, words, 3, 0.01);
    console.log(`microphone ${what}: RMS ${loudest.toFixed(4)}`);
    assert.ok(loudest > 0.01, `the microphone did not reach the other side ${what} (RMS ${loudest})`);
  };

  media.dropSocket(bob, room);
  await sleep(3000);
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  await micFlows('after the lost socket');

  await media.leave(bob, { reason: 'SERVER_SHUTDOWN', action: 'RECONNECT', room });
  await waitFor('the other side to see the program back', () => other.remote(bob) !== undefined, 30000);
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  await page.locator(`.tile[data-person="${bob}"]`).waitFor({ timeout: 15000 });
  await page.locator('.tile[data-person="other"]').waitFor({ timeout: 15000 });
  assert.equal(await page.getByRole('alert').count(), 0, 'the reconnect showed an error');
  await micFlows('after the full reconnect');
});

// The audio jitter buffer settings of the page's open peer connections, each as
// { made: its index among all the page made, most: the most packets it may hold, fast: quick catching up }.
function jitterBufferSettings(page) {
  return page.evaluate(() => window.e2ePeerConnections
    .map((pc, made) => ({ pc, made }))
    .filter(({ pc }) => pc.connectionState !== 'closed')
    .map(({ pc, made }) => {
      const config = pc.getConfiguration();
      return { made, most: config.rtcAudioJitterBufferMaxPackets ?? null, fast: config.rtcAudioJitterBufferFastAccelerate ?? null };
    }));
}

test('an in-page call bounds the jitter buffers of its peer connections, and of those a full reconnect makes', async () => {
  const { media, page, dock, other, bob, room } = await inCall();
  // With Chromium's default (200 packets, 4 s) a loaded machine's stalls left the call's sound
  // seconds late for as long as the buffer took to shrink; 25 packets of 20 ms is the bound.
  const bounded = { most: 25, fast: true };
  const before = await jitterBufferSettings(page);
  console.log(`peer connections before the reconnect: ${JSON.stringify(before)}`);
  assert.ok(before.length >= 2, `the call has ${before.length} open peer connections, not a publisher and a subscriber`);
  for (const pc of before) assert.deepEqual({ most: pc.most, fast: pc.fast }, bounded, `peer connection ${pc.made}`);

  await media.leave(bob, { reason: 'SERVER_SHUTDOWN', action: 'RECONNECT', room });
  await waitFor('the other side to see the program back', () => other.remote(bob) !== undefined, 30000);
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  const after = await waitFor('the reconnect\'s peer connections', async () => {
    const open = await jitterBufferSettings(page);
    return open.length >= 2 && open.every((pc) => pc.made > Math.max(...before.map((b) => b.made))) ? open : null;
  }, 20000, 250);
  console.log(`peer connections after the reconnect: ${JSON.stringify(after)}`);
  for (const pc of after) assert.deepEqual({ most: pc.most, fast: pc.fast }, bounded, `peer connection ${pc.made}`);
});

test('the connection numbers of an in-page call come from its statistics; leaving ends it on both sides', async () => {
  const { page, dock, other, bob } = await inCall();
  // The connection details show the round trip and the transport of the page's peer connections.
  const button = page.locator('.connection-details > button');
  await waitFor('a round trip on the connection button', async () => /\d+ ms/.test(await button.innerText()), 15000);
  await button.click();
  const details = page.getByRole('dialog', { name: 'Connection details' });
  const text = (await details.innerText()).replace(/\s+/g, ' ');
  console.log(`connection details: ${text}`);
  assert.match(text, /Round trip to the server \d+ ms/);
  assert.match(text, /UDP/);
  // "Copy" writes the rows to the system clipboard, one "label: value" line each, and says so
  // only after the write.
  fillClipboard('before');
  await details.getByRole('button', { name: 'Copy', exact: true }).click();
  await details.getByRole('button', { name: 'Copied', exact: true }).waitFor({ timeout: 5000 });
  assert.match(clipboard(), /^Round trip to the server: \d+ ms$/m);
  assert.match(clipboard(), /^Connection type: UDP/m);
  await button.click();
  await details.waitFor({ state: 'detached' });

  await dock.getByRole('button', { name: 'Leave channel' }).click();
  await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });
  await waitFor('the other side to see the program leave', () => other.remote(bob) === undefined, 20000);
});

test('a later in-page call carries the soundboard again; the media server removing the program ends the call as lost', async () => {
  const { media, page, dock, sidebar, other, bob, room, pageLog } = await inCall();
  await voiceRow(sidebar, 'Sohbet').click();
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  await waitFor('the other side to see the program again', () => other.remote(bob) !== undefined, 20000);
  // The first call's room stopped what it published when it left; the page's own soundboard
  // sound goes on into this call.
  assertBell(await playBell(page, dock, other, bob, pageLog));

  await media.leave(bob, { reason: 'PARTICIPANT_REMOVED', room });
  await page.getByRole('alert').getByText('Voice connection lost').waitFor({ timeout: 20000 });
  await dock.getByText('Voice connected').waitFor({ state: 'detached', timeout: 15000 });
});
