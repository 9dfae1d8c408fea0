// A participant run by LiveKit's Node SDK for tests in other languages: it joins the room
// that the token on the command line names and does what JSON lines on its standard input
// ask, answering each with one JSON line on standard output that carries the request's id.
//
//   node official_peer.js <url> <token>
//
// Requests ({"id": n, "cmd": ...}):
//   publish       {name, freqHz, amplitude}   a steady tone as a microphone track -> {sid}
//   mute          {name, muted}               mutes or unmutes one of the published tracks
//   setAttributes {attributes}                merged into this participant's attributes
//   state                                     -> {connected, remotes: [{identity, attributes,
//                                                 tracks: [{sid, name, muted}]}], events}
//   tones                                     -> {tones: [{name, stalls}]}: how often each
//                                                 tone's sender stalled
//   heard         {key, ms}                   key "identity:track name" -> {frames, freqHz,
//                                                 rmsDbfs, purity} over the last ms heard
//   leave                                     leaves the room (the process stays)
//   join                                      joins again with the same token
// Answers are {"id": n, "ok": true, ...} or {"id": n, "ok": false, "error": text}. Other lines
// on standard output (the SDK's own) never start with {"id". The process leaves the room and
// exits when its standard input ends.
import readline from 'node:readline';
import { RoomEvent, dispose } from '@livekit/rtc-node';
import { NodeClient } from '../test/support/node_client.js';
import { analyseWindows } from '../test/support/tone.js';

const [url, token] = process.argv.slice(2);
if (!url || !token) {
  console.error('usage: official_peer.js <url> <token>');
  process.exit(2);
}

let client = null;
// Room events as plain data, across joins, for the test to look for.
const events = [];

function record(room) {
  const push = (ev, participant, extra = {}) => events.push({ ev, identity: participant?.identity ?? '', ...extra });
  room.on(RoomEvent.ParticipantConnected, (p) => push('participantConnected', p));
  room.on(RoomEvent.ParticipantDisconnected, (p) => push('participantDisconnected', p));
  room.on(RoomEvent.TrackMuted, (pub, p) => push('trackMuted', p, { track: pub.name }));
  room.on(RoomEvent.TrackUnmuted, (pub, p) => push('trackUnmuted', p, { track: pub.name }));
  room.on(RoomEvent.ParticipantAttributesChanged, (changed, p) => push('attributesChanged', p, { changed }));
  room.on(RoomEvent.TrackSubscribed, (track, pub, p) => push('trackSubscribed', p, { track: pub.name }));
  room.on(RoomEvent.Disconnected, (reason) => push('disconnected', null, { reason }));
}

async function join() {
  client = new NodeClient('official');
  record(client.room);
  await client.connect(url, token);
}

function remotes() {
  return [...client.room.remoteParticipants.values()].map((p) => ({
    identity: p.identity,
    attributes: { ...p.attributes },
    tracks: [...p.trackPublications.values()].map((t) => ({ sid: t.sid, name: t.name, muted: Boolean(t.muted) })),
  }));
}

// This SDK version has no public call to mute a local track; its native side has the request.
function setMuted(track, muted) {
  globalThis._ffiClientInstance.request({
    message: { case: 'localTrackMute', value: { trackHandle: track.ffi_handle.handle, mute: muted } },
  });
}

const handlers = {
  async publish({ name, freqHz, amplitude }) {
    const tone = await client.publishTone(name, freqHz, amplitude);
    return { sid: tone.pub.sid };
  },
  async mute({ name, muted }) {
    const tone = client.tones.find((t) => t.pub.name === name);
    if (!tone) throw new Error(`no published track named ${name}`);
    setMuted(tone.track, muted);
    return {};
  },
  async setAttributes({ attributes }) {
    await client.room.localParticipant.setAttributes(attributes);
    return {};
  },
  async state() {
    return { connected: client.room.isConnected, remotes: remotes(), events };
  },
  async tones() {
    return {
      tones: client.tones.map((t) => ({ name: t.pub.name, stalls: t.stalls })),
    };
  },
  async heard({ key, ms }) {
    const got = analyseWindows(client.lastHeard(key, ms), 48000);
    return { frames: client.frames.get(key) ?? 0, freqHz: got.freqHz, rmsDbfs: got.rmsDbfs, purity: got.purity };
  },
  async leave() {
    await client.close();
    return {};
  },
  async join() {
    await join();
    return {};
  },
};

function answer(body) {
  process.stdout.write(`${JSON.stringify(body)}\n`);
}

// Requests run one after another, in the order they came.
let queue = Promise.resolve();
function serve(line) {
  let request;
  try {
    request = JSON.parse(line);
  } catch {
    answer({ id: null, ok: false, error: 'not JSON' });
    return;
  }
  queue = queue.then(async () => {
    const handler = handlers[request.cmd];
    try {
      if (!handler) throw new Error(`no command ${request.cmd}`);
      answer({ id: request.id, ok: true, ...(await handler(request)) });
    } catch (e) {
      answer({ id: request.id, ok: false, error: String(e?.message ?? e) });
    }
  });
}

let finishing = false;
async function finish(code) {
  if (finishing) return;
  finishing = true;
  await Promise.race([client?.close(), new Promise((r) => setTimeout(r, 3000))]);
  await Promise.race([dispose(), new Promise((r) => setTimeout(r, 2000))]);
  // The SDK's native side can hold the process open after dispose.
  process.exit(code);
}

// Requests that come while joining wait for the join.
queue = join().then(
  () => answer({ id: 0, ok: true, joined: true }),
  async (e) => {
    answer({ id: 0, ok: false, error: String(e?.message ?? e) });
    await finish(1);
  },
);
const input = readline.createInterface({ input: process.stdin });
input.on('line', serve);
input.on('close', () => Promise.race([queue, new Promise((r) => setTimeout(r, 5000))]).then(() => finish(0)));
