// What a new user meets on a first start: a right click on the page opens no web engine menu
// (whose Back and Reload would take the front end away), an editable field keeps Cut, Copy and
// Paste, the page's own contextmenu handlers still run, and the program's standard error holds
// none of the web engine's start-up dump or Chromium's log lines unless asked for.
import { test, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, waitFor, sleep } from '../lib/program.mjs';

const engineLines = /qt\.webengine|^\[\d+:\d+:\d+\/\d+\.\d+:(INFO|WARNING|ERROR|VERBOSE)/m;

let shared;
async function program() {
  shared ??= await startProgram();
  return shared;
}
after(async () => {
  if (shared) await shared.stop();
});

// Visible windows of the program's own process (its menus are windows of their own).
function windowsOf(pid) {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid)], { encoding: 'utf8' })
      .trim().split('\n').filter(Boolean).sort();
  } catch {
    return [];
  }
}

function mainWindow(pid) {
  return waitFor('the main window', () => {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--pid', String(pid), '--name', '^Morvo$'],
        { encoding: 'utf8' }).trim().split('\n').filter(Boolean);
      return ids[0];
    } catch {
      return null;
    }
  }, 30000);
}

function rightClick(window, x, y) {
  execFileSync('xdotool', ['mousemove', '--window', window, String(x), String(y), 'click', '3']);
}

test('a right click opens no engine menu; an editable field gets Cut and Paste that work', async () => {
  const started = await program();
  const { child } = started;
  const page = await started.page('main');
  const window = await mainWindow(child.pid);
  await page.evaluate(() => {
    const field = document.createElement('input');
    field.id = 'e2e-field';
    field.style = 'position:fixed;left:20px;top:20px;width:300px;height:40px;z-index:99999;font-size:20px';
    document.body.appendChild(field);
    const plain = document.createElement('div');
    plain.id = 'e2e-plain';
    plain.textContent = 'plain text';
    plain.style = 'position:fixed;left:20px;top:120px;width:300px;height:60px;z-index:99999;background:#fff';
    document.body.appendChild(plain);
    window.__e2eContextMenus = 0;
    plain.addEventListener('contextmenu', () => { window.__e2eContextMenus += 1; });
  });
  const url = page.url();
  const before = windowsOf(child.pid);
  assert.ok(before.includes(window));

  // Plain text: the page hears the click, and no menu opens (the count of the program's
  // windows stays the same for well over the time a menu takes to show).
  rightClick(window, 100, 150);
  await waitFor('the page to hear the right click', () => page.evaluate(() => window.__e2eContextMenus === 1));
  await sleep(1500);
  assert.deepEqual(windowsOf(child.pid), before);
  assert.equal(page.url(), url);

  // The editable field: select its text, cut it through the menu, then paste it back.
  await page.fill('#e2e-field', 'kept by the clipboard');
  await page.focus('#e2e-field');
  await page.evaluate(() => document.getElementById('e2e-field').select());
  const menuOpens = async () => {
    rightClick(window, 100, 40);
    await waitFor('the editing menu', () => windowsOf(child.pid).length > before.length, 15000);
  };
  const menuCloses = () => waitFor('the menu to close', () => windowsOf(child.pid).length === before.length, 15000);
  await menuOpens();
  execFileSync('xdotool', ['key', 'Down', 'Return']); // the first entry: Cut
  await menuCloses();
  await waitFor('the cut', () => page.evaluate(() => document.getElementById('e2e-field').value === ''));
  await menuOpens();
  execFileSync('xdotool', ['key', 'Up', 'Return']); // the last entry: Paste
  await menuCloses();
  await waitFor('the paste', () =>
    page.evaluate(() => document.getElementById('e2e-field').value === 'kept by the clipboard'));
  assert.equal(page.url(), url);
});

test('standard error holds no web engine dump or Chromium log lines', async () => {
  const started = await program();
  await started.page('main');
  await sleep(1000);
  assert.doesNotMatch(started.output, engineLines, started.output);
});

// The page's first update check runs 8 s after it loads; a build without an update key (as every
// test build) is offered nothing without asking a server, so nothing is logged for it.
test('a keyless build’s first update check leaves no line on standard error', async () => {
  const started = await program();
  const page = await started.page('main');
  const loadedForMs = await page.evaluate(() => performance.now());
  await sleep(Math.max(0, 11000 - loadedForMs));
  assert.doesNotMatch(started.output, /update check failed/, started.output);
});

test('MORVO_WEBENGINE_LOG=1 brings the web engine dump back for debugging', async () => {
  const verbose = await startProgram({ env: { MORVO_WEBENGINE_LOG: '1' } });
  try {
    await verbose.page('main');
    await waitFor('the web engine dump', () => /qt\.webenginecontext/.test(verbose.output), 15000);
  } finally {
    await verbose.stop();
  }
});
