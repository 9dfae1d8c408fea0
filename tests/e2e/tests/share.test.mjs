// Screen sharing from the interface in the real program: signed in against the service double,
// which signs share tokens for the media server stand-in, the user in a voice call opens the
// share dialog, picks a window of a known colour in the own picker and shares it; LiveKit's
// Node SDK, watching the channel's share room, receives a screen-share video track of that
// colour. Ending the share from the banner ends the track for the watcher and the share at the
// service; a shared window that goes away ends the share in the interface and at the service too.
// A second copy of the program (its own profile, signed in as the other user, its sound on a
// sound server of its own) watches a share through its interface: the window's colour on its stage
// and a foreign player's tone on its speakers, but not the call that the sharer hears.
// Watching runs in the page, in the program's own Chromium: another user's share (published by
// the Node SDK) shows its colour on the stage and its sound comes out of the speakers.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';
import { createInterface } from 'node:readline';
import { startProgram, waitFor, sleep } from '../lib/program.mjs';
import { startWorld, restAs, openKahve, voiceRow, callFile } from '../lib/world.mjs';
import { NodeClient, analyseWindows, publishColour } from '../lib/official_client.mjs';
import { recordSpeakers, startSoundServer, toneLevels } from '../lib/sound.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const sfu = join(root, 'tests/sfu');
const sdk = await import(createRequire(join(sfu, 'package.json')).resolve('@livekit/rtc-node'));
const windowHelper = process.env.MORVO_WINDOW_HELPER
  ?? join(root, 'build/tests/platform/screen/screen_coloured_windows');
const watchShare = join(root, 'tests/screen_capture/watch_share.mjs');

const kTitle = 'Shared green window';
const kColour = [0x20, 0xc0, 0x40];

const { cleanups, startMedia, startMainPage, joinAs } = callFile();
// What the first case set up and the others reuse: one program, signed in and in the call.
const world = {};

// A child process whose JSON lines are collected as they come.
function jsonLines(command, args) {
  const child = spawn(command, args, { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    try {
      lines.push(JSON.parse(line));
    } catch {
      lines.push({ text: line });
    }
  });
  const exited = new Promise((r) => child.on('exit', r));
  cleanups.push(async () => {
    if (child.exitCode === null) child.kill('SIGKILL');
    await exited;
  });
  return { child, lines };
}

// Shares the window titled `title` from the dock through the dialog and the own picker.
async function shareWindow(page, dock, title) {
  await dock.getByRole('button', { name: 'Share your screen' }).click();
  await page.getByRole('dialog', { name: 'Share your screen' }).getByRole('button', { name: 'Choose screen' }).click();
  const picker = page.getByRole('dialog', { name: 'What will you share?' });
  await picker.getByRole('option', { name: title }).waitFor({ timeout: 30000 });
  // The web view cannot share a screen of its own here: its picker is not offered.
  assert.equal(await picker.getByRole('button', { name: /picker/ }).count(), 0, 'a system picker is offered');
  await picker.getByRole('option', { name: title }).dblclick({ timeout: 30000 });
  await page.getByText(/You are sharing your screen/).waitFor({ timeout: 30000 });
}

// The watched picture on the page's stage once the colour at its centre is `expected` (the
// first frames of a capture may still be black); on a timeout, what was last seen.
async function stagePicture(page, expected) {
  let last = null;
  const onStage = () => page.evaluate(() => ({
    message: document.querySelector('.screen-message')?.textContent ?? null,
    frame: document.querySelector('.screen-frame') !== null,
    loading: document.querySelector('.screen-loading') !== null,
  }));
  return waitFor('the watched picture in the page', async () => {
    last = await page.evaluate(() => {
      const video = document.querySelector('.screen-frame video');
      if (!video || video.videoWidth === 0) return null;
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext('2d');
      context.drawImage(video, 0, 0);
      const [r, g, b] = context.getImageData(canvas.width >> 1, canvas.height >> 1, 1, 1).data;
      return { width: video.videoWidth, height: video.videoHeight, colour: [r, g, b] };
    });
    return last && last.colour.every((c, i) => Math.abs(c - expected[i]) <= 24) ? last : null;
  }, 60000, 250).catch(async (error) => {
    throw new Error(`${error.message} of colour ${expected}; last seen ${JSON.stringify(last)}; `
      + `the stage: ${JSON.stringify(await onStage())}`);
  });
}

test('share a window from the picker: the watcher gets its colour as a screen share, the end button ends it there and at the service', async () => {
  const media = await startMedia();
  const { url, users, servers, ids, service } = await startWorld(media);
  cleanups.push(() => service.stop());
  const channel = ids.Sohbet;
  const rest = await restAs(url, 'bob');
  const shareAtService = async () =>
    (await rest('GET', `/api/servers/${servers.Kahve}/channels`)).find((c) => c.id === channel).screen;

  // A window of a known colour on the rig's desktop, for the picker to list.
  const windows = jsonLines(windowHelper, [`480x300+60+60:${kColour.map((c) => c.toString(16).padStart(2, '0')).join('')}:${kTitle}`]);
  await waitFor('the window helper to show its window', () => windows.lines.length > 0, 20000);

  const { page } = await startMainPage();
  const sidebar = await openKahve(page, url, 'ada');
  await voiceRow(sidebar, 'Sohbet').click();
  const dock = page.locator('.dock');
  await dock.getByText('Voice connected').waitFor({ timeout: 30000 });
  Object.assign(world, { media, page, dock, shareAtService, rest, channel, url, bob: users.bob });

  // The watcher waits in the channel's share room before anything is shared.
  const watcherToken = await media.token({ identity: 'watcher', room: `screen-${channel}` });
  const watcher = jsonLines(process.execPath, [watchShare, media.url, watcherToken, '2', '90000']);

  // The dialog shows the month's allowance; "Choose screen" opens the own picker.
  await dock.getByRole('button', { name: 'Share your screen' }).click();
  const dialog = page.getByRole('dialog', { name: 'Share your screen' });
  await dialog.getByText('up to 120 min').waitFor({ timeout: 15000 });
  await dialog.getByRole('button', { name: 'Choose screen' }).click();
  const picker = page.getByRole('dialog', { name: 'What will you share?' });
  const option = picker.getByRole('option', { name: kTitle });
  await option.waitFor({ timeout: 30000 });
  const share = picker.getByRole('button', { name: 'Share', exact: true });
  assert.equal(await share.isDisabled(), true, 'Share is enabled before a choice');
  await option.click();
  await share.click();

  await page.getByText(/You are sharing your screen/).waitFor({ timeout: 30000 });
  const report = await waitFor('the watcher to decode the shared window', () =>
    watcher.lines.find((l) => l.report)?.report, 60000);
  console.log(`watcher: ${JSON.stringify(report)}`);
  assert.equal(report.error, undefined, report.error);
  assert.equal(report.identity, `${users.ada}:screen`);
  assert.equal(report.source, sdk.TrackSource.SOURCE_SCREENSHARE);
  for (let i = 0; i < 3; i++) {
    assert.ok(Math.abs(report.colour[i] - kColour[i]) <= 24, `colour ${report.colour} is not ${kColour}`);
  }
  const shared = await shareAtService();
  assert.equal(shared?.sharer.id, users.ada);

  // The end button: the watcher's track ends and the service no longer counts a share.
  await page.locator('.share-banner').getByRole('button', { name: 'End share' }).click();
  const ended = await waitFor('the watcher to see the share end', () => watcher.lines.find((l) => l.ended)?.ended, 30000);
  console.log(`watcher: ended (${ended.why})`);
  await waitFor('the service to end the share', async () => (await shareAtService()) === null, 15000);
  await dock.getByRole('button', { name: 'Share your screen' }).waitFor();
});

test('a shared window that closes ends the share in the interface and at the service', async () => {
  const { page, dock, shareAtService } = world;
  const title = 'Window that goes away';
  const doomed = jsonLines(windowHelper, [`400x240+120+120:4060c0:${title}`]);
  await waitFor('the window helper to show its window', () => doomed.lines.length > 0, 20000);

  await shareWindow(page, dock, title);
  await waitFor('the service to count the share', async () => (await shareAtService()) != null, 15000);

  doomed.child.kill('SIGKILL');
  await dock.getByRole('button', { name: 'Share your screen' }).waitFor({ timeout: 30000 });
  await waitFor('the service to end the share', async () => (await shareAtService()) === null, 15000);
});

test('a shared window that is black tells the sharer after three dark checks, and the share goes on', async () => {
  const { page, dock, shareAtService } = world;
  const title = 'Black window';
  const black = jsonLines(windowHelper, [`400x240+160+160:000000:${title}`]);
  await waitFor('the window helper to show its window', () => black.lines.length > 0, 20000);

  await shareWindow(page, dock, title);
  const started = Date.now();
  // Checks run every 3 s on the native preview; the third dark one in a row tells.
  const notice = page.locator('.screen-message[role="status"]');
  await notice.getByText('Your share is black.', { exact: false }).waitFor({ timeout: 30000 });
  console.log(`black notice after ${Date.now() - started} ms`);
  await page.screenshot({ path: join(tmpdir(), 'morvo-share-black.png') });
  assert.ok(await shareAtService() != null, 'the share ended');
  await page.locator('.share-banner').getByRole('button', { name: 'End share' }).click();
  await dock.getByRole('button', { name: 'Share your screen' }).waitFor({ timeout: 30000 });
  await notice.getByRole('button', { name: 'Close' }).click();
  black.child.kill('SIGKILL');
});

test('a second program watches through its interface: the colour on its stage, the machine\'s tone and not the sharer\'s call on its speakers; the end reaches it', async () => {
  const { page, dock, shareAtService, channel, url } = world;
  const kMachineHz = 660;
  const kCallHz = 1000;
  // The watcher's sound goes to a sound server of its own, as on another machine; on the rig's
  // one, the sharer would rightly take what the watcher plays for the machine's sound.
  const watcherSound = await startSoundServer();
  cleanups.push(() => watcherSound.stop());

  // Somebody else in the call talks (a steady tone stands for the voice): the sharer plays it.
  const other = await joinAs('other', channel);
  await other.publishTone('microphone', kCallHz, 0.4);
  // A foreign player's tone, on the machine all through the case.
  const wav = join(mkdtempSync(join(tmpdir(), 'morvo-e2e-share-')), 'machine.wav');
  execFileSync('sox', ['-n', '-r', '48000', '-c', '2', '-b', '16', wav, 'synth', '120', 'sine', String(kMachineHz), 'vol', '0.4']);
  const player = spawn('paplay', ['--device=spk', wav], { stdio: 'ignore' });
  const stopPlayer = async () => { player.kill('SIGKILL'); };
  cleanups.push(stopPlayer);

  // The watcher: the other user in a second copy of the program, with a profile of its own (its
  // own home and runtime folders; the single-instance guard lives in the runtime folder). It has
  // the other participant turned down, so that only the share sounds on its speakers.
  const watcher = await startProgram({ env: { PULSE_SERVER: watcherSound.server } });
  cleanups.push(() => watcher.stop());
  const watcherPage = await watcher.page('main');
  const watcherSidebar = await openKahve(watcherPage, url, 'bob', { volumes: { other: 0 } });
  await voiceRow(watcherSidebar, 'Sohbet').click();
  await watcherPage.locator('.dock').getByText('Voice connected').waitFor({ timeout: 30000 });

  await shareWindow(page, dock, kTitle);
  await waitFor('the service to count the share', async () => (await shareAtService()) != null, 15000);
  await watcherPage.locator('.voice-bar-show').click();
  const card = watcherPage.locator('.watch-card');
  await card.getByText('Ada is sharing their screen').waitFor({ timeout: 20000 });
  await card.getByRole('button', { name: 'Watch' }).click();
  const seen = await stagePicture(watcherPage, kColour);
  console.log(`second program's stage: ${JSON.stringify(seen)}`);

  // The share's sound on the watcher's speakers: the machine's tone, once it flows.
  await watcherPage.getByLabel('Share sound').waitFor({ timeout: 20000 });
  const onWatcherSpeakers = recordSpeakers(watcherSound.server);
  const onSharerSpeakers = recordSpeakers();
  await waitFor('the machine\'s tone on the watcher\'s speakers', async () => {
    await sleep(500);
    const levels = toneLevels(onWatcherSpeakers.peek().slice(-24000), kMachineHz);
    return levels.length > 0 && levels[levels.length >> 1] > -40;
  }, 30000, 0);
  // Then takes of 2.5 s on both sides at once, until one has the call on the sharer's speakers
  // and the machine's tone on the watcher's. The call's tone and the media server stand-in that
  // carries both run in this Node process, whose event loop stalls for seconds on a loaded
  // machine (most of all while the share's pictures start to flow, and on two cores beside the
  // sanitizer builds): no packets reach either program then and both speakers rightly fall
  // silent, so a take that caught a stall says nothing of either. Levels per 200 ms window; a
  // glitch spreads a click over every frequency for a window or two, up to about -40 dBFS, while
  // the call carried along would come near the level it plays at. The call must stay off the
  // watcher's speakers in every take.
  const median = (levels) => levels[levels.length >> 1];
  const callHeard = (t) => t.played.filter((level) => level > -40).length;
  let take;
  for (let i = 0; i < 8; i++) {
    const from = [onSharerSpeakers.peek().length, onWatcherSpeakers.peek().length];
    await sleep(2500);
    const sharerSide = onSharerSpeakers.peek().slice(from[0]);
    const watcherSide = onWatcherSpeakers.peek().slice(from[1]);
    take = {
      played: toneLevels(sharerSide, kCallHz),
      machine: toneLevels(watcherSide, kMachineHz),
      call: toneLevels(watcherSide, kCallHz),
    };
    console.log(`take ${i + 1}: sharer's speakers: call in ${callHeard(take)} of ${take.played.length} windows, `
      + `loudest ${take.played.at(-1).toFixed(1)} dBFS; watcher's speakers: machine `
      + `${median(take.machine).toFixed(1)} dBFS (median), call ${take.call.at(-1).toFixed(1)} dBFS (loudest)`);
    assert.ok(take.call.at(-1) < -35, 'the sharer\'s call reached the watcher through the share');
    if (callHeard(take) >= 3 && median(take.machine) > -40) break;
  }
  await onSharerSpeakers.stop();
  await onWatcherSpeakers.stop();
  assert.ok(callHeard(take) >= 3, 'the call is not on the sharer\'s speakers');
  assert.ok(median(take.machine) > -40, 'the machine\'s tone is not on the watcher\'s speakers');

  // The sharer ends the share: the watcher's stage says so and the service counts none.
  await page.locator('.share-banner').getByRole('button', { name: 'End share' }).click();
  await watcherPage.getByText('Ada ended the share.').waitFor({ timeout: 20000 });
  assert.equal(await watcherPage.locator('.screen-frame').count(), 0, 'the watcher still shows the share');
  await waitFor('the service to end the share', async () => (await shareAtService()) === null, 15000);

  // The next case has the call to itself.
  await watcher.stop();
  await other.close();
  await stopPlayer();
  await watcherSound.stop();
});

test('watching another user\'s share in the page: its colour on the stage, its sound on the speakers', async () => {
  const { media, page, rest, channel, bob } = world;
  const kMagenta = [200, 40, 160];
  // Bob shares: the service announces it, and his picture and sound go into the share room.
  await rest('POST', `/api/channels/${channel}/screen/start`);
  const picture = new NodeClient('bob-screen');
  cleanups.push(() => picture.close());
  await picture.connect(media.url, await media.token({ identity: `${bob}:screen`, room: `screen-${channel}` }));
  const stopPicture = await publishColour(picture, kMagenta);
  cleanups.push(stopPicture);
  const sound = new NodeClient('bob-screen-audio');
  cleanups.push(() => sound.close());
  await sound.connect(media.url, await media.token({ identity: `${bob}:screen-audio`, room: `screen-${channel}` }));
  await sound.publishTone('screen-audio', 440, 0.4);

  await page.locator('.voice-bar-show').click();
  const card = page.locator('.watch-card');
  await card.getByText('Bob is sharing their screen').waitFor({ timeout: 20000 });
  await card.getByRole('button', { name: 'Watch' }).click();

  // The picture arrives in the page's video element with Bob's colour.
  const seen = await stagePicture(page, kMagenta);
  console.log(`page: ${JSON.stringify(seen)}`);
  // The sharer is shown with their avatar beside the name.
  const sharer = page.locator('.screen-view-sharer');
  assert.equal(await sharer.locator('.person-avatar').innerText(), 'B');
  assert.match(await sharer.innerText(), /Bob/);

  // Its sound: the volume slider appears and the tone comes out of the speakers.
  await page.getByLabel('Share sound').waitFor({ timeout: 20000 });
  const heard = await waitFor('the share\'s tone on the speakers', async () => {
    const recording = recordSpeakers();
    await sleep(1500);
    const samples = await recording.stop();
    const tone = analyseWindows(samples.slice(-48000), 48000);
    return Math.abs(tone.freqHz - 440) <= 5 && tone.rmsDbfs > -40 ? tone : null;
  }, 30000, 200);
  console.log(`speakers: ${heard.freqHz} Hz at ${heard.rmsDbfs.toFixed(1)} dBFS`);

  // Stop watching: the card is back; the service ends Bob's share and the card goes.
  await page.getByRole('button', { name: 'Stop watching' }).click();
  await card.getByRole('button', { name: 'Watch' }).waitFor({ timeout: 15000 });
  assert.equal(await page.locator('audio').count(), 0, 'the share\'s sound element stayed');
  await rest('POST', `/api/channels/${channel}/screen/stop`);
  await card.waitFor({ state: 'detached', timeout: 15000 });
});
