// The world of the call tests: Ada and Bob, Ada's server "Kahve" with Bob a member, #genel and
// the "Sohbet" voice channel (and whatever channels a test adds), on the chat service's double,
// which hands out tokens for the media server stand-in it is given.
import assert from 'node:assert/strict';
import { after } from 'node:test';
import { startServer, disposeSdk, NodeClient } from './official_client.mjs';
import { startProgram } from './program.mjs';
import { startService } from './service.mjs';
import { signIn } from './sign_in.mjs';

export const kPassword = 'analytical engine';

// What the tests of one call file share, torn down once they are done: `cleanups`, undone last
// first (one failing does not stop the rest), then the media server stand-in (started by the
// first `startMedia`; later calls yield the same), then the Node SDK.
export function callFile() {
  const cleanups = [];
  let media;
  after(async () => {
    for (const cleanup of cleanups.reverse()) await cleanup().catch(() => {});
    await media?.stop();
    await disposeSdk();
  });
  return {
    cleanups,
    startMedia: async () => (media ??= await startServer()),
    // The real program, stopped with the cleanups: { program, page } with its main page.
    async startMainPage() {
      const program = await startProgram();
      cleanups.push(() => program.stop());
      return { program, page: await program.page('main') };
    },
    // LiveKit's Node SDK in `room` on the media server as `identity`, closed with the cleanups.
    async joinAs(identity, room) {
      const client = new NodeClient(identity);
      cleanups.push(() => client.close());
      await client.connect(media.url, await media.token({ identity, room }));
      return client;
    },
  };
}

// One call for a whole file: the getter joins it on first use with `join(file)` (what `callFile`
// gives, and `media`, the media server stand-in, started) and yields that same call, or its
// failure, to every test.
export function sharedCall(join) {
  const file = callFile();
  let call;
  return () => (call ??= file.startMedia().then((media) => join({ ...file, media })));
}

// Resolves with the service's {url, users, servers, channels}, `ids` (Kahve's channels by name)
// and `service` (for voice presence and stop) once it listens.
export async function startWorld(media, extraChannels = []) {
  const service = startService({
    media: { url: media.url, apiKey: media.config.apiKey, apiSecret: media.config.apiSecret },
    users: [
      { username: 'ada', password: kPassword, display_name: 'Ada' },
      { username: 'bob', password: kPassword, display_name: 'Bob' },
    ],
    servers: [
      {
        name: 'Kahve',
        owner: 'ada',
        members: ['bob'],
        channels: [{ type: 'text', name: 'genel' }, { type: 'voice', name: 'Sohbet' }, ...extraChannels],
      },
    ],
  });
  try {
    const ready = await service.ready;
    return { ...ready, service, ids: ready.channels.Kahve };
  } catch (error) {
    await service.stop();
    throw error;
  }
}

// The service's REST API as `identifier`: (method, path, body) resolves with the JSON answer and
// fails on any status but 200.
export async function restAs(url, identifier) {
  const login = await fetch(`${url}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ identifier, password: kPassword }),
  }).then((r) => r.json());
  return async (method, path, body) => {
    const response = await fetch(`${url}${path}`, {
      method,
      headers: { Authorization: `Bearer ${login.token}`, 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (response.status !== 200) assert.fail(`${method} ${path}: ${response.status} ${await response.text()}`);
    return response.json();
  };
}

// Signs the page in as `identifier` with the voice settings `voice` stored beforehand and opens
// Kahve; resolves with its sidebar.
export async function openKahve(page, url, identifier, voice = null) {
  if (voice !== null) {
    await page.evaluate((state) => {
      localStorage.setItem('morvo-voice', JSON.stringify({ state, version: 3 }));
    }, voice);
  }
  await signIn(page, url, identifier, kPassword);
  await page.getByRole('navigation', { name: 'Servers' }).getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
  const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
  await sidebar.waitFor();
  return sidebar;
}

export const voiceRow = (sidebar, name) => sidebar.locator('.voice-channel .channel', { hasText: name });

// Uploads a clip to a server's soundboard as Ada (the owner).
export async function uploadSound(url, serverId, name, bytes) {
  const login = await fetch(`${url}/api/auth/login`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ identifier: 'ada', password: kPassword }),
  }).then((r) => r.json());
  const response = await fetch(`${url}/api/servers/${serverId}/sounds?name=${encodeURIComponent(name)}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${login.token}`, 'Content-Type': 'audio/wav' },
    body: bytes,
  });
  assert.equal(response.status, 200, await response.text());
}
