// The dock during a call in the real program: the microphone menu lists the rig's native
// microphones and moves the running call to the one chosen, with speech still reaching LiveKit's
// Node SDK on the other side; Escape and the settings close the menu. Then the window's close,
// answered with "Leave the channel and quit", ends the call at the other side and the program.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, waitFor, sleep } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { startServer, NodeClient, disposeSdk } from '../lib/official_client.mjs';
import { speech, playIntoMicrophone, floatsOf, rms } from '../lib/sound.mjs';
import { closeMainWindow } from '../lib/desktop.mjs';

let media;
const cleanups = [];

after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
  await media?.stop();
  await disposeSdk();
  setTimeout(() => process.exit(), 1000).unref();
});

const kPassword = 'difference engine';

test('the microphone menu moves the call to the chosen device; quitting from the close notice leaves the call', async () => {
  media = await startServer();
  const service = startService({
    media: { url: media.url, apiKey: media.config.apiKey, apiSecret: media.config.apiSecret },
    users: [{ username: 'bob', password: kPassword, display_name: 'Bob' }],
    servers: [{ name: 'Kahve', owner: 'bob', members: [], channels: [{ type: 'text', name: 'genel' }, { type: 'voice', name: 'Sohbet' }] }],
  });
  cleanups.push(() => service.stop());
  const { url, users, channels } = await service.ready;
  const bob = users.bob;
  const program = await startProgram();
  cleanups.push(() => program.stop());
  const page = await program.page('main');
  await page.evaluate(() => {
    localStorage.setItem('morvo-voice', JSON.stringify({ state: { noiseMode: 'standard', trimDelay: false }, version: 3 }));
  });
  await signIn(page, url, 'bob', kPassword);
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });

  const other = new NodeClient('other');
  cleanups.push(() => other.close());
  await other.connect(media.url, await media.token({ identity: 'other', room: channels.Kahve.Sohbet }));
  const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
  await sidebar.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
  const dock = page.locator('.dock');
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });
  await waitFor('Bob in the room', () => other.remote(bob) !== undefined, 20000);
  // The split switches leave the dock's status line its room.
  await dock.locator('.dock-who').getByText('In Sohbet').waitFor();

  // The menu lists the native microphones with the system default checked; a choice moves the call.
  await dock.getByRole('button', { name: 'Microphone options' }).click();
  const menu = dock.getByRole('group', { name: 'Microphone', exact: true });
  const rigMic = menu.getByRole('menuitemradio', { name: 'Virtual_Mic' });
  await rigMic.waitFor({ timeout: 15000 });
  assert.equal(await menu.getByRole('menuitemradio', { name: 'System default' }).getAttribute('aria-checked'), 'true');
  await rigMic.click();
  await waitFor('the check mark on the chosen microphone', async () => (await rigMic.getAttribute('aria-checked')) === 'true');
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-voice')).state.nativeMicDevice), 'Virtual_Mic');

  // Speech played into that microphone still reaches the other side.
  const words = speech('The call moved to the chosen microphone.');
  const key = `${bob}:microphone`;
  let loudest = 0;
  for (let i = 0; i < 3 && loudest < 0.1 * rms(floatsOf(words.samples)); i++) {
    const before = other.frames.get(key) ?? 0;
    await playIntoMicrophone(words.wav);
    await sleep(1000);
    const received = (other.frames.get(key) ?? 0) - before;
    if (received > 0) loudest = Math.max(loudest, rms(other.lastHeard(key, received * 10)));
  }
  assert.ok(loudest >= 0.1 * rms(floatsOf(words.samples)), `speech after the switch: RMS ${loudest}`);
  await dock.getByText('Voice connected').waitFor();

  // Escape closes the menu; so does opening the settings.
  await page.keyboard.press('Escape');
  await menu.waitFor({ state: 'detached' });
  await dock.getByRole('button', { name: 'Microphone options' }).click();
  await menu.waitFor();
  await dock.getByRole('button', { name: 'Settings', exact: true }).click();
  await page.getByRole('dialog', { name: 'Settings' }).waitFor();
  assert.equal(await menu.count(), 0);
  await page.keyboard.press('Escape');
  await page.getByRole('dialog', { name: 'Settings' }).waitFor({ state: 'detached' });

  // Quit from the close notice during the call: the other side sees Bob go and the program ends.
  await sleep(1000);
  closeMainWindow();
  const notice = page.getByRole('dialog', { name: 'Morvo keeps running in the background' });
  // The program may be gone before the click's own round trip ends.
  await notice.getByRole('button', { name: 'Leave the channel and quit' }).click({ timeout: 15000 })
    .catch((error) => { if (!/has been closed/.test(error.message)) throw error; });
  await waitFor('Bob to leave the room', () => other.remote(bob) === undefined, 20000);
  assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output);
});
