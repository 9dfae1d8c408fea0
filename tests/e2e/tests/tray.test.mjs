// The tray icon in a real tray host (trayer): a left click shows the window, the menu opens on
// a right click only, custom entries come back as "tray-action", and "Quit" ends the program.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, invoke, waitFor, sleep, visibleWindows } from '../lib/program.mjs';

// The icon's centre: trayer shows only our icon.
function trayIconCentre() {
  const ids = execFileSync('xdotool', ['search', '--class', 'trayer'], { encoding: 'utf8' }).trim().split('\n');
  for (const id of ids) {
    const geometry = execFileSync('xdotool', ['getwindowgeometry', id], { encoding: 'utf8' });
    const position = /Position: (\d+),(\d+)/.exec(geometry);
    const size = /Geometry: (\d+)x(\d+)/.exec(geometry);
    if (position && size && Number(size[1]) >= 16) {
      return [Number(position[1]) + Number(size[1]) - 12, Number(position[2]) + Math.floor(Number(size[2]) / 2)];
    }
  }
  throw new Error('no tray host window');
}

function clickTray(button) {
  const [x, y] = trayIconCentre();
  execFileSync('xdotool', ['mousemove', String(x), String(y), 'click', String(button)]);
}

test('tray: left click shows the window, right click opens the menu, entries reach the page, Quit exits 0', async () => {
  const program = await startProgram({ args: ['--autostart'] });
  const page = await program.page('main');
  await page.evaluate(() => {
    window.__actions = [];
    window.__MORVO__.listen('tray-action', (id) => window.__actions.push(id));
  });
  await sleep(1000);
  assert.deepEqual(visibleWindows(), []);

  // Right click: the menu opens, the window stays hidden.
  clickTray(3);
  await sleep(800);
  assert.deepEqual(visibleWindows(), []);
  execFileSync('xdotool', ['key', 'Escape']);
  await sleep(300);

  clickTray(1);
  await waitFor('the window shown by a left click', () => visibleWindows().length === 1);

  // A menu of the page's own: the first entry is the page's, the last one quits.
  assert.deepEqual(await invoke(page, 'tray_update', {
    state: 'in', tooltip: 'Morvo - Lobby',
    entries: [{ id: 'mute', label: 'Mute' }, { id: '', label: '' }, { id: 'quit', label: 'Quit' }],
  }), { ok: true, value: null });
  clickTray(3);
  await sleep(800);
  execFileSync('xdotool', ['key', 'Down', 'Return']);
  await waitFor('the tray action', async () => (await page.evaluate(() => window.__actions.length)) === 1);
  assert.deepEqual(await page.evaluate(() => window.__actions), ['mute']);

  clickTray(3);
  await sleep(800);
  execFileSync('xdotool', ['key', 'Up', 'Return']);
  const status = await program.exited;
  assert.deepEqual(status, { code: 0, signal: null }, program.output);
  await program.detach();
});
