// The main window at start, with and without the start-at-login argument, clean exit, local
// storage across restarts, and navigation away from the program's own pages.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, freshDirs, visibleWindows, invoke, waitFor, sleep, openedUrls } from '../lib/program.mjs';

test('started normally, the main window shows; SIGTERM ends the program with status 0', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await waitFor('a visible main window', () => visibleWindows().length === 1);
    assert.deepEqual(await invoke(page, 'shell:window_is_visible'), { ok: true, value: true });
    assert.equal(await page.title(), 'Morvo');
    const size = await page.evaluate(() => [window.innerWidth, window.innerHeight]);
    assert.deepEqual(size, [1100, 720]);
  } finally {
    const status = await program.stop('SIGTERM');
    assert.deepEqual(status, { code: 0, signal: null }, program.output);
  }
});

test('local storage survives a restart; started with --autostart and startHidden on, the window stays hidden', async () => {
  const dirs = freshDirs();
  let program = await startProgram({ dirs });
  try {
    const page = await program.page('main');
    await page.evaluate(() => {
      localStorage.setItem('morvo-e2e-marker', 'kept');
      // The front end keeps the window hidden at login only with this preference on.
      const prefs = JSON.parse(localStorage.getItem('morvo-prefs') ?? '{"state":{},"version":0}');
      prefs.state.startHidden = true;
      localStorage.setItem('morvo-prefs', JSON.stringify(prefs));
    });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }

  program = await startProgram({ dirs, args: ['--autostart'] });
  try {
    const page = await program.page('main');
    assert.equal(await page.evaluate(() => localStorage.getItem('morvo-e2e-marker')), 'kept');
    await sleep(1500);
    assert.deepEqual(visibleWindows(), []);
    assert.deepEqual(await invoke(page, 'shell:window_is_visible'), { ok: true, value: false });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

test('navigation to another origin is refused; the page stays on the program', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    const before = page.url();
    // A link to another site opens no window of the program: it goes to the desktop's browser.
    await page.evaluate(() => {
      const a = document.createElement('a');
      a.href = 'https://example.com/new';
      a.target = '_blank';
      a.id = 'e2e-external-link';
      a.textContent = 'external';
      a.style = 'position:fixed;left:10px;top:10px;z-index:99999;font-size:30px;background:#fff';
      document.body.appendChild(a);
    });
    await page.click('#e2e-external-link');
    await waitFor('the address handed to the browser', () => openedUrls(program.dirs).length === 1);
    assert.deepEqual(openedUrls(program.dirs), ['https://example.com/new']);
    assert.equal(program.browser.contexts().flatMap((c) => c.pages()).length, 1);
    for (const target of ['https://example.com/', 'file:///etc/passwd', 'data:text/html,<p>x</p>']) {
      await page.evaluate((t) => { window.location.href = t; }, target);
      await sleep(500);
      assert.equal(page.url(), before, `navigated to ${target}`);
      assert.equal(await page.evaluate(() => window.__MORVO__.windowLabel), 'main');
    }
    // The opener takes http(s) only.
    assert.deepEqual(await invoke(page, 'shell:open_url', { url: 'file:///etc/passwd' }),
      { ok: false, error: 'only http and https addresses can be opened' });
    assert.deepEqual(await invoke(page, 'shell:open_url', { url: 'https://example.com/page' }), { ok: true, value: null });
    await waitFor('the opened address', () => openedUrls(program.dirs).includes('https://example.com/page'));
    // Nothing but http(s) ever reached the browser.
    for (const url of openedUrls(program.dirs)) assert.match(url, /^https:\/\//);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

// The icons a window carries, from _NET_WM_ICON: a list of [width, height, ARGB pixels...].
function windowIcons(id) {
  const text = execFileSync('xprop', ['-id', id, '-notype', '32c', '_NET_WM_ICON'], { encoding: 'utf8' });
  const values = text.includes('=') ? text.split('=')[1].split(',').map((v) => Number(v.trim())) : [];
  const icons = [];
  for (let at = 0; at + 2 <= values.length;) {
    const [width, height] = [values[at], values[at + 1]];
    const start = at + 2;
    icons.push({ width, height, pixel: (x, y) => values[start + y * width + x] >>> 0 });
    at += 2 + width * height;
  }
  return icons;
}

test('the windows carry the program’s mark as their icon', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await waitFor('a visible main window', () => visibleWindows().length === 1);
    assert.deepEqual(await invoke(page, 'shell:window_create', { label: 'mini', url: 'index.html?mini=1', width: 220, height: 200, decorations: false }),
      { ok: true, value: null });
    await waitFor('two windows', () => visibleWindows().length === 2);
    for (const id of visibleWindows()) {
      const icons = windowIcons(id);
      assert.deepEqual(icons.map((i) => `${i.width}x${i.height}`).sort(), ['128x128', '32x32'], `window ${id}`);
      const big = icons.find((i) => i.width === 128);
      // Transparent corner, the dark tile, a light circle and the lime one of the mark.
      const near = (argb, want) => ['a', 'r', 'g', 'b'].every((_, k) => Math.abs(((argb >>> (24 - 8 * k)) & 255) - ((want >>> (24 - 8 * k)) & 255)) <= 12);
      for (const [x, y, want] of [[1, 1, 0x00000000], [20, 64, 0xff1a1a1a], [38, 64, 0xffededed], [78, 64, 0xffd7f25a]]) {
        const got = big.pixel(x, y);
        assert.ok(near(got, want), `pixel ${x},${y} is ${got.toString(16)}, not ${want.toString(16)}`);
      }
    }
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

// Ctrl with the wheel, plus, minus or zero zooms a page in a browser. The program's windows
// turn those zoom keys off; a window created with them on shows that the same input does zoom.
test('zoom keys and Ctrl+wheel leave the page as it is; a window with zoom keys on zooms', async () => {
  const program = await startProgram();
  try {
    const main = await program.page('main');
    await waitFor('a visible main window', () => visibleWindows().length === 1);
    const mainId = visibleWindows()[0];
    assert.deepEqual(await invoke(main, 'shell:window_create', { label: 'zoomable', url: 'index.html?mini=1', width: 600, height: 400, x: 600, y: 300, zoomHotkeysEnabled: true }),
      { ok: true, value: null });
    const zoomable = await program.page('zoomable');
    await waitFor('two windows', () => visibleWindows().length === 2);
    const zoomableId = visibleWindows().find((id) => id !== mainId);
    const zoom = (page) => page.evaluate(() => window.devicePixelRatio);
    const inputs = [
      ['Ctrl+wheel up', ['keydown', 'ctrl', 'click', '4', 'click', '4', 'keyup', 'ctrl']],
      ['Ctrl+wheel down', ['keydown', 'ctrl', 'click', '5', 'keyup', 'ctrl']],
      ['Ctrl+plus', ['key', 'ctrl+plus', 'ctrl+equal', 'ctrl+KP_Add']],
      ['Ctrl+minus', ['key', 'ctrl+minus', 'ctrl+KP_Subtract']],
    ];
    for (const [name, keys] of inputs) {
      execFileSync('xdotool', ['windowactivate', '--sync', mainId, 'mousemove', '--window', mainId, '500', '400']);
      await sleep(200);
      execFileSync('xdotool', keys);
      await sleep(700);
      assert.equal(await zoom(main), 1, `${name} zoomed the main window`);
    }
    execFileSync('xdotool', ['windowactivate', '--sync', zoomableId, 'mousemove', '--window', zoomableId, '300', '200']);
    await sleep(200);
    execFileSync('xdotool', inputs[0][1]);
    await waitFor('the zoomable window zoomed', async () => (await zoom(zoomable)) > 1, 5000);
    assert.equal(await zoom(main), 1);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
