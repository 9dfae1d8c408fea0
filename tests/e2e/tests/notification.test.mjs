// Desktop notifications reach the session's notification server (dunst) as plain text: markup
// in other users' names and messages is shown as written, never rendered.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { startProgram, invoke, waitFor, visibleWindows } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { signIn } from '../lib/sign_in.mjs';

function history() {
  execFileSync('dunstctl', ['close-all']);
  const parsed = JSON.parse(execFileSync('dunstctl', ['history'], { encoding: 'utf8' }));
  return parsed.data[0].map((n) => ({ app: n.appname.data, summary: n.summary.data, body: n.body.data, message: n.message.data }));
}

test('a notification with markup in its text is shown as plain text', async () => {
  const program = await startProgram();
  try {
    const page = await program.page('main');
    assert.deepEqual(await invoke(page, 'shell:notification_permission'), { ok: true, value: 'granted' });
    assert.deepEqual(await invoke(page, 'shell:notification_notify',
      { title: 'Ann <b>', body: 'see <a href="https://x.example">this</a> & <i>that</i>' }), { ok: true, value: null });
    const shown = await waitFor('the notification', () => history().find((n) => n.app === 'Morvo'));
    assert.equal(shown.summary, 'Ann <b>');
    assert.equal(shown.body, 'see &lt;a href=&quot;https://x.example&quot;&gt;this&lt;/a&gt; &amp; &lt;i&gt;that&lt;/i&gt;');
    assert.doesNotMatch(shown.message, /<a |<i>/);
    const denied = await invoke(page, 'shell:notification_notify', { body: 'no title' });
    assert.deepEqual(denied, { ok: false, error: 'a notification needs a title' });
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
  }
});

async function call(url, token, method, path, body) {
  const response = await fetch(`${url}${path}`, {
    method,
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: `Bearer ${token}` } : {}) },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

test('a message from another user raises a notification only while the window is not focused', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada' },
      { username: 'bob', password: 'difference engine', display_name: 'Bob <b>Builder</b>' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'] }],
  });
  const { url, servers } = await service.ready;
  const bob = await call(url, null, 'POST', '/api/auth/login', { identifier: 'bob', password: 'difference engine' });
  const channels = await call(url, bob.token, 'GET', `/api/servers/${servers.Kahve}/channels`);
  const genel = channels.find((c) => c.name === 'genel').id;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await page.evaluate(() => {
      localStorage.setItem('morvo-prefs', JSON.stringify({ state: { desktopMessages: true }, version: 0 }));
    });
    await signIn(page, url, 'ada', 'analytical engine');
    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
    await rail.getByRole('button', { name: 'Kahve' }).click();
    await page.getByRole('textbox', { name: 'Message #genel' }).waitFor();
    await waitFor('the focused window', () => page.evaluate(() => document.hasFocus()));
    const fromBob = () => history().filter((n) => n.app === 'Morvo' && n.summary.startsWith('Bob'));

    const send = (content) => call(url, bob.token, 'POST', `/api/channels/${genel}/messages`, { content, attachments: [] });
    const texts = () => page.locator('.message-text').allTextContents();
    await send('while you look');
    await waitFor('the first message on screen', async () => (await texts()).length === 1);
    await new Promise((r) => setTimeout(r, 1000));
    assert.deepEqual(fromBob(), []);

    // Hidden, the window has no focus: the next message is announced, its markup as typed.
    assert.deepEqual(await invoke(page, 'shell:window_hide'), { ok: true, value: null });
    await waitFor('the window hidden', () => visibleWindows().length === 0);
    await send('<i>look</i> & see');
    const shown = await waitFor('the notification', () => fromBob()[0]);
    assert.equal(fromBob().length, 1);
    assert.equal(shown.summary, 'Bob <b>Builder</b> · #genel');
    assert.equal(shown.body, '&lt;i&gt;look&lt;/i&gt; &amp; see');
    // The server's own formatting around it aside, nothing of the texts became markup.
    assert.doesNotMatch(shown.message, /<b>Builder|<i>look/);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
    await service.stop();
  }
});

test('someone entering a voice channel while the window is hidden is announced once, as plain text', async () => {
  const service = startService({
    users: [
      { username: 'ada', password: 'analytical engine', display_name: 'Ada' },
      { username: 'bob', password: 'difference engine', display_name: 'Bob <b>' },
    ],
    servers: [{ name: 'Kahve', owner: 'ada', members: ['bob'], channels: [{ type: 'text', name: 'genel' }, { type: 'voice', name: 'Sohbet' }] }],
  });
  const { url, users, channels } = await service.ready;
  const program = await startProgram();
  try {
    const page = await program.page('main');
    await page.evaluate(() => {
      localStorage.setItem('morvo-prefs', JSON.stringify({ state: { desktopJoins: true }, version: 0 }));
    });
    await signIn(page, url, 'ada', 'analytical engine');
    const rail = page.getByRole('navigation', { name: 'Servers' });
    await rail.getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
    await page.getByRole('complementary', { name: 'Kahve', exact: true }).locator('.voice-channel .channel', { hasText: 'Sohbet' }).waitFor();
    const joins = () => history().filter((n) => n.app === 'Morvo' && n.summary === 'Bob <b> joined Sohbet');

    assert.deepEqual(await invoke(page, 'shell:window_hide'), { ok: true, value: null });
    await waitFor('the window hidden', () => visibleWindows().length === 0);
    service.voicePresence(channels.Kahve.Sohbet, [users.bob]);
    const shown = await waitFor('the join notification', () => joins()[0]);
    assert.equal(shown.body, '1 person in the channel.');
    // The same people again announce nobody new.
    service.voicePresence(channels.Kahve.Sohbet, [users.bob]);
    await new Promise((r) => setTimeout(r, 1500));
    assert.equal(joins().length, 1);
  } finally {
    assert.equal((await program.stop()).code, 0, program.output);
    await service.stop();
  }
});

// The process that owns the notification service on this desktop's session bus.
function notificationServerPid() {
  const reply = execFileSync('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.GetConnectionUnixProcessID', 'string:org.freedesktop.Notifications'], { encoding: 'utf8' });
  return Number(/uint32 (\d+)/.exec(reply)[1]);
}

// A notification server that answers late (the desktop's own, paused) holds up only the
// notification: the window goes on answering and acting meanwhile.
test('a notification server that answers late does not hold up the windows', async () => {
  const program = await startProgram();
  const server = notificationServerPid();
  try {
    const page = await program.page('main');
    await waitFor('the main window', () => visibleWindows().length === 1);
    process.kill(server, 'SIGSTOP');
    await page.evaluate(() => {
      window.__notified = [];
      window.__MORVO__.invoke('shell:notification_notify', { title: 'Late', body: 'answer' })
        .then(() => window.__notified.push('shown'), (error) => window.__notified.push(`failed: ${error}`));
    });
    assert.deepEqual(await invoke(page, 'shell:window_is_visible'), { ok: true, value: true });
    assert.deepEqual(await invoke(page, 'shell:window_hide'), { ok: true, value: null });
    await waitFor('the window hidden', () => visibleWindows().length === 0);
    // All of that while the server had not answered yet.
    assert.deepEqual(await page.evaluate(() => window.__notified), []);

    process.kill(server, 'SIGCONT');
    await waitFor('the answer', async () => (await page.evaluate(() => window.__notified)).length === 1);
    assert.deepEqual(await page.evaluate(() => window.__notified), ['shown']);
    await waitFor('the notification', () => history().find((n) => n.app === 'Morvo' && n.summary === 'Late'));
  } finally {
    process.kill(server, 'SIGCONT');
    assert.equal((await program.stop()).code, 0, program.output);
  }
});
