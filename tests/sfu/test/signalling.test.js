// The stand-in's signalling as a bare client sees it: what comes first, how updates,
// attributes, pings, leaves and refusals look on the wire.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import * as lk from '@livekit/protocol';
import { startServer } from '../src/server.js';
import { sdpForClient, msidByMid, opusStereo } from '../src/participant.js';
import { createPeerConnection, candidateToInit } from '../src/media.js';
import { SignalClient } from './support/signal_client.js';
import { waitFor } from './support/wait.js';

let server;
const open = async (identity, room, opts = {}) => SignalClient.open(server.url, await server.token({ identity, room, ...opts }));

before(async () => {
  server = await startServer();
});
after(async () => {
  await server.stop();
});

test('the join response comes first and carries what a client needs to go on', async () => {
  const alice = await open('alice', 'join-first');
  const bob = await open('bob', 'join-first', { name: 'Bob B', attributes: { team: 'red' } });
  const join = await bob.next('join');
  assert.equal(bob.messages[0].case, 'join');
  assert.equal(join.room.name, 'join-first');
  assert.match(join.room.sid, /^RM_/);
  assert.equal(join.participant.identity, 'bob');
  assert.equal(join.participant.name, 'Bob B');
  assert.deepEqual(join.participant.attributes, { team: 'red' });
  assert.match(join.participant.sid, /^PA_/);
  assert.deepEqual(join.otherParticipants.map((p) => p.identity), ['alice']);
  assert.equal(join.subscriberPrimary, true);
  assert.equal(join.pingInterval, 5);
  assert.equal(join.pingTimeout, 15);
  assert.ok(join.serverInfo.protocol >= 15);
  assert.equal(join.clientConfiguration.resumeConnection, lk.ClientConfigSetting.ENABLED);
  // With the subscriber connection primary, its offer follows the join at once.
  const offer = await bob.next('offer');
  assert.match(offer.sdp, /m=application/);
  // The earlier member hears of the newcomer.
  const update = await alice.next('update', { pred: (u) => u.participants.some((p) => p.identity === 'bob') });
  assert.equal(update.participants[0].state, lk.ParticipantInfo_State.JOINED);
  alice.close();
  bob.close();
});

test('joins with a bad token, a refused token or the single-connection path are turned away', async (t) => {
  const good = await server.token({ identity: 'carol', room: 'refusals' });
  const cases = [
    { name: 'garbage token', token: 'not-a-jwt', status: 401 },
    { name: 'token signed with another secret', token: await (await import('../src/tokens.js')).mintToken({ apiKey: 'devkey', apiSecret: 'x'.repeat(40) }, { identity: 'carol' }), status: 401 },
    { name: 'refused by the test', token: good, status: 403, refuse: { identity: 'carol', status: 403, message: 'go away' } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      if (c.refuse) server.refuseTokens(c.refuse);
      await assert.rejects(SignalClient.open(server.url, c.token), (e) => e.status === c.status);
      // The validate endpoint gives the same answer, which is how browsers learn the reason.
      const res = await fetch(`${server.url.replace('ws', 'http')}/rtc/validate?access_token=${encodeURIComponent(c.token)}`);
      assert.equal(res.status, c.status);
    });
  }
  // A refusal is used up: the same token joins afterwards.
  const carol = await SignalClient.open(server.url, good);
  await carol.next('join');
  carol.close();
  const v1 = await fetch(`${server.url.replace('ws', 'http')}/rtc/v1/validate`);
  assert.equal(v1.status, 404);
});

test('a join the test closes loses its socket before any message; the next join goes through', async () => {
  server.closeJoins({ identity: 'dora' });
  const dora = await open('dora', 'closed-joins');
  await dora.closed;
  assert.deepEqual(dora.messages, []);
  const again = await open('dora', 'closed-joins');
  await again.next('join');
  again.close();
});

test('pings are answered in both forms until the test stops them', async () => {
  const c = await open('pinger', 'pings');
  await c.next('join');
  c.send('ping', 1234n);
  assert.ok((await c.next('pong')) > 0n);
  c.send('pingReq', new lk.Ping({ timestamp: 5678n, rtt: 3n }));
  assert.equal((await c.next('pongResp')).lastPingTimestamp, 5678n);
  server.ignorePings('pinger');
  const from = c.messages.length;
  c.send('ping', 1n);
  c.send('pingReq', new lk.Ping({ timestamp: 9n }));
  await new Promise((r) => setTimeout(r, 300));
  assert.deepEqual(c.messages.slice(from).filter((m) => /pong/i.test(m.case)), []);
  c.close();
});

test('a client that stops pinging loses its socket after the ping timeout', async () => {
  const strict = await startServer({ pingTimeoutS: 1 });
  try {
    const c = await SignalClient.open(strict.url, await strict.token({ identity: 'quiet', room: 'quiet' }));
    await c.next('join');
    const pinger = setInterval(() => c.send('ping', 1n), 300);
    await new Promise((r) => setTimeout(r, 1500));
    clearInterval(pinger);
    assert.equal(c.ws.readyState, 1, 'still open while pinging');
    const t0 = Date.now();
    await c.closed;
    assert.ok(Date.now() - t0 < 2000, 'closed within about a ping timeout');
  } finally {
    await strict.stop();
  }
});

test('attributes merge, versions grow, and a client without the grant is refused', async () => {
  const a = await open('attr-a', 'attrs', { attributes: { keep: '1', drop: 'x' } });
  const b = await open('attr-b', 'attrs');
  await a.next('join');
  await b.next('join');
  const steps = [
    { set: { silenced: 'true' }, want: { keep: '1', drop: 'x', silenced: 'true' } },
    { set: { silenced: 'false', drop: '' }, want: { keep: '1', silenced: 'false' } },
    { set: { drop: '' }, want: { keep: '1', silenced: 'false' } },
  ];
  let lastVersion = 0;
  for (const [i, step] of steps.entries()) {
    const from = b.messages.length;
    a.send('updateMetadata', new lk.UpdateParticipantMetadata({ attributes: step.set, requestId: i + 1 }));
    const u = await b.next('update', { from, pred: (x) => x.participants.some((p) => p.identity === 'attr-a') });
    const info = u.participants.find((p) => p.identity === 'attr-a');
    assert.deepEqual(info.attributes, step.want, `step ${i}`);
    assert.ok(info.version > lastVersion, 'versions only grow');
    lastVersion = info.version;
    // The sender sees its own update too, which is how clients confirm the change.
    await a.next('update', { pred: (x) => x.participants.some((p) => p.identity === 'attr-a' && p.version === info.version) });
  }
  const ro = await open('read-only', 'attrs', { canUpdateOwnMetadata: false });
  await ro.next('join');
  ro.send('updateMetadata', new lk.UpdateParticipantMetadata({ attributes: { x: '1' }, requestId: 77 }));
  const refused = await ro.next('requestResponse');
  assert.equal(refused.requestId, 77);
  assert.equal(refused.reason, lk.RequestResponse_Reason.NOT_ALLOWED);
  for (const c of [a, b, ro]) c.close();
});

test('an announced track is confirmed with a server track id', async () => {
  const c = await open('publisher', 'tracks');
  await c.next('join');
  c.send('addTrack', new lk.AddTrackRequest({
    cid: 'local-1', name: 'soundboard', type: lk.TrackType.AUDIO, source: lk.TrackSource.MICROPHONE,
  }));
  const published = await c.next('trackPublished');
  assert.equal(published.cid, 'local-1');
  assert.match(published.track.sid, /^TR_/);
  assert.equal(published.track.name, 'soundboard');
  c.close();
});

test('an answer lost with the socket is not sent again on the resume, and the same client track id again is only queued', async () => {
  const identity = 'lost-answer';
  const room = 'tracks-lost';
  const token = await server.token({ identity, room });
  const first = await SignalClient.open(server.url, token);
  const join = await first.next('join');
  const announce = (c, cid) => c.send('addTrack', new lk.AddTrackRequest({
    cid, name: 'soundboard', type: lk.TrackType.AUDIO, source: lk.TrackSource.MICROPHONE,
  }));
  const participant = () => server.snapshot().find((r) => r.name === room).participants.find((p) => p.identity === identity);
  server.ignoreAddTrack(identity);
  announce(first, 'local-1');
  await waitFor(() => participant().answersLost === 1, 'the add-track taken and its answer lost');
  server.ignoreAddTrack(identity, false);
  const resumed = await SignalClient.open(server.url, token, { reconnect: '1', sid: join.participant.sid });
  await resumed.next('reconnect');
  announce(resumed, 'local-1');
  const queued = await resumed.next('requestResponse');
  assert.equal(queued.reason, lk.RequestResponse_Reason.QUEUED);
  assert.equal(queued.request.case, 'addTrack');
  announce(resumed, 'local-2');
  assert.equal((await resumed.next('trackPublished')).cid, 'local-2');
  assert.deepEqual(resumed.messages.filter((m) => m.case === 'trackPublished').map((m) => m.value.cid), ['local-2']);
  resumed.close();
});

test('a resume brings the subscriber connection a new offer with an ICE restart, as a production server sends one', async () => {
  const token = await server.token({ identity: 'resumer', room: 'sub-restart' });
  const first = await SignalClient.open(server.url, token);
  const join = await first.next('join');
  // Offered at once (the subscriber connection is primary), and never answered: the answer is
  // lost with the socket.
  const offer = await first.next('offer');
  const resumed = await SignalClient.open(server.url, token, { reconnect: '1', sid: join.participant.sid });
  await resumed.next('reconnect');
  const again = await resumed.next('offer');
  assert.ok(again.id > offer.id);
  const ufrag = (sdp) => /a=ice-ufrag:(\S+)/.exec(sdp)?.[1];
  assert.ok(ufrag(offer.sdp));
  assert.notEqual(ufrag(again.sdp), ufrag(offer.sdp));
  resumed.close();
});

// A client's answer to a subscriber offer, made by werift as the server's connections are, with
// its candidates apart: the answer without them and one as a trickle request. werift names every
// host address but binds the loopback one, so the candidate carries the address its checks
// come from.
async function answerApart(pc, offer) {
  await pc.setRemoteDescription({ type: 'offer', sdp: offer.sdp });
  await pc.setLocalDescription(await pc.createAnswer());
  await waitFor(() => pc.iceGatheringState === 'complete', 'the client gathered its candidates');
  const lines = pc.localDescription.sdp.split(/\r?\n/);
  const line = lines.find((l) => l.startsWith('a=candidate:') && / udp /i.test(l)).slice(2)
    .replace(/^((?:\S+ ){4})\S+/, '$1127.0.0.1');
  return {
    answer: new lk.SessionDescription({
      type: 'answer', id: offer.id, sdp: lines.filter((l) => !/^a=(candidate|end-of-candidates)/.test(l)).join('\r\n'),
    }),
    trickle: new lk.TrickleRequest({
      candidateInit: candidateToInit({ candidate: line, sdpMid: '0', sdpMLineIndex: 0 }), target: lk.SignalTarget.SUBSCRIBER,
    }),
    address: line.split(' ').slice(4, 6).join(':'),
  };
}

// A client trickles as it gathers, so a candidate can come before the answer it belongs to. Taken
// then, after an ICE restart, the client's checks met a server without its credentials, the
// server's own checks failed, and it sent the client nothing for seconds.
test('after a resume\'s ICE restart a candidate that comes before the answer waits for it', async () => {
  const identity = 'early-trickler';
  const token = await server.token({ identity, room: 'early-candidates' });
  const sub = () => server.findParticipant(identity).sub;
  const taken = () => sub().iceTransports[0].connection.remoteCandidates.map((c) => `${c.host}:${c.port}`);
  const sendingPair = () => server.snapshot().find((r) => r.name === 'early-candidates').participants[0].subscriberPair;
  const pc = createPeerConnection();
  try {
    const first = await SignalClient.open(server.url, token);
    const join = await first.next('join');
    const joined = await answerApart(pc, await first.next('offer'));
    first.send('answer', joined.answer);
    first.send('trickle', joined.trickle);
    await waitFor(sendingPair, 'the subscriber connection up');
    first.close();
    const resumed = await SignalClient.open(server.url, token, { reconnect: '1', sid: join.participant.sid });
    await resumed.next('reconnect');
    const { answer, trickle, address } = await answerApart(pc, await resumed.next('offer'));
    resumed.send('trickle', trickle);
    // Messages are taken in order: once the update is seen, the trickle has been taken too.
    resumed.send('updateMetadata', new lk.UpdateParticipantMetadata({ attributes: { step: 'trickled' }, requestId: 1 }));
    await resumed.next('update', { pred: (u) => u.participants.some((p) => p.attributes.step === 'trickled') });
    assert.deepEqual(taken(), [], 'no candidate taken before the answer');
    assert.equal(sendingPair(), null, 'nothing sent while the restart waits for the answer');
    resumed.send('answer', answer);
    await waitFor(() => taken().includes(address), () => `the candidate taken with the answer: ${taken()}`);
    await waitFor(sendingPair, 'the subscriber connection up again', 10000);
    resumed.close();
  } finally {
    await pc.close();
  }
});

test('server leaves carry their reason and action, and the others see the participant go', async (t) => {
  const cases = [
    { reason: 'SERVER_SHUTDOWN', action: 'DISCONNECT' },
    { reason: 'PARTICIPANT_REMOVED', action: 'DISCONNECT' },
    { reason: 'ROOM_DELETED', action: 'DISCONNECT' },
    { reason: 'STATE_MISMATCH', action: 'RECONNECT' },
    { reason: 'MIGRATION', action: 'RESUME' },
  ];
  for (const c of cases) {
    await t.test(`${c.reason} / ${c.action}`, async () => {
      const room = `leave-${c.reason}`;
      const watcher = await open('watcher', room);
      const victim = await open('victim', room);
      await victim.next('join');
      await server.leave('victim', { reason: c.reason, action: c.action, room });
      const leave = await victim.next('leave');
      assert.equal(leave.reason, lk.DisconnectReason[c.reason]);
      assert.equal(leave.action, lk.LeaveRequest_Action[c.action]);
      assert.equal(leave.canReconnect, c.action !== 'DISCONNECT');
      await victim.closed;
      if (c.action !== 'RESUME') {
        const gone = await watcher.next('update', {
          pred: (u) => u.participants.some((p) => p.identity === 'victim' && p.state === lk.ParticipantInfo_State.DISCONNECTED),
        });
        assert.equal(gone.participants[0].disconnectReason, lk.DisconnectReason[c.reason]);
      }
      watcher.close();
    });
  }
});

test('a second join with the same identity pushes out the first', async () => {
  const first = await open('twin', 'dupes');
  await first.next('join');
  const second = await open('twin', 'dupes');
  await second.next('join');
  const leave = await first.next('leave');
  assert.equal(leave.reason, lk.DisconnectReason.DUPLICATE_IDENTITY);
  second.close();
});

test('a dropped socket closes without a close frame and without a leave', async () => {
  const c = await open('dropped', 'drops');
  await c.next('join');
  server.dropSocket('dropped');
  const closed = await c.closed;
  assert.equal(closed.code, 1006);
  assert.equal(c.messages.some((m) => m.case === 'leave'), false);
});

test('the control API mints tokens that join, and lists rooms', async () => {
  const base = `${server.url.replace('ws', 'http')}/control`;
  const res = await fetch(`${base}/token`, { method: 'POST', body: JSON.stringify({ identity: 'ctl', room: 'ctl-room' }) });
  const { token, url } = await res.json();
  assert.equal(url, server.url);
  const c = await SignalClient.open(url, token);
  await c.next('join');
  const rooms = await (await fetch(`${base}/rooms`)).json();
  assert.deepEqual(rooms.find((r) => r.name === 'ctl-room').participants.map((p) => p.identity), ['ctl']);
  const bad = await fetch(`${base}/leave`, { method: 'POST', body: JSON.stringify({ identity: 'ctl', reason: 'NO_SUCH_REASON' }) });
  assert.equal(bad.status, 400);
  c.close();
});

test('descriptions for clients: inactive sections not rejected, only loopback candidates', () => {
  const sdp = 'v=0\r\nm=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:0\r\na=inactive\r\n'
    + 'a=candidate:1 1 udp 2116026367 127.0.0.1 40000 typ host generation 0 ufrag u\r\n'
    + 'a=candidate:2 1 udp 2116026367 192.0.2.2 40001 typ host generation 0 ufrag u\r\n'
    + 'm=audio 0 UDP/TLS/RTP/SAVPF 111\r\na=mid:1\r\na=recvonly\r\n'
    + 'm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:2\r\na=sendonly\r\na=msid:- track-cid\r\n';
  const out = sdpForClient(sdp);
  assert.match(out, /m=audio 9 [^\r]*\r\na=mid:0/);
  assert.match(out, /m=audio 0 [^\r]*\r\na=mid:1/, 'a really rejected section stays rejected');
  assert.match(out, / 127\.0\.0\.1 40000 typ host/);
  assert.doesNotMatch(out, /192\.0\.2\.2/);
  const msids = msidByMid(sdp);
  assert.deepEqual(msids.get('2'), { stream: '-', track: 'track-cid' });
  assert.equal(msids.get('0'), null);
});

test('a stereo track\'s section offers Opus in stereo, other sections stay as they were', () => {
  const section = (mid, fmtp) => `\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=mid:${mid}\r\na=rtpmap:111 opus/48000/2${fmtp}`;
  const sdp = `v=0${section('0', '\r\na=fmtp:111 minptime=10;stereo=0')}${section('1', '')}${section('2', '\r\na=fmtp:111 minptime=10')}\r\n`;
  const out = opusStereo(sdp, new Set(['0', '1']));
  assert.equal(out, `v=0${section('0', '\r\na=fmtp:111 minptime=10;stereo=1;sprop-stereo=1')}`
    + `${section('1', '\r\na=fmtp:111 stereo=1;sprop-stereo=1')}${section('2', '\r\na=fmtp:111 minptime=10')}\r\n`);
});
