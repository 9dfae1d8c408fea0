// The page bridge against the real program: command round trips, events from a key press,
// timers of a hidden window, close requests the page may cancel, and the mini window's grants.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, invoke, waitFor, sleep, visibleWindows, reloadWithStores, hideStartedWindow } from '../lib/program.mjs';

test('command round trips: JSON arguments, a byte body, unknown names, shell operations', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    assert.deepEqual(await invoke(page, 'background_started_hidden', {}), { ok: true, value: false });
    assert.deepEqual(await invoke(page, 'hotkeys_watch', { bindings: [['ptt', 'KeyV'], ['mute', 'NoSuchKey']] }),
      { ok: true, value: [['ptt', 'ok'], ['mute', 'unsupported']] });
    assert.deepEqual(await invoke(page, 'no_such_command', {}), { ok: false, error: 'Command no_such_command not found' });
    assert.deepEqual(await invoke(page, 'shell:app_version'), { ok: true, value: '2.5.1' });
    // A byte body reaches the command as bytes: a command that wants JSON says so, once.
    const binary = await page.evaluate(async () => {
      const bytes = new Uint8Array(9600);
      for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 7) & 0xff;
      try {
        return { ok: true, value: await window.__MORVO__.invoke('hotkeys_watch', bytes) };
      } catch (e) {
        return { ok: false, error: e };
      }
    });
    assert.equal(binary.ok, false);
    assert.match(binary.error, /^command hotkeys_watch expected a value for key bindings/);
    // Many calls in flight each get their own reply.
    const many = await page.evaluate(() => Promise.all(
      Array.from({ length: 50 }, (_, i) => window.__MORVO__.invoke(i % 2 ? 'shell:app_version' : 'background_started_hidden', {}))));
    assert.deepEqual(many, Array.from({ length: 50 }, (_, i) => (i % 2 ? '2.5.1' : false)));
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

test('"hotkey" events follow xdotool key presses, in order', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await page.evaluate(() => {
      window.__hotkeys = [];
      window.__MORVO__.listen('hotkey', (payload) => window.__hotkeys.push(payload));
    });
    assert.deepEqual(await invoke(page, 'hotkeys_watch', { bindings: [['ptt', 'KeyV'], ['deafen', 'F8']] }),
      { ok: true, value: [['ptt', 'ok'], ['deafen', 'ok']] });
    for (const args of [['keydown', 'v'], ['keyup', 'v'], ['keydown', 'F8'], ['keyup', 'F8']]) {
      execFileSync('xdotool', args);
      await sleep(150);
    }
    const events = await waitFor('four hotkey events', async () => {
      const got = await page.evaluate(() => window.__hotkeys);
      return got.length >= 4 ? got : null;
    });
    assert.deepEqual(events, [['ptt', true], ['ptt', false], ['deafen', true], ['deafen', false]]);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

test('a hidden window keeps its timers at full rate', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await hideStartedWindow(page);
    await sleep(500);
    const ticks = await page.evaluate(() => new Promise((resolve) => {
      let n = 0;
      const id = setInterval(() => { n++; }, 20);
      setTimeout(() => { clearInterval(id); resolve(n); }, 3000);
    }));
    // Throttled pages run timers about once a second (3 ticks here); at full rate about 150.
    assert.ok(ticks >= 100, `only ${ticks} ticks in 3 s`);
    assert.deepEqual(await invoke(page, 'shell:window_is_visible'), { ok: true, value: false });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

test('the page may cancel a close; closing the last window ends the program with status 0', async () => {
  const program = await startProgram();
  try {
    // The program keeps running in the tray on a close unless the user turned that off.
    await reloadWithStores(await program.page('main'), { 'morvo-prefs': { closeToTray: false } });
    await cancelAndClose(program);
  } finally {
    await program.stop();
  }
});

async function cancelAndClose(program) {
  const page = await program.page('main');
  await page.evaluate(() => {
    window.__closeRequests = 0;
    window.__keepOpen = true;
    window.__MORVO__.onCloseRequested((event) => {
      window.__closeRequests++;
      if (window.__keepOpen) event.preventDefault();
    });
  });
  // The window manager's close button.
  execFileSync('wmctrl', ['-c', 'Morvo']);
  await waitFor('the close request', async () => (await page.evaluate(() => window.__closeRequests)) === 1);
  await sleep(500);
  assert.equal(visibleWindows().length, 1);
  assert.equal(program.child.exitCode, null);

  await page.evaluate(() => { window.__keepOpen = false; });
  await invoke(page, 'shell:window_close').catch(() => {});
  const status = await Promise.race([program.exited, sleep(15000).then(() => 'still running')]);
  assert.deepEqual(status, { code: 0, signal: null }, program.output);
}

test('the mini window: created by main, may size and drag itself but not hide or close', async () => {
  const program = await startProgram();
  try {
    const main = await program.page('main');
    assert.deepEqual(await invoke(main, 'shell:window_create', {
      label: 'mini', url: 'index.html?mini=1', title: 'Morvo', width: 220, height: 200, x: 24, y: 24,
      resizable: false, maximizable: false, minimizable: false, decorations: false,
      alwaysOnTop: true, skipTaskbar: true, focus: false,
    }), { ok: true, value: null });
    const mini = await program.page('mini');
    assert.equal(new URL(mini.url()).search, '?mini=1');
    assert.deepEqual(await invoke(main, 'shell:window_exists', { label: 'mini' }), { ok: true, value: true });

    assert.deepEqual(await invoke(mini, 'shell:window_set_size', { width: 220, height: 128 }), { ok: true, value: null });
    await waitFor('the new size', async () => (await mini.evaluate(() => window.innerHeight)) === 128);
    for (const op of ['shell:window_hide', 'shell:window_show', 'shell:window_close', 'shell:window_create',
      'shell:open_url', 'shell:process_restart', 'shell:autostart_enable']) {
      const result = await invoke(mini, op, { label: 'main' });
      assert.equal(result.ok, false, op);
      assert.equal(result.error, `${op} not allowed for window mini`);
    }
    // The label a page passes never changes whose grants apply.
    assert.equal((await invoke(main, 'shell:window_set_size', { label: 'mini', width: 300, height: 300 })).ok, false);
    assert.equal((await invoke(main, 'shell:process_exit')).ok, false);

    // Events addressed to one window reach only that one.
    await mini.evaluate(() => { window.__views = []; window.__MORVO__.listen('mini-view', (v) => window.__views.push(v)); });
    await main.evaluate(() => { window.__views = []; window.__MORVO__.listen('mini-view', (v) => window.__views.push(v)); });
    await invoke(main, 'shell:emit', { event: 'mini-view', payload: { channel: 'Lobby', people: [] }, target: 'mini' });
    await waitFor('the view in mini', async () => (await mini.evaluate(() => window.__views.length)) === 1);
    assert.deepEqual(await mini.evaluate(() => window.__views), [{ channel: 'Lobby', people: [] }]);
    assert.deepEqual(await main.evaluate(() => window.__views), []);

    assert.deepEqual(await invoke(main, 'shell:window_close', { label: 'mini' }), { ok: true, value: null });
    await waitFor('mini gone', async () => (await invoke(main, 'shell:window_exists', { label: 'mini' })).value === false);
    assert.equal(program.child.exitCode, null);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
