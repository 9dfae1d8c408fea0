// The main window at start, with and without the start-at-login argument, clean exit, local
// storage across restarts, and navigation away from the program's own pages.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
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
