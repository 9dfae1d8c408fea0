// Rapid microphone toggling in the real program while the media server drops and restores its
// connection (a lost socket, which resumes, and a server leave asking for a rejoin, which makes
// new peer connections): every voice_set_mic gets its reply, the call comes back each time,
// and SIGTERM still ends the program promptly afterwards.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram, waitFor, sleep } from '../lib/program.mjs';
import { startServer } from '../lib/official_client.mjs';

const kRoom = 'e2e-mute-stress';
const kSelf = 'morvo-user';
const kRounds = 6;
const kTogglesPerRound = 40;

let server;
let program;

after(async () => {
  await program?.stop();
  await server?.stop();
});

const invoke = (page, name, args) => page.evaluate(async ({ name, args }) => {
  try {
    return { ok: true, value: await window.__MORVO__.invoke(name, args) };
  } catch (error) {
    return { ok: false, error };
  }
}, { name, args });

// Fires `count` voice_set_mic calls back to back without waiting between them and resolves
// with every reply, or with the number still missing after `limitMs`.
const toggleMic = (page, count, limitMs) => page.evaluate(async ({ count, limitMs }) => {
  const replies = [];
  for (let i = 0; i < count; i++) {
    replies.push(window.__MORVO__.invoke('voice_set_mic', { enabled: i % 2 === 0 })
      .then((value) => ({ ok: true, value }), (error) => ({ ok: false, error: String(error) })));
  }
  let timer;
  const late = new Promise((resolve) => { timer = setTimeout(() => resolve('late'), limitMs); });
  const all = await Promise.race([Promise.all(replies), late]);
  clearTimeout(timer);
  return all === 'late' ? { missing: true } : { replies: all };
}, { count, limitMs });

test('rapid mutes while the connection drops and comes back: every reply arrives, SIGTERM exits promptly', async () => {
  server = await startServer();
  program = await startProgram();
  const page = await program.page('main');

  const joined = await page.evaluate(async ({ url, token }) => {
    window.__callEvents = [];
    const events = window.__MORVO__.channel((event) => window.__callEvents.push(event));
    try {
      return { ok: true, value: await window.__MORVO__.invoke('voice_connect', { url, token, onEvent: events.ref }) };
    } catch (error) {
      return { ok: false, error };
    }
  }, { url: server.url, token: await server.token({ identity: kSelf, room: kRoom }) });
  assert.deepEqual(joined, { ok: true, value: null });
  assert.deepEqual(await invoke(page, 'voice_set_mic', { enabled: true }), { ok: true, value: null });
  await waitFor('the microphone published', () => server.snapshot()
    .find((r) => r.name === kRoom)?.participants.find((p) => p.identity === kSelf)?.tracks.length > 0, 20000);

  const connectedEvents = async () => (await page.evaluate(() => window.__callEvents))
    .filter((e) => e.type === 'status' && e.status === 'connected').length;
  for (let round = 0; round < kRounds; round++) {
    const before = await connectedEvents();
    const toggles = toggleMic(page, kTogglesPerRound, 20000);
    if (round % 2 === 0) {
      server.dropSocket(kSelf, kRoom);
    } else {
      await server.leave(kSelf, { reason: 'SERVER_SHUTDOWN', action: 'RECONNECT', room: kRoom });
    }
    const result = await toggles;
    assert.ok(!result.missing, `round ${round}: some voice_set_mic replies never came`);
    const failed = result.replies.filter((r) => !r.ok);
    assert.deepEqual(failed, [], `round ${round}: voice_set_mic failed`);
    await waitFor(`round ${round}: the call back`, async () => (await connectedEvents()) > before, 30000);
    // More toggles over the renegotiation that follows the reconnect.
    const settled = await toggleMic(page, kTogglesPerRound, 20000);
    assert.ok(!settled.missing, `round ${round}: replies missing after the reconnect`);
  }
  const events = await page.evaluate(() => window.__callEvents);
  assert.ok(!events.some((e) => e.type === 'disconnected'), JSON.stringify(events.filter((e) => e.type !== 'state')));
  // The other voice commands still answer.
  assert.deepEqual(await invoke(page, 'voice_set_mic', { enabled: true }), { ok: true, value: null });

  const started = Date.now();
  const exit = await Promise.race([program.stop('SIGTERM'), sleep(10000).then(() => null)]);
  const tookMs = Date.now() - started;
  console.log(`SIGTERM during the call: exited in ${tookMs} ms`);
  assert.ok(exit !== null, 'the program did not exit within 10 s of SIGTERM');
  program = null;
});
