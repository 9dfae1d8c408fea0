// Voice from the interface in the real program: signed in against the service double, which
// hands out room tokens for the media server stand-in, a click on a voice channel joins it; LiveKit's
// Node SDK in the same room hears the program's microphone and is heard on the rig's speakers;
// mute and deafen from the dock, a moderator's mute and a move by the service are followed, and
// leaving ends the call on both sides. Push-to-talk, with another program focused, lets speech
// through only while the key is held. The mute key, seen by the native key watcher, does nothing
// while the user types in the call's chat (push-to-talk still talks there) and toggles once with
// another program focused.
//
// Printed, not asserted: click to audio flowing both ways, and mute to silence at the other side.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import { activeWindowName, invoke, waitFor, sleep } from '../lib/program.mjs';
import { startWorld, restAs, openKahve, voiceRow, callFile } from '../lib/world.mjs';
import { speakOnce } from '../lib/official_client.mjs';
import { speech, throughMicrophone, wordsOnSpeakers, wordsThroughMicrophone, hearWords, microphoneListener, loudestThroughMicrophone, kSpeechMatch, floatsOf, rms } from '../lib/sound.mjs';

const { cleanups, startMedia, startMainPage, joinAs } = callFile();

// Opens a small window of another program, named `name`, and gives it the focus.
async function focusAnotherProgram(name) {
  const note = spawn('xmessage', ['-name', name, 'another program'], { stdio: 'ignore' });
  cleanups.push(async () => note.kill());
  const noteWindow = await waitFor('the other program\'s window', () => {
    try {
      return execFileSync('xdotool', ['search', '--name', name], { encoding: 'utf8' }).trim().split('\n')[0];
    } catch {
      return null;
    }
  });
  execFileSync('xdotool', ['windowactivate', '--sync', noteWindow]);
  await waitFor('the other program to have the focus', () => activeWindowName() === name);
}

async function world(extraChannels = []) {
  const media = await startMedia();
  const started = await startWorld(media, [{ type: 'voice', name: 'Oyun' }, ...extraChannels]);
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
  await focusAnotherProgram('morvo-ptt-focus');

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

// The hotkey events of the native watcher that the page has received since `recordHotkeys`.
const recordHotkeys = (page) => page.evaluate(() => {
  window.__hotkeys = [];
  window.__MORVO__.listen('hotkey', (payload) => window.__hotkeys.push(payload));
});

// Presses and releases `key` through the X server, each edge once the watcher has reported the
// one before (it polls the keyboard: a press shorter than its poll would go unseen).
async function pressSeen(page, id, key) {
  for (const [edge, pressed] of [['keydown', true], ['keyup', false]]) {
    const before = await page.evaluate(() => window.__hotkeys.length);
    execFileSync('xdotool', [edge, key]);
    await waitFor(`the watcher to report ${key} ${edge}`, async () => {
      const got = (await page.evaluate(() => window.__hotkeys)).slice(before);
      return got.some(([i, p]) => i === id && p === pressed);
    }, 10000);
  }
}

test('the mute key does nothing while typing in the call\'s chat, where push-to-talk still talks; with another program focused it toggles once', async () => {
  // A voice channel of its own: the earlier tests' programs are still running, one of them in
  // "Sohbet", and the service double numbers the channels of every world alike.
  const { url, users, ids } = await world([{ type: 'voice', name: 'Mola' }]);
  const bob = users.bob;
  const { program, page } = await startMainPage();
  const sidebar = await openServer(page, url, { inputMode: 'ptt', pttKey: 'KeyV', muteKey: 'KeyM' });
  const key = `${bob}:microphone`;
  const listener = await microphoneListener(joinAs, ids.Mola, () => key, 'mola-listener');
  await voiceRow(sidebar, 'Mola').click();
  await page.getByText('Hold V to talk').waitFor({ timeout: 20000 });
  await recordHotkeys(page);
  const muteButton = dock(page).getByRole('button', { name: 'Mute', exact: true });
  const unmuteButton = dock(page).getByRole('button', { name: 'Unmute', exact: true });
  await muteButton.waitFor();

  // The user types in the call's chat, in the program's focused window.
  await page.getByRole('button', { name: 'Show channel chat' }).click();
  const box = page.getByRole('complementary', { name: 'Channel chat' }).getByRole('textbox', { name: 'Message #Mola' });
  const main = await waitFor('the program\'s window', () => {
    try {
      return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(program.child.pid), '--name', '^Morvo$'],
        { encoding: 'utf8' }).trim().split('\n')[0];
    } catch {
      return null;
    }
  });
  execFileSync('xdotool', ['windowactivate', '--sync', main]);
  await box.click();
  await waitFor('the chat box focused in the focused window',
    () => box.evaluate((el) => document.hasFocus() && document.activeElement === el), 10000);

  // The mute key is a letter typed into the box, not a mute.
  await pressSeen(page, 'mute', 'm');
  await waitFor('the letter in the box', async () => (await box.inputValue()).includes('m'), 10000);
  // Push-to-talk still talks while typing; its press comes after the mute key's, so by the time
  // the stage shows it, a toggle from the mute key would be on the dock.
  const words = speech('Typing in the chat, the talk key still sends my voice.');
  const source = floatsOf(words.samples);
  execFileSync('xdotool', ['keydown', 'v']);
  let held;
  try {
    await page.getByText('You are talking').waitFor({ timeout: 10000 });
    assert.equal(await unmuteButton.count(), 0, 'the mute key pressed while typing muted the microphone');
    assert.equal(await muteButton.count(), 1);
    await waitFor('the other side to receive the microphone', () => listener.client.frames.get(key) > 0, 20000);
    held = await loudestThroughMicrophone(listener.client, key, words, 3, 0.1 * rms(source));
  } finally {
    execFileSync('xdotool', ['keyup', 'v']);
  }
  await page.getByText('Hold V to talk').waitFor({ timeout: 10000 });
  console.log(`push-to-talk while typing: RMS ${held.toFixed(5)} at the other side (words ${rms(source).toFixed(5)})`);
  assert.ok(held >= 0.1 * rms(source), `push-to-talk while typing sent no speech (RMS ${held})`);

  // Another program takes the focus: the same key mutes, once.
  await focusAnotherProgram('morvo-mute-focus');
  // The web view keeps its document focus (and the chat box its caret); the window has lost it.
  await waitFor('the program\'s window to lose the focus',
    async () => (await invoke(page, 'shell:window_is_focused')).value === false, 10000);
  await pressSeen(page, 'mute', 'm');
  await unmuteButton.waitFor({ timeout: 10000 });
  await waitFor('the other side to see the mute', () => listener.client.remote(bob)?.attributes.silenced === '1', 10000);
  // A second toggle from the one press would have come before the talk key's events.
  await pressSeen(page, 'ptt', 'v');
  await page.getByText('Hold V to talk').waitFor({ timeout: 10000 });
  assert.equal(await unmuteButton.count(), 1, 'the mute key pressed with another program focused did not stay muted');
  assert.equal(listener.client.remote(bob)?.attributes.silenced, '1');
});
