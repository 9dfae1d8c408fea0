// The tray icon in a real tray host (trayer): a left click shows the window, the menu opens on
// a right click only, custom entries come back as "tray-action" (also from a menu the page
// changed while it was open), and "Quit" ends the program.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, freshDirs, invoke, waitFor, sleep, visibleWindows } from '../lib/program.mjs';
import { clickTray, openTrayMenu, trayMenuShown } from '../lib/desktop.mjs';

test('tray: left click shows the window, right click opens the menu, entries reach the page, Quit exits 0', async () => {
  // Started at login with "start hidden" on: the window stays hidden (without the preference
  // the page shows it).
  const dirs = freshDirs();
  const first = await startProgram({ dirs });
  await (await first.page('main')).evaluate(() => {
    localStorage.setItem('morvo-prefs', JSON.stringify({ state: { startHidden: true }, version: 0 }));
  });
  assert.equal((await first.stop()).code, 0, first.output);
  const program = await startProgram({ dirs, args: ['--autostart'] });
  const page = await program.page('main');
  await page.evaluate(() => {
    window.__actions = [];
    window.__MORVO__.listen('tray-action', (id) => window.__actions.push(id));
  });
  await sleep(1000);
  assert.deepEqual(visibleWindows(), []);

  // Right click: the menu opens, the window stays hidden.
  await openTrayMenu();
  assert.deepEqual(visibleWindows(), []);
  execFileSync('xdotool', ['key', 'Escape']);
  await sleep(300);

  await clickTray(1);
  await waitFor('the window shown by a left click', () => visibleWindows().length === 1);

  // A menu of the page's own: the first entry is the page's, the last one quits.
  assert.deepEqual(await invoke(page, 'tray_update', {
    state: 'in', tooltip: 'Morvo - Lobby',
    entries: [{ id: 'mute', label: 'Mute' }, { id: '', label: '' }, { id: 'quit', label: 'Quit' }],
  }), { ok: true, value: null });
  await openTrayMenu();
  execFileSync('xdotool', ['key', 'Down', 'Return']);
  await waitFor('the tray action', async () => (await page.evaluate(() => window.__actions.length)) === 1);
  assert.deepEqual(await page.evaluate(() => window.__actions), ['mute']);

  // The page changes the menu while it is open: it stays open under the pointer, a new label
  // keeps the line the keys moved to, and a new line joins the open menu.
  const menuChangedWhileOpen = async (entries, keys) => {
    await openTrayMenu();
    if (keys.before.length > 0) execFileSync('xdotool', ['key', ...keys.before]);
    assert.deepEqual(await invoke(page, 'tray_update', { entries }), { ok: true, value: null });
    await sleep(300);
    assert.ok(trayMenuShown(), 'the menu stays open');
    execFileSync('xdotool', ['key', ...keys.after, 'Return']);
  };
  await menuChangedWhileOpen([{ id: 'mute', label: 'Unmute' }, { id: '', label: '' }, { id: 'quit', label: 'Quit' }],
    { before: ['Down'], after: [] });
  await menuChangedWhileOpen([{ id: 'mute', label: 'Unmute' }, { id: 'leave', label: 'Leave' }, { id: '', label: '' },
    { id: 'quit', label: 'Quit' }], { before: [], after: ['Down', 'Down'] });
  await waitFor('the actions from changed menus', async () => (await page.evaluate(() => window.__actions.length)) === 3);
  assert.deepEqual(await page.evaluate(() => window.__actions), ['mute', 'mute', 'leave']);

  await openTrayMenu();
  execFileSync('xdotool', ['key', 'Up', 'Return']);
  const status = await program.exited;
  assert.deepEqual(status, { code: 0, signal: null }, program.output);
  await program.detach();
});
