// The sound check of the voice settings in the real program, out of a call: record-and-listen
// plays back words spoken into the rig's virtual microphone, and leaving the section stops that
// playback at once.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { sleep } from '../lib/program.mjs';
import { startWorld, openKahve, sharedCall } from '../lib/world.mjs';
import { speech, playIntoMicrophone, recordSpeakers, rms, floatsOf } from '../lib/sound.mjs';

// The program signed in as Bob; no call.
const signedIn = sharedCall(async ({ media, cleanups, startMainPage }) => {
  const { url, service } = await startWorld(media);
  cleanups.push(() => service.stop());
  const { page } = await startMainPage();
  await openKahve(page, url, 'bob', { noiseMode: 'standard' });
  return { page };
});

test('record and listen plays back the words spoken into the microphone; leaving the section stops it', async () => {
  const { page } = await signedIn();
  await page.getByRole('button', { name: 'Settings', exact: true }).click();
  const dialog = page.getByRole('dialog', { name: 'Settings' });
  await dialog.getByRole('navigation', { name: 'Settings sections' }).getByRole('button', { name: 'Voice', exact: true }).click();

  // Words for longer than the recording, so that the whole playback holds speech.
  const words = speech('Testing one two three, can you hear me now? These words go on and on, past the end of the five seconds that are recorded.');
  const source = rms(floatsOf(words.samples));
  await dialog.getByRole('button', { name: 'Record 5 seconds and listen' }).click();
  await dialog.getByRole('button', { name: 'Recording, talk…' }).waitFor({ timeout: 15000 });
  const spoken = playIntoMicrophone(words.wav);
  await dialog.getByRole('button', { name: 'Playing back…' }).waitFor({ timeout: 10000 });
  const speakers = recordSpeakers();
  await sleep(2500);
  const played = rms(speakers.peek());
  // Leaving the section in the middle of the playback silences it.
  await page.keyboard.press('Escape');
  await dialog.waitFor({ state: 'detached' });
  await sleep(500);
  const atLeave = speakers.peek().length;
  await sleep(1500);
  const after = rms((await speakers.stop()).subarray(atLeave));
  await spoken;
  console.log(`record and listen: words RMS ${source.toFixed(4)}, played back ${played.toFixed(4)}, after leaving ${after.toFixed(5)}`);
  assert.ok(played > 0.1 * source, `the recording was not played back (RMS ${played.toFixed(4)})`);
  assert.ok(after < 0.01 * source, `the playback went on after the section closed (RMS ${after.toFixed(5)})`);
});

