// livekit-client in Debian's Chromium and LiveKit's Node SDK in one room on the stand-in:
// they see each other, hear each other's tones, trade attributes, see mute and departure.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { monitorEventLoopDelay } from 'node:perf_hooks';
import { RoomEvent, dispose } from '@livekit/rtc-node';
import { startServer } from '../src/server.js';
import { NodeClient } from './support/node_client.js';
import { BrowserClient } from './support/browser_client.js';
import { analyseWindows, assertTone, settled } from './support/tone.js';
import { waitFor } from './support/wait.js';

let server;
let browser;
let dave;
const kRoom = 'browser';

before(async () => {
  server = await startServer();
  dave = new NodeClient('dave');
  await dave.connect(server.url, await server.token({ identity: 'dave', room: kRoom }));
  await dave.publishTone('microphone', 440, 0.3);
  browser = await new BrowserClient().start();
  const loop = monitorEventLoopDelay({ resolution: 10 });
  loop.enable();
  const began = Date.now();
  const seen = [];
  server.http.on('request', (req, res) => {
    seen.push(`${Date.now() - began} http ${req.method} ${req.url.split('?')[0]}`);
    res.on('finish', () => seen.push(`${Date.now() - began} answered ${res.statusCode}`));
    res.on('close', () => seen.push(`${Date.now() - began} closed`));
  });
  server.http.on('upgrade', (req) => seen.push(`${Date.now() - began} upgrade ${req.url.split('?')[0]}`));
  try {
    await browser.call('sfuJoin', server.url, await server.token({ identity: 'carol', room: kRoom }), 880, 0.2);
  } catch (error) {
    // What the page and the stand-in saw, and how long this process (the stand-in's) stalled.
    console.log(`join failed after ${Date.now() - began} ms; this process stalled up to ${(loop.max / 1e6).toFixed(0)} ms`);
    console.log(`stand-in saw: ${seen.join('; ')}`);
    console.log(`page console:\n${browser.console.slice(-40).join('\n')}`);
    throw error;
  } finally {
    loop.disable();
  }
});
after(async () => {
  await browser?.close();
  await dave?.close();
  await server.stop();
  await Promise.race([dispose(), new Promise((r) => setTimeout(r, 2000).unref())]);
  setTimeout(() => process.exit(), 1000).unref();
});

test('the browser client joins over the two-connection signalling and both see each other', async () => {
  await waitFor(async () => (await browser.call('sfuRemotes')).some((p) => p.identity === 'dave'), 'carol sees dave');
  await waitFor(() => dave.remote('carol'), 'dave sees carol');
  const carol = server.connections.filter((c) => c.query.sdk === 'js');
  assert.equal(carol.at(-1).path, '/rtc');
  assert.ok(Number(carol.at(-1).query.protocol) >= 15);
});

test('tones cross between the browser and the Node SDK at their pitch and level', async () => {
  await waitFor(() => dave.heard.get('carol:microphone')?.length > 200, 'dave hears carol', 10000);
  let carolSide = null;
  await waitFor(async () => {
    carolSide = await browser.call('sfuListening', 'dave');
    return carolSide.peak > 0.1;
  }, () => `carol hears dave: ${JSON.stringify(carolSide)}`, 10000);
  // Let the browser's jitter buffer settle before measuring.
  await new Promise((r) => setTimeout(r, 1000));
  const cases = [
    { who: 'dave hears carol', measure: () => analyseWindows(dave.lastHeard('carol:microphone', 1600), 48000), freqHz: 880, amplitude: 0.2 },
    { who: 'carol hears dave', measure: async () => analyseWindows(Float32Array.from(await browser.call('sfuHeard', 'dave')), 48000, 100), freqHz: 440, amplitude: 0.3 },
  ];
  const refusals = () => dave.tones.map((t) => `${t.refused} frames refused (${t.lastRefusal})`).join(', ');
  for (const c of cases) {
    const got = await settled(c.measure, c.freqHz, c.amplitude);
    assertTone(got, c.freqHz, c.amplitude, c.who, `; dave's tone: ${refusals()}`);
  }
});

test('video from the browser arrives decoded at the other client', async () => {
  await browser.call('sfuPublishCamera');
  await waitFor(() => dave.video.get('carol:camera')?.frames > 20, () => `dave sees carol's camera: ${JSON.stringify(dave.video.get('carol:camera'))}`, 15000);
  const seen = dave.video.get('carol:camera');
  assert.deepEqual([seen.width, seen.height], [320, 240]);
});

test('attributes cross in both directions', async () => {
  await browser.call('sfuSetAttributes', { silenced: 'true' });
  await waitFor(() => dave.remote('carol')?.attributes.silenced === 'true', 'dave sees carol silenced');
  await dave.room.localParticipant.setAttributes({ silenced: 'false', seat: '2' });
  await waitFor(async () => {
    const d = (await browser.call('sfuRemotes')).find((p) => p.identity === 'dave');
    return d?.attributes.silenced === 'false' && d?.attributes.seat === '2';
  }, 'carol sees dave\'s attributes');
});

// What the stand-in holds of carol when a change of hers does not reach dave: her tracks' muted
// flags and the last signals she sent or was sent.
const carolAtTheServer = () => {
  const carol = server.rooms.get(kRoom)?.participants.get('carol');
  if (!carol) return 'carol is not in the room';
  const tracks = [...carol.tracks.values()].map(({ info }) => ({ name: info.name, muted: info.muted }));
  return `the stand-in has carol's tracks ${JSON.stringify(tracks)}, last signals ${carol.signalLog.slice(-10).join(' ')}`;
};

test('mute and unmute in the browser are seen by the other client', async () => {
  const from = dave.events.length;
  await browser.call('sfuMute', true);
  await waitFor(
    () => dave.events.slice(from).some((e) => e.ev === RoomEvent.TrackMuted),
    () => `dave sees the mute; ${carolAtTheServer()}; dave's events ${dave.events.slice(from).map((e) => e.ev).join(' ')}`,
  );
  assert.equal([...dave.remote('carol').trackPublications.values()][0].muted, true);
  await browser.call('sfuMute', false);
  await waitFor(
    () => dave.events.slice(from).some((e) => e.ev === RoomEvent.TrackUnmuted),
    () => `dave sees the unmute; ${carolAtTheServer()}`,
  );
});

test('a dropped socket in the browser is resumed and the audio goes on', async () => {
  const from = (await browser.call('sfuEvents')).length;
  const frames = dave.frames.get('carol:microphone');
  server.dropSocket('carol');
  await waitFor(async () => (await browser.call('sfuEvents')).slice(from).some((e) => e.ev === 'reconnected'), 'carol reconnected', 15000);
  // livekit-client reports a signal-only outage as signalReconnecting.
  const evs = (await browser.call('sfuEvents')).slice(from).map((e) => e.ev);
  const lost = evs.findIndex((e) => e === 'reconnecting' || e === 'signalReconnecting');
  assert.ok(lost >= 0 && lost < evs.indexOf('reconnected'), evs.join());
  assert.equal(evs.includes('participantDisconnected'), false, evs.join());
  await waitFor(() => dave.frames.get('carol:microphone') > frames + 50, 'dave still hears carol');
  // Looked at as the first test does: a second apart while off, since a loaded machine may leave a
  // stretch just after the outage concealed.
  const got = await settled(() => analyseWindows(dave.lastHeard('carol:microphone', 600), 48000), 880, 0.2);
  assertTone(got, 880, 0.2, 'dave hears carol after the outage');
});

test('the browser leaving is seen by the other client', async () => {
  const from = dave.events.length;
  await browser.call('sfuLeave');
  await waitFor(() => dave.events.slice(from).some((e) => e.ev === RoomEvent.ParticipantDisconnected
    && e.args[0].identity === 'carol'), 'dave sees carol leave');
});
