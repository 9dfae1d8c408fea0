// During a call in the real program: the mini window opens by itself (the preference is on) with
// the call's people, the tray menu built by the page mutes the microphone and leaves the call,
// and the mini window closes when the call ends. A mini window the user closed during the call
// comes back with the voice bar's button, whose label follows the window.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { waitFor, sleep, visibleWindows } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';
import { trayEntryFromBottom, windowGeometry } from '../lib/desktop.mjs';
import { callFile } from '../lib/world.mjs';

const { cleanups, startMedia, startMainPage, joinAs } = callFile();

// Bob, with the mini window preference on, joins "Sohbet"; resolves once the mini window shows
// the call: { program, page, dock, mini } with the main and mini pages.
async function callWithMiniWindow() {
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
  return { program, page, dock, mini };
}

const miniPreference = (page) => page.evaluate(() => JSON.parse(localStorage.getItem('morvo-prefs')).state.miniWindow);

test('a call opens the mini window with its people; the tray mutes and leaves; the mini window goes with the call', async () => {
  const { page, dock, mini } = await callWithMiniWindow();
  await mini.locator('.mini-people li', { hasText: 'Bob <b>' }).waitFor();
  await waitFor('two windows', () => visibleWindows().length === 2);
  const miniId = visibleWindows().find((id) => windowGeometry(id)[2] === 220);
  assert.ok(miniId, 'the mini window');
  assert.deepEqual(windowGeometry(miniId).slice(2), [220, 128]);
  assert.match(execFileSync('xprop', ['-id', miniId, '_NET_WM_STATE'], { encoding: 'utf8' }), /_NET_WM_STATE_ABOVE/);

  // From the bottom: Quit, Settings, Check for updates, Leave channel, Sound off, Microphone off.
  // The page sends the call's entries to the tray a moment (200 ms at most) after the join.
  await sleep(500);
  await trayEntryFromBottom(6);
  await dock.getByText('Microphone off').waitFor({ timeout: 10000 });
  await mini.getByRole('button', { name: 'Unmute' }).waitFor();

  await trayEntryFromBottom(4);
  await dock.getByText('Voice connected').waitFor({ state: 'hidden', timeout: 15000 });
  await waitFor('the mini window closed with the call', () => visibleWindows().length === 1);
  // The preference stays on: the next call opens the mini window again.
  assert.equal(await miniPreference(page), true);
});

// The program's shown windows; the program of an earlier test may still show its own.
function windowsOf(program) {
  try {
    return execFileSync('xdotool', ['search', '--all', '--onlyvisible', '--pid', String(program.child.pid), '--name', '^Morvo$'],
      { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

test('the voice bar brings back a mini window the user closed during the call, and closes it again', async () => {
  const { program, page, mini } = await callWithMiniWindow();
  const shown = () => windowsOf(program).length;
  await waitFor('two windows', () => shown() === 2);
  const bar = page.locator('.voice-bar');
  const kOpenLabel = 'Mini window: who is talking, above the game';
  const opener = bar.getByRole('button', { name: kOpenLabel, exact: true });
  const closer = bar.getByRole('button', { name: 'Close mini window', exact: true });
  // Open, the button offers to close it.
  await closer.waitFor();
  assert.equal(await closer.getAttribute('aria-pressed'), 'true');
  assert.equal(await closer.getAttribute('title'), 'Close mini window');

  // The user closes the mini window with its own button: the bar offers it again.
  await mini.getByRole('button', { name: 'Close mini window' }).click();
  await waitFor('the mini window closed', () => shown() === 1);
  await opener.waitFor({ timeout: 10000 });
  assert.equal(await opener.getAttribute('aria-pressed'), 'false');
  assert.equal(await opener.getAttribute('title'), kOpenLabel);
  assert.equal(await miniPreference(page), false);

  // The bar's button brings it back, showing the call, and turns the preference on again.
  await opener.click();
  await waitFor('the mini window back', () => shown() === 2, 20000);
  const back = await program.page('mini');
  await back.locator('.mini-head').getByText('Sohbet').waitFor({ timeout: 15000 });
  await back.locator('.mini-people li', { hasText: 'Bob <b>' }).waitFor();
  await closer.waitFor({ timeout: 10000 });
  assert.equal(await closer.getAttribute('aria-pressed'), 'true');
  assert.equal(await miniPreference(page), true);

  // Pressed again, it closes the mini window.
  await closer.click();
  await waitFor('the mini window closed by the bar', () => shown() === 1);
  await opener.waitFor({ timeout: 10000 });
  assert.equal(await miniPreference(page), false);
});
