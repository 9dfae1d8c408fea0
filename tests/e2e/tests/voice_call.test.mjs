// A whole call in the real program, on the media server stand-in, with LiveKit's own Node SDK
// as the other participant: the program's voice_connect joins, its events channel reports the
// room in order, the other side's speech comes out of the speakers, the program's microphone
// reaches the other side, a soundboard clip sent as a raw body is heard intact, the call's
// health reports carry the connection's round-trip time, and a server-side leave ends the call
// with its reason.
import { test, after } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { startProgram, waitFor, sleep, invoke, connectCall } from '../lib/program.mjs';
import { startServer, NodeClient, speakOnce, disposeSdk, analyseWindows, assertTone, settled } from '../lib/official_client.mjs';
import { speech, wordsOnSpeakers, wordsThroughMicrophone, hearWords, microphoneListener, kSpeechMatch, floatsOf, rms } from '../lib/sound.mjs';

const kRoom = 'e2e-call';
const kSelf = 'morvo-user';

let server;
const clients = [];
let program;

after(async () => {
  for (const client of clients) await client.close();
  await program?.stop();
  await server?.stop();
  await disposeSdk();
});

const callEvents = (page) => page.evaluate(() => window.__callEvents);

// LiveKit's Node SDK in the call as `identity`.
async function joinAs(identity, room) {
  const client = new NodeClient(identity);
  clients.push(client);
  await client.connect(server.url, await server.token({ identity, room }));
  return client;
}

test('a call with the official client: events in order, speech both ways, a raw clip heard intact, a server leave ends it', async () => {
  server = await startServer();
  program = await startProgram();
  const page = await program.page('main');

  const joined = await connectCall(page, server.url, await server.token({ identity: kSelf, room: kRoom }));
  assert.deepEqual(joined, { ok: true, value: null });

  const key = `${kSelf}:microphone`;
  const listener = await microphoneListener(joinAs, kRoom, () => key);
  const other = listener.client;
  const words = speech('One small step for a voice call, one giant leap for the speakers.');
  const voice = await speakOnce(other, 'microphone', words.samples);

  // The events channel: the other participant appears in a "state" event with a live microphone.
  const otherInState = (events) => events.some((e) => e.type === 'state'
    && e.participants.some((p) => p.id === 'other' && !p.isLocal && p.micEnabled));
  await waitFor('the other participant in a state event', async () => otherInState(await callEvents(page)), 20000);

  // Attribute changes made one after another come back as "state" events in the same order.
  for (let step = 1; step <= 5; step++) {
    assert.deepEqual(await invoke(page, 'voice_set_attributes', { attributes: { step: String(step) } }),
      { ok: true, value: null });
  }
  const steps = (await callEvents(page)).filter((e) => e.type === 'state')
    .map((e) => e.participants.find((p) => p.isLocal)?.attributes.step)
    .filter((s, i, all) => s !== undefined && s !== all[i - 1]);
  assert.deepEqual(steps, ['1', '2', '3', '4', '5']);
  await waitFor('the other side to see the last attribute', () => other.remote(kSelf)?.attributes.step === '5');

  // The other side speaks: its words come out of the speakers with their syllables in place.
  await sleep(1500); // the subscription settles
  const source = floatsOf(words.samples);
  const out = await hearWords(() => wordsOnSpeakers(() => voice.say(), source));
  console.log(`speakers: ${out.summary}, RMS ${out.rms.toFixed(4)} (source ${rms(source).toFixed(4)})`);
  assert.ok(out.match > kSpeechMatch, `the speech's envelope is not on the speakers (${out.summary})`);
  assert.ok(out.rms > 0.3 * rms(source), `the speech is too quiet on the speakers (${out.rms.toFixed(4)})`);

  // The program's microphone: words played into the virtual microphone reach the other side.
  assert.deepEqual(await invoke(page, 'voice_set_mic', { enabled: true }), { ok: true, value: null });
  await waitFor('the other side to receive the program\'s microphone', () => other.frames.get(key) > 50, 20000);
  await sleep(500);
  const mic = await hearWords(() => wordsThroughMicrophone(listener.client, key, words, source), listener);
  console.log(`microphone: ${mic.summary}, RMS ${mic.rms.toFixed(4)}`);
  assert.ok(mic.match > kSpeechMatch, `the microphone's speech did not reach the other side (${mic.summary})`);
  assert.ok(mic.rms > 0.1 * rms(source), `the microphone's speech arrived too quiet (${mic.rms.toFixed(4)})`);

  // A soundboard clip travels as a raw body (16-bit samples): the other side hears its tone at
  // its pitch and level, which a body mangled on the way (encoding, byte order, offset) would not give.
  const playClip = (seconds) => page.evaluate(async (seconds) => {
    const samples = new Int16Array(Math.round(48000 * seconds));
    for (let i = 0; i < samples.length; i++) samples[i] = Math.round(0.25 * 32767 * Math.sin(2 * Math.PI * 1000 * i / 48000));
    try {
      return { ok: true, value: await window.__MORVO__.invoke('voice_play_sound', new Uint8Array(samples.buffer)) };
    } catch (error) {
      return { ok: false, error };
    }
  }, seconds);
  assert.deepEqual(await playClip(0.5), { ok: true, value: null });
  const board = `${kSelf}:soundboard`;
  await waitFor('the other side to receive the soundboard', () => listener.client.frames.get(board) > 0, 20000);
  await sleep(1000);
  // Long enough for the measure to be taken again twice while it plays: a stall of the listener's
  // process conceals a stretch, quieter, while a mangled body is off every time.
  assert.deepEqual(await playClip(5), { ok: true, value: null });
  await sleep(1800);
  const clip = await settled(() => analyseWindows(listener.client.lastHeard(board, 1000), 48000), 1000, 0.25);
  console.log(`soundboard: ${clip.freqHz} Hz at ${clip.rmsDbfs.toFixed(1)} dBFS, purity ${clip.purity.toFixed(2)}`);
  assertTone(clip, 1000, 0.25, 'soundboard');
  assert.ok(clip.purity > 0.8, `soundboard purity ${clip.purity}`);

  // Every 2 s the call reports its health from the connection's statistics.
  const network = await waitFor('a network event with a round-trip time', async () => (await callEvents(page))
    .findLast((e) => e.type === 'network' && typeof e.rttMs === 'number'), 15000);
  console.log(`network: rtt ${network.rttMs} ms over ${network.transport}, jitter buffer ${network.jitterBufferMs} ms`);
  assert.ok(network.rttMs >= 0 && network.rttMs < 1000, JSON.stringify(network));
  assert.equal(network.transport, 'UDP');

  // The server ends the call: the channel says so with the reason.
  await server.leave(kSelf, { reason: 'PARTICIPANT_REMOVED', room: kRoom });
  await waitFor('the disconnected event', async () => (await callEvents(page))
    .some((e) => e.type === 'disconnected' && e.reason === 'ParticipantRemoved'), 15000);
  await voice.close();
  assert.deepEqual(await invoke(page, 'voice_disconnect', {}), { ok: true, value: null });
});
