// Voice from the interface in the real program: signed in against the service double, which
// hands out room tokens for the media server stand-in, a click on a voice channel joins it; LiveKit's
// Node SDK in the same room hears the program's microphone and is heard on the rig's speakers;
// mute and deafen from the dock, a moderator's mute and a move by the service are followed, and
// leaving ends the call on both sides. Push-to-talk, with another program focused, lets speech
// through only while the key is held.
//
// Printed, not asserted: click to audio flowing both ways, and mute to silence at the other side.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { activeWindowName, waitFor, sleep } from '../lib/program.mjs';
import { startWorld, restAs, openKahve, voiceRow, callFile } from '../lib/world.mjs';
import { speakOnce } from '../lib/official_client.mjs';
import { speech, throughMicrophone, wordsOnSpeakers, wordsThroughMicrophone, hearWords, microphoneListener, kSpeechMatch, floatsOf, rms } from '../lib/sound.mjs';

const { cleanups, startMedia, startMainPage, joinAs } = callFile();

async function world() {
  const media = await startMedia();
  const started = await startWorld(media, [{ type: 'voice', name: 'Oyun' }]);
  cleanups.push(() => started.service.stop());
  return started;
}

// The speech comparisons run with the light noise suppression and without the trimming of
// playback delay: the strong suppression reshapes the synthetic voice, and the trimming shortens
// the pauses between its words, both on purpose.
const kSpeechVoice = { noiseMode: 'standard', trimDelay: false };
const openServer = (page, url, voice = {}) => openKahve(page, url, 'bob', { ...kSpeechVoice, ...voice });

const dock = (page) => page.locator('.dock');

test('join from the channel row: heard both ways, mute and deafen from the dock, moderator mute, move, leave', async () => {
  const { url, users, servers, ids, service } = await world();
  const rest = await restAs(url, 'ada');
  const bob = users.bob;
  const { page } = await startMainPage();
  const sidebar = await openServer(page, url);

  const key = `${bob}:microphone`;
  const listener = await microphoneListener(joinAs, ids.Sohbet, () => key);
  const other = listener.client;
  const words = speech('Every voice channel deserves a clear and steady sound.');
  const voice = await speakOnce(other, 'microphone', words.samples);
  cleanups.push(() => voice.close());
  const source = floatsOf(words.samples);

  const clicked = Date.now();
  await voiceRow(sidebar, 'Sohbet').click();
  await dock(page).getByText('Voice connected').waitFor({ timeout: 20000 });
  const connectedMs = Date.now() - clicked;
  await waitFor('the other side to receive the program\'s microphone', () => other.frames.get(key) > 0, 20000);
  const flowingMs = Date.now() - clicked;
  console.log(`click to connected: ${connectedMs} ms; click to audio at the other side: ${flowingMs} ms`);
  // The stage lists both people, the other one by the name in its token.
  await page.locator('.tile[data-person="other"]').waitFor({ timeout: 15000 });
  await page.locator(`.tile[data-person="${bob}"]`).waitFor();

  // The other side speaks: it comes out of the rig's speakers.
  await sleep(1500);
  const onSpeakers = () => wordsOnSpeakers(() => voice.say(), source);
  let heard = await hearWords(onSpeakers);
  console.log(`speakers: ${heard.summary}`);
  assert.ok(heard.match > kSpeechMatch, `the other side's speech is not on the speakers (${heard.summary})`);

  // The program's microphone reaches the other side.
  const mic = await hearWords(() => wordsThroughMicrophone(listener.client, key, words, source), listener);
  console.log(`microphone: ${mic.summary}`);
  assert.ok(mic.match > kSpeechMatch, `the microphone's speech did not reach the other side (${mic.summary})`);

  // Mute from the dock: the other side sees it and hears nothing more.
  const muteClicked = Date.now();
  await dock(page).getByRole('button', { name: 'Mute', exact: true }).click();
  await waitFor('the other side to see the mute', () => other.remote(bob)?.attributes.silenced === '1');
  console.log(`mute to "silenced" at the other side: ${Date.now() - muteClicked} ms`);
  await dock(page).getByText('Microphone off').waitFor();
  await sleep(500);
  const muted = rms(await throughMicrophone(listener.client, key, words));
  console.log(`muted microphone at the other side: RMS ${muted.toFixed(5)}`);
  assert.ok(muted < 0.02 * rms(source), `speech got through the mute (RMS ${muted})`);
  await dock(page).getByRole('button', { name: 'Unmute', exact: true }).click();
  await waitFor('the other side to see the unmute', () => other.remote(bob)?.attributes.silenced === '0');

  // Deafen from the dock: the other side is no longer on the speakers.
  await dock(page).getByRole('button', { name: 'Deafen', exact: true }).click();
  await dock(page).getByText('Sound and microphone off').waitFor();
  await sleep(300);
  heard = await onSpeakers();
  console.log(`deafened speakers: RMS ${heard.rms.toFixed(5)}`);
  assert.ok(heard.rms < 0.02 * rms(source), `the other side is still heard while deafened (RMS ${heard.rms})`);
  await dock(page).getByRole('button', { name: 'Undeafen', exact: true }).click();
  await waitFor('the other side to see the undeafen', () => other.remote(bob)?.attributes.silenced === '0');

  // The media server reports Bob in the channel; a moderator mutes him for everyone: the microphone stops and the stage says why; the release restarts it.
  service.voicePresence(ids.Sohbet, [bob]);
  await rest('POST', `/api/servers/${servers.Kahve}/members/${bob}/voice-mute`, { muted: true });
  await waitFor('the other side to see the moderator mute', () => other.remote(bob)?.attributes.silenced === '1');
  await page.getByRole('alert').getByText('A moderator muted you for everyone.').waitFor();
  await rest('POST', `/api/servers/${servers.Kahve}/members/${bob}/voice-mute`, { muted: false });
  await waitFor('the other side to see the release', () => other.remote(bob)?.attributes.silenced === '0');

  // The service moves Bob to another channel: the program joins it and leaves the first room.
  await rest('POST', `/api/servers/${servers.Kahve}/members/${bob}/voice-move`, { channelId: ids.Oyun });
  await waitFor('Bob to leave the first room', () => other.remote(bob) === undefined, 20000);
  await dock(page).getByText('In Oyun').waitFor({ timeout: 20000 });
  await dock(page).getByText('Voice connected').waitFor({ timeout: 20000 });
  const moved = await joinAs('watcher', ids.Oyun);
  await waitFor('Bob in the second room', () => moved.remote(bob) !== undefined, 20000);

  // Leave: the call ends on both sides and the dock is back to "Online".
  await dock(page).getByRole('button', { name: 'Leave channel' }).click();
  await waitFor('Bob to leave the second room', () => moved.remote(bob) === undefined, 20000);
  await dock(page).getByText('Online').waitFor();
  assert.equal(await page.locator('.voice-bar').count(), 0);
});

test('push-to-talk held with another program focused lets speech through only while held', async () => {
  const { url, users, ids } = await world();
  const bob = users.bob;
  const { page } = await startMainPage();
  const sidebar = await openServer(page, url, { inputMode: 'ptt', pttKey: 'KeyV' });
  const key = `${bob}:microphone`;
  const listener = await microphoneListener(joinAs, ids.Sohbet, () => key);
  await voiceRow(sidebar, 'Sohbet').click();
  await page.getByText('Hold V to talk').waitFor({ timeout: 20000 });

  // Another program takes the focus.
  const note = spawn('xmessage', ['-name', 'morvo-ptt-focus', 'another program'], { stdio: 'ignore' });
  cleanups.push(async () => note.kill());
  const noteWindow = await waitFor('the other program\'s window', () => {
    try {
      return execFileSync('xdotool', ['search', '--name', 'morvo-ptt-focus'], { encoding: 'utf8' }).trim().split('\n')[0];
    } catch {
      return null;
    }
  });
  execFileSync('xdotool', ['windowactivate', '--sync', noteWindow]);
  await waitFor('the other program to have the focus', () => activeWindowName() === 'morvo-ptt-focus');

  const words = speech('Only while the key is held, the others hear me talking.');
  const source = floatsOf(words.samples);

  await sleep(500);
  const before = rms(await throughMicrophone(listener.client, key, words));
  execFileSync('xdotool', ['keydown', 'v']);
  await page.getByText('You are talking').waitFor({ timeout: 10000 });
  await waitFor('the other side to receive the microphone', () => listener.client.frames.get(key) > 0, 20000);
  await sleep(500);
  const held = await hearWords(() => wordsThroughMicrophone(listener.client, key, words, source), listener);
  const stillHeld = await page.getByText('You are talking').count();
  execFileSync('xdotool', ['keyup', 'v']);
  await page.getByText('Hold V to talk').waitFor({ timeout: 10000 });
  await sleep(800);
  const released = rms(await throughMicrophone(listener.client, key, words));
  console.log(`push-to-talk: RMS before ${before.toFixed(5)}, held ${held.summary}, released RMS ${released.toFixed(5)}`);
  assert.ok(before < 0.02 * rms(source), `speech got through before the key was held (RMS ${before})`);
  assert.equal(stillHeld, 1, 'the key stopped counting as held while it was down');
  assert.ok(held.match > kSpeechMatch, `speech did not get through while held (${held.summary})`);
  assert.ok(released < 0.02 * rms(source), `speech got through after the key was released (RMS ${released})`);
});
