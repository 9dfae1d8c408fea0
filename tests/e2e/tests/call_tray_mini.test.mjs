// During a call in the real program: the mini window opens by itself (the preference is on) with
// the call's people, the tray menu built by the page mutes the microphone and leaves the call,
// and the mini window closes when the call ends.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitFor, sleep, visibleWindows } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { clickTray, windowGeometry } from '../lib/desktop.mjs';
import { callFile } from '../lib/world.mjs';

const { cleanups, startMedia, startMainPage, joinAs } = callFile();

// Picks the tray menu's entry `upPresses` above the last one (separators are skipped).
async function trayEntryFromBottom(upPresses) {
  clickTray(3);
  await sleep(800);
  execFileSync('xdotool', ['key', ...Array(upPresses).fill('Up'), 'Return']);
}

test('a call opens the mini window with its people; the tray mutes and leaves; the mini window goes with the call', async () => {
  const media = await startMedia();
  const service = startService({
    media: { url: media.url, apiKey: media.config.apiKey, apiSecret: media.config.apiSecret },
    users: [{ username: 'bob', password: 'difference engine', display_name: 'Bob <b>' }],
    servers: [{ name: 'Kahve', owner: 'bob', members: [], channels: [{ type: 'text', name: 'genel' }, { type: 'voice', name: 'Sohbet' }] }],
  });
  cleanups.push(() => service.stop());
  const { url } = await service.ready;
  const { program, page } = await startMainPage();
  await page.evaluate(() => {
    localStorage.setItem('morvo-prefs', JSON.stringify({ state: { miniWindow: true }, version: 0 }));
    localStorage.setItem('morvo-voice', JSON.stringify({ state: { noiseMode: 'standard' }, version: 3 }));
  });
  await signIn(page, url, 'bob', 'difference engine');
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
  const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
  await sidebar.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
  const dock = page.locator('.dock');
  await dock.getByText('Voice connected').waitFor({ timeout: 20000 });

  const mini = await program.page('mini');
  await mini.locator('.mini-head').getByText('Sohbet').waitFor({ timeout: 15000 });
  await mini.locator('.mini-people li', { hasText: 'Bob <b>' }).waitFor();
  await waitFor('two windows', () => visibleWindows().length === 2);
  const miniId = visibleWindows().find((id) => windowGeometry(id)[2] === 220);
  assert.ok(miniId, 'the mini window');
  assert.deepEqual(windowGeometry(miniId).slice(2), [220, 128]);
  assert.match(execFileSync('xprop', ['-id', miniId, '_NET_WM_STATE'], { encoding: 'utf8' }), /_NET_WM_STATE_ABOVE/);

  // From the bottom: Quit, Settings, Check for updates, Leave channel, Sound off, Microphone off.
  await sleep(500);
  await trayEntryFromBottom(6);
  await dock.getByText('Microphone off').waitFor({ timeout: 10000 });
  await mini.getByRole('button', { name: 'Unmute' }).waitFor();

  await trayEntryFromBottom(4);
  await dock.getByText('Voice connected').waitFor({ state: 'hidden', timeout: 15000 });
  await waitFor('the mini window closed with the call', () => visibleWindows().length === 1);
  // The preference stays on: the next call opens the mini window again.
  assert.equal(await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-prefs')).state.miniWindow), true);
});
