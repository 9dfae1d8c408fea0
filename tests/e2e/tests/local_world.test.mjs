// scripts/start, the way scripts/run ends: without a service address it starts the local world
// (chat service and media server on loopback) around the real program, and the account it prints
// signs in to a seeded server whose voice channel holds the talking demo participant, heard on the
// speakers once the channel is joined; each mail of the service (a sign-up code) is printed; when
// the program ends or Ctrl+C comes, nothing it started is left. With an address it starts only
// the program, pointed at that address.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, realpathSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { programPath, startProgram, waitFor } from '../lib/program.mjs';
import { startService } from '../lib/service.mjs';
import { recordSpeakers, rms } from '../lib/sound.mjs';

const start = resolve(dirname(fileURLToPath(import.meta.url)), '../../../scripts/start');

// Every process below `pid`, with its command name.
function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const parent = Number(stat.slice(close + 2).split(' ')[1]);
      const name = stat.slice(stat.indexOf('(') + 1, close);
      if (!children.has(parent)) children.set(parent, []);
      children.get(parent).push({ pid: Number(entry), name });
    } catch {
      // ended meanwhile
    }
  }
  const found = [];
  const queue = [pid];
  while (queue.length > 0) {
    for (const child of children.get(queue.shift()) ?? []) {
      found.push(child);
      queue.push(child.pid);
    }
  }
  return found;
}

function running(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
    return stat.slice(stat.lastIndexOf(')') + 2, stat.lastIndexOf(')') + 3) !== 'Z';
  } catch {
    return false;
  }
}

async function refused(url) {
  try {
    await fetch(url.replace(/^ws/, 'http'), { signal: AbortSignal.timeout(3000) });
    return false;
  } catch (error) {
    return error.cause?.code === 'ECONNREFUSED';
  }
}

function post(url, body) {
  return fetch(url, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
}

async function englishSignIn(page, identifier, password) {
  await page.evaluate(() =>
    localStorage.setItem('morvo-language', JSON.stringify({ state: { language: 'en' }, version: 0 })),
  );
  await page.reload();
  await page.locator('input[name=identifier]').waitFor({ timeout: 30000 });
  await page.locator('input[name=identifier]').fill(identifier);
  await page.locator('input[name=password]').fill(password);
  await page.locator('form button[type=submit]').click();
}

const endings = [
  // A terminal's Ctrl+C reaches every process of the foreground group.
  { name: 'Ctrl+C', end: (launcher) => process.kill(-launcher.pid, 'SIGINT'), code: 130 },
  // The program ends by itself (as a quit does) and the world goes with it.
  { name: 'the program ending', end: (launcher, program) => process.kill(program.pid, 'SIGTERM'), code: 0 },
];

for (const ending of endings) {
  test(`the local world serves the printed account and is gone after ${ending.name}`, async () => {
    const program = await startProgram({
      command: [start],
      env: { MORVO_EXE: programPath, MORVO_SERVER_URL: '' },
      detached: true,
    });
    const launcher = program.child;
    let stopped = false;
    const recorders = [];
    try {
      const printed = await waitFor('the printed world', () => {
        const text = program.output;
        const account = /sign in as\s+(\S+)\s+password\s+(\S+)/.exec(text);
        const service = /chat service\s+(http:\/\/127\.0\.0\.1:\d+)/.exec(text);
        const media = /media server\s+(ws:\/\/127\.0\.0\.1:\d+)/.exec(text);
        const folder = /temporary folder\s+(\S+)/.exec(text);
        return account && service && media && folder
          ? { user: account[1], password: account[2], service: service[1], media: media[1], folder: folder[1] }
          : null;
      }, 60000);
      assert.ok(existsSync(printed.folder));

      const page = await program.page('main');
      await englishSignIn(page, printed.user, printed.password);
      const rail = page.getByRole('navigation', { name: 'Servers' });
      await rail.getByRole('button', { name: 'Demo' }).waitFor({ timeout: 30000 });
      await rail.getByRole('button', { name: 'Demo' }).click();
      const sidebar = page.getByRole('complementary', { name: 'Demo', exact: true });
      await sidebar.waitFor();
      const lounge = sidebar.locator('.voice-channel', { hasText: 'Lounge' });
      await lounge.locator('.person-name', { hasText: 'Demo Speaker' }).waitFor({ timeout: 30000 });
      await sidebar.getByRole('region', { name: 'Text channels' }).getByText('general').click();
      const texts = () => page.locator('.message-text').allTextContents();
      await waitFor('the history of #general', async () => (await texts()).length === 3);
      assert.deepEqual(await texts(), [
        'Welcome to the demo server!',
        'Thanks! Is anyone around to talk?',
        'The demo speaker is always in Lounge: join the channel to hear it.',
      ]);

      // The friendship and the direct message, as the printed account sees them.
      const signedIn = await post(`${printed.service}/api/auth/login`, {
        identifier: printed.user,
        password: printed.password,
      });
      const login = await signedIn.json();
      const get = async (path) =>
        (await fetch(`${printed.service}${path}`, { headers: { Authorization: `Bearer ${login.token}` } })).json();
      const { friends } = await get('/api/friends');
      assert.deepEqual(friends.map((f) => f.display_name), ['Bora']);
      const dm = await get(`/api/dms/${friends[0].id}/messages`);
      const lines = dm.map((m) => `${m.author_name}: ${m.content}`);
      assert.deepEqual(lines, ['Bora: Hi Ada, this is a direct message from Bora.']);

      // A sign-up asks for the code mailed to the address: the world prints the mail, and its
      // code completes the sign-up.
      const signup = await (await post(`${printed.service}/api/auth/signup`, {
        email: 'eve@example.org', username: 'eve', password: 'correct horse',
      })).json();
      assert.equal(signup.verificationRequired, true);
      const code = await waitFor('the printed mail', () =>
        /Mail to eve@example\.org: sign-up code (\S+)/.exec(program.output)?.[1], 15000);
      const verified = await post(`${printed.service}/api/auth/signup/verify`, { challenge: signup.challenge, code });
      assert.equal(verified.status, 200, await verified.clone().text());

      // Joining the voice channel from its row: the demo participant is heard on the speakers.
      const before = recordSpeakers();
      recorders.push(before);
      await new Promise((r) => setTimeout(r, 1500));
      const quiet = rms(await before.stop());
      const speakers = recordSpeakers();
      recorders.push(speakers);
      await lounge.locator('.channel', { hasText: 'Lounge' }).click();
      await page.locator('.voice-bar').waitFor({ timeout: 30000 });
      const heard = await waitFor('the demo participant on the speakers', async () => {
        await new Promise((r) => setTimeout(r, 1000));
        const last = speakers.peek().slice(-48000);
        return rms(last) > 0.01 ? rms(last) : null;
      }, 30000, 0);
      await speakers.stop();
      await lounge.locator('.person-name', { hasText: 'Ada' }).waitFor();
      assert.ok(quiet < 0.001, `the speakers played ${quiet} before the call`);
      assert.ok(heard > 0.01);

      const started = descendants(launcher.pid);
      const morvo = started.find((p) => p.name === 'morvo');
      assert.ok(morvo, JSON.stringify(started));
      assert.ok(started.some((p) => p.name === 'node'), 'the chat service runs as a child');

      await program.detach();
      ending.end(launcher, morvo);
      stopped = true;
      const status = await program.exited;
      assert.equal(status.code, ending.code, program.output);
      await waitFor('every started process to end', () => [launcher, ...started].every((p) => !running(p.pid)));
      assert.ok(await refused(printed.service), 'the chat service still answers');
      assert.ok(await refused(printed.media), 'the media server still answers');
      assert.ok(!existsSync(printed.folder), 'the temporary folder is still there');
    } finally {
      for (const recorder of recorders) await recorder.stop();
      if (!stopped) await program.stop();
    }
  });
}

for (const how of [
  { name: '--server URL', command: (url) => [start, '--server', url], env: () => ({}) },
  { name: 'MORVO_SERVER_URL', command: () => [start], env: (url) => ({ MORVO_SERVER_URL: url }) },
]) {
  test(`with ${how.name} only the program starts, against that service`, async () => {
    const service = startService({
      users: [{ username: 'ada', password: 'analytical engine' }],
      servers: [{ name: 'Kahve', owner: 'ada' }],
    });
    const { url } = await service.ready;
    const program = await startProgram({
      command: how.command(url),
      env: { MORVO_EXE: programPath, ...how.env(url) },
    });
    try {
      const page = await program.page('main');
      // The script replaced itself with the program; what runs below it is the program's own.
      assert.equal(realpathSync(`/proc/${program.child.pid}/exe`), realpathSync(programPath));
      const below = descendants(program.child.pid);
      assert.deepEqual(below.filter((p) => p.name === 'node'), []);
      assert.ok(!program.output.includes('Local world'), program.output);

      await englishSignIn(page, 'ada', 'analytical engine');
      const rail = page.getByRole('navigation', { name: 'Servers' });
      await rail.getByRole('button', { name: 'Kahve' }).waitFor({ timeout: 30000 });
    } finally {
      const status = await program.stop();
      await service.stop();
      assert.equal(status.code, 0, program.output);
    }
  });
}
