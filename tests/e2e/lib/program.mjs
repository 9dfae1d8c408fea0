// Starts the real program on the test desktop (tests/rig/with-rig) with remote debugging and
// connects playwright-core to it. Each program gets its own home folder (local storage, the
// start-at-login entry) and runtime folder (the single-instance socket) unless a test passes
// the same ones again to restart it.
import { spawn, execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join, dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { after } from 'node:test';
import { chromium } from 'playwright-core';
import { startCdpProxy } from './cdp_proxy.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
export const programPath = process.env.MORVO_EXE ?? join(root, 'build/src/app/morvo');

// Every folder made here goes when the test process ends.
const madeDirs = [];
process.on('exit', () => {
  for (const dir of madeDirs) rmSync(dir, { recursive: true, force: true });
});

// A test that fails before it stops its program leaves the program and its debugging connection
// open, and the file's process would wait on them until the runner's backstop ends it; once the
// file's tests are done, such programs are stopped here. Benches, which share this library, run
// outside the test runner and stop their own.
const running = new Set();
if (process.env.NODE_TEST_CONTEXT || process.argv[1]?.endsWith('.test.mjs')) {
  after(async () => {
    for (const program of running) await program.stop();
  });
}

export function freshDirs() {
  const dirs = {
    home: mkdtempSync(join(tmpdir(), 'morvo-e2e-home-')),
    runtime: mkdtempSync(join(tmpdir(), 'morvo-e2e-run-')),
  };
  madeDirs.push(dirs.home, dirs.runtime);
  // The desktop's browser for http(s) is a recorder: addresses are written down, not opened.
  const applications = join(dirs.home, '.local/share/applications');
  mkdirSync(applications, { recursive: true });
  mkdirSync(join(dirs.home, '.config'), { recursive: true });
  writeFileSync(join(applications, 'morvo-e2e-browser.desktop'),
    `[Desktop Entry]\nType=Application\nName=Recorder\nExec=${join(root, 'tests/e2e/lib/record-url')} %u\n` +
    'MimeType=x-scheme-handler/http;x-scheme-handler/https;\n');
  writeFileSync(join(dirs.home, '.config/mimeapps.list'),
    '[Default Applications]\nx-scheme-handler/http=morvo-e2e-browser.desktop\n' +
    'x-scheme-handler/https=morvo-e2e-browser.desktop\ntext/html=morvo-e2e-browser.desktop\n');
  return dirs;
}

async function freePort() {
  return new Promise((resolvePort, reject) => {
    const server = createServer();
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolvePort(port));
    });
    server.on('error', reject);
  });
}

export function sleep(ms) {
  return new Promise((r) => setTimeout(r, ms));
}

export async function waitFor(what, check, timeoutMs = 15000, stepMs = 100) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(stepMs);
  }
}

export function programEnv(dirs, extra = {}) {
  const env = {
    ...process.env,
    HOME: dirs.home,
    XDG_CONFIG_HOME: join(dirs.home, '.config'),
    XDG_DATA_HOME: join(dirs.home, '.local/share'),
    XDG_CACHE_HOME: join(dirs.home, '.cache'),
    XDG_RUNTIME_DIR: dirs.runtime,
    BROWSER: join(root, 'tests/e2e/lib/record-url'),
    MORVO_E2E_OPENED: join(dirs.home, 'opened-urls'),
    // A service address from the developer's shell would replace the one each test signs in to.
    MORVO_SERVER_URL: '',
    ...extra,
  };
  if (process.getuid && process.getuid() === 0) env.QTWEBENGINE_DISABLE_SANDBOX = '1';
  return env;
}

// Runs a copy without debugging and resolves with its exit status (for the second copy).
export function runCopy(dirs, args = [], timeoutMs = 20000) {
  return new Promise((resolveRun, reject) => {
    const child = spawn(programPath, args, { env: programEnv(dirs), stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (d) => { output += d; });
    child.stderr.on('data', (d) => { output += d; });
    const timer = setTimeout(() => { child.kill('SIGKILL'); reject(new Error('copy did not end')); }, timeoutMs);
    child.on('exit', (code, signal) => { clearTimeout(timer); resolveRun({ code, signal, output }); });
  });
}

// `command` starts the program through a launcher instead (its file and arguments); the
// debugging address reaches the program through the environment it passes on. `detached` gives
// the child a process group of its own, as a terminal gives the command it runs.
export async function startProgram({ dirs = freshDirs(), args = [], env = {}, command, detached = false } = {}) {
  const port = await freePort();
  const [file, ...fileArgs] = command ?? [programPath, ...args];
  const child = spawn(file, fileArgs, {
    env: programEnv(dirs, { QTWEBENGINE_REMOTE_DEBUGGING: `127.0.0.1:${port}`, ...env }),
    stdio: ['ignore', 'pipe', 'pipe'],
    detached,
  });
  let output = '';
  child.stdout.on('data', (d) => { output += d; });
  child.stderr.on('data', (d) => { output += d; });
  const exited = new Promise((r) => child.on('exit', (code, signal) => r({ code, signal })));

  // A program that never gets this far is ended here: left running, it would keep playing into
  // and listening on the rig under the next case.
  let proxy;
  let browser;
  try {
    // A web engine starting on a loaded machine has taken more than 30 s.
    const version = await waitFor('the debugging endpoint', async () => {
      if (child.exitCode !== null) throw new Error(`program ended early:\n${output}`);
      try {
        const res = await fetch(`http://127.0.0.1:${port}/json/version`);
        return res.ok ? await res.json() : null;
      } catch {
        return null;
      }
    }, 60000);
    proxy = await startCdpProxy(version.webSocketDebuggerUrl);
    browser = await chromium.connectOverCDP(proxy.wsEndpoint);
  } catch (error) {
    await proxy?.close();
    if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
    await exited;
    throw error;
  }

  const program = {
    child, dirs, browser, exited,
    get output() { return output; },
    // The page of window `label`, once its bridge is installed.
    async page(label = 'main') {
      return waitFor(`the page of window ${label}`, async () => {
        for (const context of browser.contexts()) {
          for (const page of context.pages()) {
            const found = await page.evaluate(() => window.__MORVO__?.windowLabel).catch(() => null);
            if (found === label) return page;
          }
        }
        return null;
      }, 30000, 200);
    },
    // Ends the program the way a session end does and resolves with its exit status.
    async stop(signal = 'SIGTERM') {
      running.delete(program);
      await browser.close().catch(() => {});
      await proxy.close();
      if (child.exitCode === null && child.signalCode === null) child.kill(signal);
      return exited;
    },
    async detach() {
      running.delete(program);
      await browser.close().catch(() => {});
      await proxy.close();
    },
  };
  running.add(program);
  return program;
}

// X11 windows of the program titled `title` that are mapped (shown).
// Starts the page again with the given persisted stores ({ 'morvo-prefs': { closeToTray: false } }),
// as if the user had set them in an earlier run; returns once the sign-in form is back.
export async function reloadWithStores(page, stores) {
  await page.evaluate((entries) => {
    for (const [key, state] of Object.entries(entries)) localStorage.setItem(key, JSON.stringify({ state, version: 0 }));
  }, stores);
  await page.reload();
  await page.locator('input[name=identifier]').waitFor({ timeout: 30000 });
}

export function visibleWindows(title = 'Morvo') {
  try {
    return execFileSync('xdotool', ['search', '--onlyvisible', '--name', `^${title}$`], { encoding: 'utf8' })
      .trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

// Hides a freshly started main window. The window manager maps a new window on its own time;
// a hide sent before that map lands is undone by it, so wait for the window to show first.
export async function hideStartedWindow(page) {
  await waitFor('the window shown', () => visibleWindows().length === 1);
  await invoke(page, 'shell:window_hide');
  await waitFor('the window hidden', () => visibleWindows().length === 0);
}

export function activeWindowName() {
  try {
    return execFileSync('xdotool', ['getactivewindow', 'getwindowname'], { encoding: 'utf8' }).trim();
  } catch {
    return '';
  }
}

// The addresses the program asked the desktop to open so far.
export function openedUrls(dirs) {
  try {
    return readFileSync(join(dirs.home, 'opened-urls'), 'utf8').trim().split('\n').filter(Boolean);
  } catch {
    return [];
  }
}

export function invoke(page, name, args) {
  return page.evaluate(async ([n, a]) => {
    try {
      return { ok: true, value: await window.__MORVO__.invoke(n, a) };
    } catch (e) {
      return { ok: false, error: e };
    }
  }, [name, args]);
}

// Joins a call with voice_connect and an events channel whose events collect in
// window.__callEvents; resolves with { ok, value } or { ok: false, error }.
export function connectCall(page, url, token) {
  return page.evaluate(async ({ url, token }) => {
    window.__callEvents = [];
    const events = window.__MORVO__.channel((event) => window.__callEvents.push(event));
    try {
      return { ok: true, value: await window.__MORVO__.invoke('voice_connect', { url, token, onEvent: events.ref }) };
    } catch (error) {
      return { ok: false, error };
    }
  }, { url, token });
}

// Keeps every peer connection the page makes from now on in window.e2ePeerConnections, in the
// order made (the page's room client keeps its own out of reach), for their settings and
// statistics. A reload of the page forgets it.
export function keepPeerConnections(page) {
  return page.evaluate(() => {
    const Original = window.RTCPeerConnection;
    window.e2ePeerConnections = [];
    window.RTCPeerConnection = class extends Original {
      constructor(...args) {
        super(...args);
        window.e2ePeerConnections.push(this);
      }
    };
  });
}
