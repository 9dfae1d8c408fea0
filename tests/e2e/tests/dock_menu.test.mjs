// The dock during a call in the real program: the microphone menu lists the rig's native
// microphones and moves the running call to the one chosen, with speech still reaching LiveKit's
// Node SDK on the other side; Escape and the settings close the menu. A speaker chosen in the
// headphone menu that goes away while the window is hidden is announced on the desktop (dunst),
// and the dock's notice of it opens the headphone menu.
// Then the window's close, answered with "Leave the channel and quit", ends the call at the other
// side and the program.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitFor, sleep, invoke, visibleWindows } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { callFile } from '../lib/world.mjs';
import { speech, loudestThroughMicrophone, floatsOf, rms } from '../lib/sound.mjs';
import { closeMainWindow } from '../lib/desktop.mjs';

const { cleanups, startMedia, startMainPage, joinAs } = callFile();

const kPassword = 'difference engine';

function notifications() {
  execFileSync('dunstctl', ['close-all']);
  const parsed = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8' }));
  return parsed.data[0].map((n) => ({ app: n.appname.data, summary: n.summary.data, body: n.body.data }));
}

test('the dock menus move the call to the chosen devices; a lost speaker is announced; quitting from the close notice leaves the call', async () => {
  const media = await startMedia();
  const service = startService({
    media: { url: media.url, apiKey: media.config.apiKey, apiSecret: media.config.apiSecret },
    users: [{ username: 'bob', password: kPassword, display_name: 'Bob' }],
    servers: [{ name: 'Kahve', owner: 'bob', members: [], channels: [{ type: 'text', name: 'genel' }, { type: 'voice', name: 'Sohbet' }] }],
  });
  cleanups.push(() => service.stop());
  const { url, users, channels } = await service.ready;
  const bob = users.bob;
  const { program, page } = await startMainPage();
  await page.evaluate(() => {
    localStorage.setItem('morvo-voice', JSON.stringify({ state: { noiseMode: 'standard', trimDelay: false }, version: 3 }));
  });
  await signIn(page, url, 'bob', kPassword);
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });

  const other = await joinAs('other', channels.Kahve.Sohbet);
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
  const loudest = await loudestThroughMicrophone(other, key, words, 3, 0.1 * rms(floatsOf(words.samples)));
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

  // A spare speaker of the rig's sound server, chosen in the headphone menu, goes away while the
  // window is hidden: the sound moves on and the desktop says so.
  const spare = execFileSync('pactl', ['load-module', 'module-null-sink', 'sink_name=spare', 'rate=48000', 'channels=2',
    'norewinds=1', 'sink_properties=device.description=Spare_Speakers'], { encoding: 'utf8' }).trim();
  let spareLoaded = true;
  cleanups.push(async () => { if (spareLoaded) execFileSync('pactl', ['unload-module', spare]); });
  await dock.getByRole('button', { name: 'Headphone options' }).click();
  const outputs = dock.getByRole('group', { name: 'Headphones', exact: true });
  await outputs.getByRole('menuitemradio', { name: 'Spare_Speakers' }).click({ timeout: 15000 });
  await waitFor('the check mark on the spare speaker', async () =>
    (await outputs.getByRole('menuitemradio', { name: 'Spare_Speakers' }).getAttribute('aria-checked')) === 'true');
  const pactlLines = (what) => execFileSync('pactl', ['list', 'short', what], { encoding: 'utf8' })
    .trim().split('\n').map((line) => line.split('\t'));
  const spareIndex = pactlLines('sinks').find((fields) => fields[1] === 'spare')[0];
  await waitFor('the call playing on the spare speaker',
    () => pactlLines('sink-inputs').some((fields) => fields[1] === spareIndex), 20000);
  await page.keyboard.press('Escape');
  assert.deepEqual(await invoke(page, 'shell:window_hide'), { ok: true, value: null });
  await waitFor('the window hidden', () => visibleWindows().length === 0);
  execFileSync('pactl', ['unload-module', spare]);
  spareLoaded = false;
  const lost = await waitFor('the lost-speaker notification', () =>
    notifications().find((n) => n.app === 'Morvo' && n.summary === 'Spare_Speakers disconnected'), 30000);
  assert.match(lost.body, /^Sound now plays on .+\.$/);
  assert.deepEqual(await invoke(page, 'shell:window_show'), { ok: true, value: null });
  await waitFor('the window shown', () => visibleWindows().length === 1);
  await dock.getByText('Voice connected').waitFor();
  // The dock's card of the same loss leads to the headphone menu and goes.
  const lostCard = dock.locator('.device-notice', { hasText: 'Spare_Speakers disconnected' });
  await lostCard.getByRole('button', { name: 'Choose a device' }).click();
  await outputs.waitFor();
  assert.equal(await lostCard.count(), 0, 'the notice stayed');
  await page.keyboard.press('Escape');
  await outputs.waitFor({ state: 'detached' });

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
