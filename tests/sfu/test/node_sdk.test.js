// LiveKit's own Node SDK (libwebrtc inside) against the stand-in: two participants join,
// see each other, hear each other's tones at the right pitch and level, trade attributes,
// and live through a dropped socket, a departure and a server-side leave.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { RoomEvent, DisconnectReason, dispose } from '@livekit/rtc-node';
import { startServer } from '../src/server.js';
import { NodeClient } from './support/node_client.js';
import { analyse, analyseWindows, assertTone, settled } from './support/tone.js';
import { waitFor } from './support/wait.js';

let server;
let alice;
let bob;
const kRoom = 'node-sdk';

before(async () => {
  server = await startServer();
  alice = new NodeClient('alice');
  bob = new NodeClient('bob');
  await alice.connect(server.url, await server.token({ identity: 'alice', room: kRoom }));
  await bob.connect(server.url, await server.token({ identity: 'bob', room: kRoom }));
});
after(async () => {
  const t0 = Date.now();
  const step = (m) => process.env.SFU_DEBUG && console.error(`after: ${m} at ${Date.now() - t0} ms`);
  await alice?.close();
  step('alice');
  await bob?.close();
  step('bob');
  await server.stop();
  step('server');
  // Releases the SDK's native side, which otherwise keeps the process alive.
  await Promise.race([dispose(), new Promise((r) => setTimeout(r, 2000).unref())]);
  step('dispose');
  // After a reconnect the SDK's native side keeps a thread that holds the process open even
  // once disposed; every result has been reported by now.
  setTimeout(() => process.exit(), 1000).unref();
});

test('both see each other', async () => {
  await waitFor(() => alice.remote('bob') && bob.remote('alice'), 'each sees the other');
});

test('tones cross in both directions at their pitch and level, and tracks keep their names', async () => {
  await alice.publishTone('microphone', 440, 0.3);
  await bob.publishTone('microphone', 660, 0.1);
  await waitFor(() => alice.frames.get('bob:microphone') > 20, 'alice hears bob\'s microphone', 10000);
  // A second track published later makes the client offer again with every section.
  await bob.publishTone('soundboard', 1000, 0.05);
  await waitFor(() => {
    const names = [...(alice.remote('bob')?.trackPublications.values() ?? [])].map((p) => p.name).sort();
    return names.join() === 'microphone,soundboard';
  }, 'alice sees both of bob\'s tracks by name');
  await waitFor(() => ['bob:microphone', 'bob:soundboard'].every((k) => alice.heard.get(k)?.length > 250)
    && bob.heard.get('alice:microphone')?.length > 250, 'audio flows', 10000);
  const cases = [
    { who: 'bob hears alice', got: analyseWindows(bob.lastHeard('alice:microphone', 1600), 48000), freqHz: 440, amplitude: 0.3 },
    { who: 'alice hears bob', got: analyseWindows(alice.lastHeard('bob:microphone', 1600), 48000), freqHz: 660, amplitude: 0.1 },
    { who: 'alice hears bob\'s soundboard', got: analyseWindows(alice.lastHeard('bob:soundboard', 1600), 48000), freqHz: 1000, amplitude: 0.05 },
  ];
  for (const c of cases) {
    assertTone(c.got, c.freqHz, c.amplitude, c.who);
    assert.ok(c.got.purity > 0.8, `${c.who}: purity ${c.got.purity}`);
  }
});

test('speakers are reported from the audio level of the packets', async () => {
  const speakers = () => alice.events.filter((e) => e.ev === RoomEvent.ActiveSpeakersChanged).at(-1)?.args[0]
    .map((p) => p.identity).sort().join() ?? '';
  await waitFor(() => speakers() === 'alice,bob', () => `alice is told that both speak, not "${speakers()}"`);
});

test('attributes set by one are seen by the other, merged', async () => {
  await alice.room.localParticipant.setAttributes({ silenced: 'true', mood: 'fine' });
  await waitFor(() => bob.remote('alice')?.attributes.silenced === 'true', 'bob sees alice silenced');
  await alice.room.localParticipant.setAttributes({ silenced: 'false' });
  await waitFor(() => bob.remote('alice')?.attributes.silenced === 'false', 'bob sees the change');
  assert.deepEqual({ ...bob.remote('alice').attributes }, { silenced: 'false', mood: 'fine' });
  await bob.room.localParticipant.setAttributes({ silenced: 'true' });
  await waitFor(() => alice.remote('bob')?.attributes.silenced === 'true', 'alice sees bob silenced');
});

test('a dropped socket is resumed: reconnecting, reconnected, same session, audio both ways', async () => {
  const sid = server.findParticipant('bob').sid;
  const from = bob.events.length;
  const heardBefore = { bob: bob.heard.get('alice:microphone'), alice: alice.heard.get('bob:microphone') };
  server.dropSocket('bob');
  await waitFor(() => bob.events.slice(from).some((e) => e.ev === RoomEvent.Reconnected), 'reconnected', 15000);
  const evs = bob.events.slice(from).map((e) => e.ev);
  assert.ok(evs.indexOf(RoomEvent.Reconnecting) >= 0 && evs.indexOf(RoomEvent.Reconnecting) < evs.indexOf(RoomEvent.Reconnected), evs.join());
  assert.equal(evs.includes(RoomEvent.ParticipantDisconnected), false, 'nobody left on either side');
  assert.equal(server.findParticipant('bob').sid, sid, 'the session was kept');
  for (const [who, key, freqHz, amplitude] of [[bob, 'alice:microphone', 440, 0.3], [alice, 'bob:microphone', 660, 0.1]]) {
    assert.equal(who.heard.get(key), heardBefore[who === bob ? 'bob' : 'alice'], 'the same subscription goes on');
    const n = who.frames.get(key);
    await waitFor(() => who.frames.get(key) >= n + 50, `${key} keeps arriving`);
    const got = await settled(() => analyseWindows(who.lastHeard(key, 600), 48000), freqHz, amplitude);
    assertTone(got, freqHz, amplitude, key);
  }
});

test('a dropped socket on a server that refuses to resume gives a full rejoin', async () => {
  server.config.allowResume = false;
  try {
    const from = bob.events.length;
    server.dropSocket('bob');
    // The rejoin subscribes afresh; its recording replaces this one.
    bob.heard.delete('alice:microphone');
    await waitFor(() => bob.events.slice(from).some((e) => e.ev === RoomEvent.Reconnected), 'reconnected', 15000);
    const evs = bob.events.slice(from).map((e) => e.ev);
    assert.ok(evs.indexOf(RoomEvent.Reconnecting) < evs.indexOf(RoomEvent.Reconnected), evs.join());
    await waitFor(() => (bob.heard.get('alice:microphone')?.length ?? 0) > 50
      && analyseWindows(bob.lastHeard('alice:microphone', 600), 48000).freqHz === 440, 'bob hears alice again', 10000);
  } finally {
    server.config.allowResume = true;
  }
});

// The SDK's leave can take seconds on a loaded machine; the reason tells it from a socket that
// closed without one, which the server would also end, 10 s later.
test('a participant who leaves is seen leaving', async () => {
  const from = alice.events.length;
  await bob.close();
  const left = () => alice.events.slice(from).find((e) => e.ev === RoomEvent.ParticipantDisconnected
    && e.args[0].identity === 'bob');
  await waitFor(left, 'alice sees bob leave', 15000);
  assert.equal(left().args[0].disconnectReason, DisconnectReason.CLIENT_INITIATED);
  assert.equal(alice.remote('bob'), undefined);
});

test('a server-side leave disconnects with its reason', async () => {
  await server.leave('alice', { reason: 'PARTICIPANT_REMOVED', room: kRoom });
  await waitFor(() => alice.events.some((e) => e.ev === RoomEvent.Disconnected), 'alice disconnected');
  const ev = alice.events.find((e) => e.ev === RoomEvent.Disconnected);
  assert.equal(ev.args[0], DisconnectReason.PARTICIPANT_REMOVED);
});

test('without auto-subscribe a track arrives only when asked for', async () => {
  const gina = new NodeClient('gina');
  const hal = new NodeClient('hal');
  try {
    await gina.connect(server.url, await server.token({ identity: 'gina', room: 'manual' }));
    await gina.publishTone('microphone', 550, 0.2);
    await hal.connect(server.url, await server.token({ identity: 'hal', room: 'manual' }), { autoSubscribe: false });
    await waitFor(() => hal.remote('gina')?.trackPublications.size === 1, 'hal sees gina\'s track');
    await new Promise((r) => setTimeout(r, 500));
    assert.equal(hal.heard.size, 0, 'nothing subscribed yet');
    [...hal.remote('gina').trackPublications.values()][0].setSubscribed(true);
    await waitFor(() => hal.frames.get('gina:microphone') > 50, 'hal hears gina once asked', 8000);
    const got = await settled(() => analyseWindows(hal.lastHeard('gina:microphone', 400), 48000), 550, 0.2);
    assertTone(got, 550, 0.2, 'hal hears gina');
  } finally {
    await hal.close();
    await gina.close();
  }
});

test('unanswered pings make the client reconnect on its own', async () => {
  // A server of its own, with a short ping timeout so the client gives up quickly.
  const quick = await startServer({ pingIntervalS: 1, pingTimeoutS: 3 });
  const erin = new NodeClient('erin');
  try {
    await erin.connect(quick.url, await quick.token({ identity: 'erin', room: 'pings' }));
    quick.ignorePings('erin');
    await waitFor(() => erin.events.some((e) => e.ev === RoomEvent.Reconnecting), 'erin notices the silence', 8000);
    await waitFor(() => erin.events.some((e) => e.ev === RoomEvent.Reconnected), 'erin is back', 10000);
  } finally {
    await erin.close();
    await quick.stop();
  }
});
