// The microphone switched on while the media server has not yet taken its track, and the server
// then asks for a full rejoin: the publish that the old session never answered goes out again
// on the new one, so the command succeeds and the track is published.
import { test, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor, sleep, invoke, connectCall } from '../lib/program.mjs';
import { startServer, disposeSdk } from '../lib/official_client.mjs';

const kRoom = 'e2e-publish-rejoin';
const kSelf = 'morvo-user';

let server;
let program;

after(async () => {
  await program?.stop();
  await server?.stop();
  await disposeSdk();
});

test('a microphone publish cut off by a full rejoin is published on the new session', async () => {
  server = await startServer();
  program = await startProgram();
  const page = await program.page('main');

  const joined = await connectCall(page, server.url, await server.token({ identity: kSelf, room: kRoom }));
  assert.deepEqual(joined, { ok: true, value: null });

  const tracks = () => server.snapshot().find((r) => r.name === kRoom)
    ?.participants.find((p) => p.identity === kSelf)?.tracks.length ?? 0;
  server.ignoreAddTrack(kSelf, true);
  const enabled = invoke(page, 'voice_set_mic', { enabled: true });
  await sleep(1500); // the microphone starts and its add-track goes unanswered
  assert.equal(tracks(), 0);
  server.ignoreAddTrack(kSelf, false);
  await server.leave(kSelf, { reason: 'SERVER_SHUTDOWN', action: 'RECONNECT', room: kRoom });

  assert.deepEqual(await enabled, { ok: true, value: null });
  await waitFor('the microphone published on the new session', () => tracks() > 0, 10000);
  const events = await page.evaluate(() => window.__callEvents);
  assert.ok(!events.some((e) => e.type === 'disconnected'), JSON.stringify(events.filter((e) => e.type !== 'state')));
});
