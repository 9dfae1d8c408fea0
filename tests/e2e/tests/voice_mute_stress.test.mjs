// Rapid microphone toggling in the real program while the media server drops and restores its
// connection (a lost socket, which resumes, and a server leave asking for a rejoin, which makes
// new peer connections): every voice_set_mic gets its reply, the call comes back each time,
// the other side (LiveKit's Node SDK) hears the microphone after the last unmute, and SIGTERM
// still ends the program promptly afterwards.
import { test, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { startProgram, waitFor, sleep, invoke, connectCall } from '../lib/program.mjs';
import { startServer, NodeClient, disposeSdk } from '../lib/official_client.mjs';
import { speech, playIntoMicrophone, findWords, floatsOf, rms, kSpeechMatch } from '../lib/sound.mjs';

const kRoom = 'e2e-mute-stress';
const kSelf = 'morvo-user';
const kRounds = 6;
const kTogglesPerRound = 40;

let server;
let program;
let other;

after(async () => {
  await program?.stop();
  await other?.close().catch(() => {});
  await server?.stop();
  await disposeSdk();
});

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

test('rapid mutes while the connection drops and comes back: every reply arrives, the microphone is heard after, SIGTERM exits promptly', async () => {
  // Made first: espeak and sox run synchronously, and this process also runs the server and the
  // other side, whose media would stop meanwhile.
  const words = speech('Can you still hear me after all that?');
  const source = floatsOf(words.samples);
  server = await startServer();
  program = await startProgram();
  const page = await program.page('main');

  const joined = await connectCall(page, server.url, await server.token({ identity: kSelf, room: kRoom }));
  assert.deepEqual(joined, { ok: true, value: null });
  assert.deepEqual(await invoke(page, 'voice_set_mic', { enabled: true }), { ok: true, value: null });
  await waitFor('the microphone published', () => server.snapshot()
    .find((r) => r.name === kRoom)?.participants.find((p) => p.identity === kSelf)?.tracks.length > 0, 20000);
  // The server and the other side run in this process. When its event loop stalls for seconds
  // (a loaded machine), the server forwards what it held in one burst and the other side's
  // receiver then plays its audio as zeros or noise for good, though the packets reach it
  // unharmed: a listener that went through such a stall proves nothing about the program.
  const stalls = monitorEventLoopDelay({ resolution: 10 });
  stalls.enable();
  other = new NodeClient('other');
  await other.connect(server.url, await server.token({ identity: 'other', room: kRoom }));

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

  // The last change was an unmute: the microphone's track of the program's latest session (each
  // full rejoin published it again under a new id) reaches the server and the other side, who
  // hears words said into the microphone on it. The server announces a track before its media
  // flows, so the words wait for its first packets.
  const latest = () => server.snapshot().find((r) => r.name === kRoom)
    ?.participants.find((p) => p.identity === kSelf)?.tracks[0];
  await waitFor('packets on the newest microphone track', () => latest()?.packets > 0, 10000);
  const key = `${kSelf}:microphone`;
  const subscribed = (listener) => waitFor('the other side subscribed to the newest microphone track',
    () => listener.remote(kSelf)?.trackPublications.get(latest().sid)?.track !== undefined, 10000);
  await subscribed(other);
  // The words' end reaches the other side a little after the player ends, later under load
  // (the SDK hands frames to this process as it gets to them): look until they are all there.
  // The best look counts: later ones slide past the words into the silence after them. Under
  // load a stall of the microphone's thread or sender, or of this process (the server and the
  // listener), moves the later words some 50-100 ms against the earlier ones, which takes the
  // whole sentence's match from 0.9 to 0.5-0.65 though every word arrives: findWords allows
  // that, as the other call files do.
  const window = Math.round(words.samples.length / 48 + 2500);
  const sayAndListen = async (listener) => {
    await playIntoMicrophone(words.wav);
    let best;
    const played = Date.now();
    for (const deadline = played + 5000; ;) {
      await sleep(250);
      const heard = findWords(listener.lastHeard(key, window), source);
      if (!best || heard.match > best.match) best = heard;
      if (best.match > kSpeechMatch || Date.now() > deadline) break;
    }
    return { ...best, afterMs: Date.now() - played };
  };
  // Not heard by a listener that went through a stall of a second or more: a new listener joins
  // and the words are said again (three listeners at most). Without a stall, a miss fails.
  const kStallMs = 1000;
  const tries = [];
  for (let listener = other; ;) {
    const heard = { ...(await sayAndListen(listener)), stallMs: Math.round(stalls.max / 1e6) };
    tries.push(heard);
    console.log(`after the last unmute, listener ${tries.length}: speech match ${heard.match.toFixed(2)} `
      + `(whole ${heard.wholeMatch.toFixed(2)}), `
      + `RMS ${heard.rms.toFixed(4)}, ${heard.afterMs} ms after the player ended, `
      + `longest stall of this process since it joined ${heard.stallMs} ms`);
    if (heard.match > kSpeechMatch || heard.stallMs < kStallMs || tries.length === 3) break;
    await listener.close();
    listener = new NodeClient(`other-${tries.length + 1}`);
    other = listener;
    stalls.reset();
    await listener.connect(server.url, await server.token({ identity: listener.identity, room: kRoom }));
    await subscribed(listener);
  }
  const heard = tries.at(-1);
  const summary = tries.map((t) => `match ${t.match.toFixed(2)} (whole ${t.wholeMatch.toFixed(2)}, `
    + `RMS ${t.rms.toFixed(4)}) after a stall of ${t.stallMs} ms`).join('; ');
  assert.ok(heard.match > kSpeechMatch, `the other side did not hear the microphone (${summary})`);
  assert.ok(heard.rms > 0.1 * rms(source), `the microphone arrived too quiet (${heard.rms.toFixed(4)})`);

  const started = Date.now();
  const exit = await Promise.race([program.stop('SIGTERM'), sleep(10000).then(() => null)]);
  const tookMs = Date.now() - started;
  console.log(`SIGTERM during the call: exited in ${tookMs} ms`);
  assert.ok(exit !== null, 'the program did not exit within 10 s of SIGTERM');
  program = null;
});
