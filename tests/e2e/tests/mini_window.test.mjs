// The mini window in the real program: the page's own route in a second, frameless, always-on-top
// window that does not take the focus; it asks the main window for its view, shows the people it
// is sent, fits its height to them, reports its buttons to the main window, and goes when the
// main window closes.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, invoke, waitFor, visibleWindows, reloadWithStores } from '../lib/program.mjs';
import { closeMainWindow, windowGeometry } from '../lib/desktop.mjs';

test('mini window: on top, its own view, sized to the people, buttons reach the main window, closes with it', async () => {
  const program = await startProgram();
  try {
    const main = await program.page('main');
    await reloadWithStores(main, { 'morvo-language': { language: 'en' }, 'morvo-prefs': { closeToTray: false } });
    await waitFor('the main window', () => visibleWindows().length === 1);
    const activeBefore = execFileSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).trim();
    await main.evaluate(() => {
      window.__mini = [];
      window.__MORVO__.listen('mini-ready', () => window.__mini.push('ready'));
      window.__MORVO__.listen('mini-action', (a) => window.__mini.push(a));
    });
    assert.deepEqual(await invoke(main, 'shell:window_create', {
      label: 'mini', url: 'index.html?mini=1', title: 'Morvo', width: 220, height: 200, x: 24, y: 24,
      resizable: false, maximizable: false, minimizable: false, decorations: false, alwaysOnTop: true,
      skipTaskbar: true, focus: false,
    }), { ok: true, value: null });
    const mini = await program.page('mini');
    await waitFor('the ready handshake', async () => (await main.evaluate(() => window.__mini)).includes('ready'));
    // The mini window shows its own view, never the sign-in screen.
    assert.equal(await mini.locator('input[name=identifier]').count(), 0);
    assert.equal(execFileSync('xdotool', ['getactivewindow'], { encoding: 'utf8' }).trim(), activeBefore);

    const ids = () => visibleWindows();
    await waitFor('two windows', () => ids().length === 2);
    const miniId = ids().find((id) => windowGeometry(id)[2] === 220);
    assert.ok(miniId, 'a window 220 pixels wide');
    const state = execFileSync('xprop', ['-id', miniId, '_NET_WM_STATE'], { encoding: 'utf8' });
    assert.match(state, /_NET_WM_STATE_ABOVE/);

    const view = {
      channel: 'Lobi <b>', rttMs: 41.6, muted: true, deafened: false,
      people: [
        { id: 'u1', name: 'ada', speaking: false, muted: true },
        { id: 'u2', name: 'Bob', speaking: true, muted: false },
      ],
    };
    await invoke(main, 'shell:emit', { event: 'mini-view', payload: view, target: 'mini' });
    await mini.getByText('Lobi <b>').waitFor();
    assert.deepEqual(await mini.locator('.mini-people li').allTextContents(), ['Aada', 'BBob']);
    assert.equal(await mini.locator('.mini-people li.speaking').textContent(), 'BBob');
    await mini.getByText('42 ms').waitFor();
    // 36 + 2 rows of 32 + 60.
    await waitFor('the window fitted to two people', () => windowGeometry(miniId)[3] === 160);

    await mini.getByRole('button', { name: 'Unmute' }).click();
    await mini.getByRole('button', { name: 'Deafen' }).click();
    await mini.getByRole('button', { name: 'Open Morvo' }).click();
    await mini.getByRole('button', { name: 'Close mini window' }).click();
    await waitFor('the actions at the main window', async () => (await main.evaluate(() => window.__mini)).length === 5);
    assert.deepEqual(await main.evaluate(() => window.__mini), ['ready', 'mute', 'deafen', 'open', 'close']);

    // The main window's close takes the mini window with it, and the program ends.
    closeMainWindow();
    assert.deepEqual(await program.exited, { code: 0, signal: null }, program.output);
  } finally {
    await program.stop();
  }
});

const kMiniSettings = {
  label: 'mini', url: 'index.html?mini=1', title: 'Morvo', width: 220, height: 200, x: 24, y: 24,
  resizable: false, maximizable: false, minimizable: false, decorations: false, alwaysOnTop: true,
  skipTaskbar: true, focus: false,
};
const mainWindowId = () => visibleWindows().find((id) => windowGeometry(id)[2] === 1100);

// The mini window's "Open Morvo" on a hidden main window: shown again without a position, the
// window manager placed it anew beside the mini window (at 180,95 here, from 79,67).
test('"Open Morvo" shows the hidden main window where it was', async () => {
  const program = await startProgram();
  try {
    const main = await program.page('main');
    await reloadWithStores(main, { 'morvo-language': { language: 'en' }, 'morvo-prefs': { closeToTray: false } });
    await waitFor('the main window', () => mainWindowId());
    const before = windowGeometry(mainWindowId());
    await invoke(main, 'shell:window_hide');
    await waitFor('no window shown', () => visibleWindows().length === 0);
    assert.deepEqual(await invoke(main, 'shell:window_create', kMiniSettings), { ok: true, value: null });
    const mini = await program.page('mini');
    await mini.getByRole('button', { name: 'Open Morvo' }).click();
    await waitFor('the main window shown', () => mainWindowId());
    await waitFor(`the main window back at ${before}`, () => `${windowGeometry(mainWindowId())}` === `${before}`);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

test('the mini window page acts on its own window only', async () => {
  const program = await startProgram();
  try {
    const main = await program.page('main');
    await waitFor('the main window', () => mainWindowId());
    const size = windowGeometry(mainWindowId()).slice(2);
    assert.deepEqual(await invoke(main, 'shell:window_create', kMiniSettings), { ok: true, value: null });
    const mini = await program.page('mini');
    const refused = { ok: false, error: 'a page may act only on its own window' };
    for (const [name, args] of [
      ['shell:window_set_size', { label: 'main', width: 300, height: 200 }],
      ['shell:window_start_dragging', { label: 'main' }],
      ['shell:window_is_visible', { label: 'main' }],
    ]) {
      assert.deepEqual(await invoke(mini, name, args), refused, name);
    }
    assert.deepEqual(await invoke(mini, 'shell:window_set_size', { width: 220, height: 160 }), { ok: true, value: null });
    assert.deepEqual(windowGeometry(mainWindowId()).slice(2), size);
    // The main window opened the mini window and may close it.
    assert.deepEqual(await invoke(main, 'shell:window_destroy', { label: 'mini' }), { ok: true, value: null });
    await waitFor('the mini window gone', () => visibleWindows().length === 1);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
