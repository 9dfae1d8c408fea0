// One participant: its signalling socket, its two peer connections (the client's publisher
// connection, answered here, and the subscriber connection offered from here), its published
// tracks and its subscriptions to other participants' tracks.
import { randomBytes } from 'node:crypto';
import * as lk from '@livekit/protocol';
import { createPeerConnection, candidateToInit, audioLevelOf, Forwarder } from './media.js';

export const newSid = (prefix) => `${prefix}_${randomBytes(6).toString('base64url')}`;

// The msid track id of every m-section of an SDP, by mid.
export function msidByMid(sdp) {
  const out = new Map();
  for (const section of sdp.split(/\r?\nm=/).slice(1)) {
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const msid = /\r?\na=msid:(\S+) (\S+)/.exec(section);
    if (mid !== undefined) out.set(mid, msid ? { stream: msid[1], track: msid[2] } : null);
  }
  return out;
}

// werift marks an inactive m-section with port 0, which means "rejected" to other stacks;
// a rejected section inside the BUNDLE group makes libwebrtc refuse the whole answer.
export function unrejectInactive(sdp) {
  return sdp.split(/(?=\r?\nm=)/).map((section) => (
    /\r?\na=inactive/.test(section) ? section.replace(/(\r?\nm=\w+) 0 /, '$1 9 ') : section
  )).join('');
}

// werift advertises every host address but binds its sockets to the loopback address only
// (the stand-in serves this machine alone), so only loopback candidates can answer.
export const isLoopbackCandidate = (line) => / 127\.0\.0\.1 \d+ typ /.test(line);

// The description as the client should see it.
export function sdpForClient(sdp) {
  return unrejectInactive(sdp).split(/(?<=\n)/)
    .filter((line) => !line.startsWith('a=candidate:') || isLoopbackCandidate(line)).join('');
}

// Marks Opus as stereo in the audio sections of `mids`, as a server does for a track published
// in stereo, so that a subscriber that honours it decodes both channels.
export function opusStereo(sdp, mids) {
  return sdp.split(/(?=\r?\nm=)/).map((section) => {
    const mid = /\r?\na=mid:(\S+)/.exec(section)?.[1];
    const pt = /\r?\na=rtpmap:(\d+) opus\//i.exec(section)?.[1];
    if (!section.startsWith('\r\nm=audio') && !section.startsWith('\nm=audio')) return section;
    if (!mids.has(mid) || pt === undefined) return section;
    const fmtp = new RegExp(`(\\r?\\na=fmtp:${pt} )([^\\r\\n]*)`);
    const stereo = (params) => [...params.split(';').filter((p) => p && !/^\s*(sprop-)?stereo=/.test(p)),
      'stereo=1', 'sprop-stereo=1'].join(';');
    return fmtp.test(section)
      ? section.replace(fmtp, (_, head, params) => head + stereo(params))
      : section.replace(new RegExp(`(\\r?\\na=rtpmap:${pt} [^\\r\\n]*)`), `$1\r\na=fmtp:${pt} ${stereo('')}`);
  }).join('');
}

export class Participant {
  constructor(room, claims, clientInfo, log) {
    this.room = room;
    this.log = log;
    this.sid = newSid('PA');
    this.identity = claims.sub;
    this.name = claims.name ?? '';
    this.metadata = claims.metadata ?? '';
    this.attributes = { ...(claims.attributes ?? {}) };
    const grant = claims.video ?? {};
    this.permission = new lk.ParticipantPermission({
      canSubscribe: grant.canSubscribe ?? true,
      canPublish: grant.canPublish ?? true,
      canPublishData: grant.canPublishData ?? true,
      canUpdateMetadata: grant.canUpdateOwnMetadata ?? false,
      hidden: grant.hidden ?? false,
    });
    this.clientInfo = clientInfo;
    this.autoSubscribe = true;
    this.joinedAtMs = BigInt(Date.now());
    this.version = 1;
    this.state = lk.ParticipantInfo_State.JOINING;
    this.tracks = new Map(); // sid -> { info, forwarder }
    this.pendingTracks = new Map(); // cid -> TrackInfo, announced but without media yet
    this.publishedCids = new Set(); // client track ids whose media is bound to a track
    this.answersLost = 0; // answers a fault kept from the client (see SfuServer.ignoreAddTrack)
    this.boundTracks = new Set(); // werift receive tracks already published
    this.subscriptions = new Map(); // track sid -> { transceiver, track, forwarder }
    this.ws = null;
    this.faults = { ignorePings: false };
    this.closed = false;
    this.offerId = 0;
    this.subNegotiating = false;
    this.subPending = false;
    this.subCandidatesEarly = []; // the client's subscriber candidates that came before its answer
    this.levels = []; // audio levels (-dBov) seen since the last speaker tick
    this.onAudioLevel = null; // (level) => void: sees each audio packet's level as it arrives (benchmarks)
    this.speaking = false;
    this.signalLog = [];
  }

  info() {
    return new lk.ParticipantInfo({
      sid: this.sid, identity: this.identity, name: this.name, state: this.state,
      tracks: [...this.tracks.values()].map((t) => t.info),
      metadata: this.metadata, attributes: this.attributes,
      joinedAt: this.joinedAtMs / 1000n, joinedAtMs: this.joinedAtMs,
      version: this.version, permission: this.permission,
      isPublisher: this.tracks.size > 0, kind: lk.ParticipantInfo_Kind.STANDARD,
    });
  }

  bump() {
    this.version++;
  }

  // Keeps the start of the signalling exchange (what tests and the control API show).
  note(entry) {
    if (this.signalLog.length < 200) this.signalLog.push(entry);
  }

  send(kind, value) {
    if (!this.ws || this.ws.readyState !== 1) return;
    this.note(`out:${kind}`);
    this.ws.send(new lk.SignalResponse({ message: { case: kind, value } }).toBinary());
  }

  // Takes a signalling socket. A client that stops pinging for longer than the ping timeout
  // loses the socket, as a production server does.
  attach(ws) {
    this.ws = ws;
    this.lastPingMs = Date.now();
    ws.on('message', (data, isBinary) => this.onMessage(data, isBinary));
    const timeoutMs = this.room.config.pingTimeoutS * 1000;
    const tickMs = 250;
    let lastTickMs = Date.now();
    const watchdog = setInterval(() => {
      // A tick that comes late means this process was stalled (a loaded machine): pings that came
      // meanwhile wait unread behind this timer, so the stall is not held against the client.
      const now = Date.now();
      const stalledMs = now - lastTickMs - tickMs;
      lastTickMs = now;
      if (stalledMs > tickMs) this.lastPingMs += stalledMs;
      if (this.ws !== ws || ws.readyState > 1) clearInterval(watchdog);
      else if (now - this.lastPingMs > timeoutMs) {
        this.log(`${this.identity}: no ping for ${timeoutMs} ms, closing the socket`);
        clearInterval(watchdog);
        ws.terminate();
      }
    }, tickMs);
    watchdog.unref();
  }

  // Sets up both peer connections; the subscriber one is offered at once when it is primary.
  async startTransports(subscriberPrimary) {
    this.pub = createPeerConnection(this.room.config.videoCodecs);
    this.sub = createPeerConnection(this.room.config.videoCodecs);
    for (const [pc, target] of [[this.pub, lk.SignalTarget.PUBLISHER], [this.sub, lk.SignalTarget.SUBSCRIBER]]) {
      // Candidates are held back until the description they belong to has been sent:
      // werift finds them while the description is being set.
      pc.heldCandidates = [];
      pc.descriptionSent = false;
      pc.onIceCandidate.subscribe((candidate) => {
        if (!candidate || !isLoopbackCandidate(` ${candidate.candidate} `)) return;
        const msg = new lk.TrickleRequest({ candidateInit: candidateToInit(candidate), target });
        if (pc.descriptionSent) this.send('trickle', msg);
        else pc.heldCandidates.push(msg);
      });
      pc.connectionStateChange.subscribe((state) => {
        this.log(`${this.identity} ${target === lk.SignalTarget.PUBLISHER ? 'pub' : 'sub'} ${state}`);
        if (state === 'connected') this.room.markActive(this);
      });
    }
    this.pub.onTrack.subscribe((track) => this.onPublisherTrack(track));
    if (subscriberPrimary) {
      // A data channel gives the subscriber connection something to connect before any
      // track exists, as the client waits for its primary connection.
      this.sub.createDataChannel('_reliable', { ordered: true });
      this.sub.createDataChannel('_lossy', { ordered: false, maxRetransmits: 0 });
      await this.negotiateSubscriber();
    }
  }

  // Sends a description and then the candidates found while it was made.
  sendDescription(pc, kind, description) {
    this.send(kind, description);
    pc.descriptionSent = true;
    for (const msg of pc.heldCandidates.splice(0)) this.send('trickle', msg);
  }

  async negotiateSubscriber({ iceRestart = false } = {}) {
    if (this.closed) return;
    if (this.subNegotiating) {
      this.subPending = true;
      return;
    }
    this.subNegotiating = true;
    this.subOffered = false;
    const offer = await this.sub.createOffer({ iceRestart });
    await this.sub.setLocalDescription(offer);
    const midToTrackId = {};
    const stereoMids = new Set();
    for (const [trackSid, s] of this.subscriptions) {
      if (!s.transceiver.mid) continue;
      midToTrackId[s.transceiver.mid] = trackSid;
      if (s.stereo) stereoMids.add(s.transceiver.mid);
    }
    this.sendDescription(this.sub, 'offer', new lk.SessionDescription({
      type: 'offer', sdp: opusStereo(sdpForClient(this.sub.localDescription.sdp), stereoMids), id: ++this.offerId, midToTrackId,
    }));
    this.subOffered = true;
  }

  // After a resume a production server restarts ICE on the subscriber connection, which offers
  // it again: an offer that went out on the lost socket, or the client's answer to it, leaves
  // no negotiation waiting for ever. An offer still being made goes out on the new socket.
  async restartSubscriber() {
    if (this.closed || !this.sub || (this.subNegotiating && !this.subOffered)) return;
    this.subNegotiating = false;
    this.subCandidatesEarly = []; // of the credentials the restart replaces
    await this.negotiateSubscriber({ iceRestart: true });
  }

  async onMessage(data, isBinary) {
    let req;
    try {
      if (!isBinary) throw new Error('text frame');
      req = lk.SignalRequest.fromBinary(new Uint8Array(data));
    } catch (e) {
      this.log(`${this.identity}: undecodable signal message (${e.message})`);
      return;
    }
    const { case: kind, value } = req.message;
    this.note(`in:${kind}`);
    if (kind === 'trickle') this.log(`${this.identity} trickle ${value.target} ${value.candidateInit}`);
    // Pings are taken as they arrive, as a server's read loop does: one queued behind a slow
    // description would make a live connection look lost.
    if (kind === 'ping' || kind === 'pingReq') return this.handle(kind, value);
    // One message at a time, in order: a trickle must not overtake the offer it belongs to.
    this.chain = (this.chain ?? Promise.resolve()).then(() => this.handle(kind, value)).catch((e) => {
      this.log(`${this.identity}: ${kind} failed: ${e.stack}`);
    });
    await this.chain;
  }

  async handle(kind, value) {
    switch (kind) {
      case 'ping':
        this.lastPingMs = Date.now();
        if (!this.faults.ignorePings) this.send('pong', BigInt(Date.now()));
        return;
      case 'pingReq':
        this.lastPingMs = Date.now();
        if (!this.faults.ignorePings) {
          this.send('pongResp', new lk.Pong({ lastPingTimestamp: value.timestamp, timestamp: BigInt(Date.now()) }));
        }
        return;
      case 'offer':
        return this.onPublisherOffer(value);
      case 'answer':
        // The answer to an offer a later one replaced (after a resume): that one's answer comes.
        if (value.id && value.id !== this.offerId) return;
        await this.sub.setRemoteDescription({ type: 'answer', sdp: value.sdp });
        this.subNegotiating = false;
        for (const init of this.subCandidatesEarly.splice(0)) await this.sub.addIceCandidate(init);
        if (this.subPending) {
          this.subPending = false;
          await this.negotiateSubscriber();
        }
        return;
      case 'trickle': {
        const init = JSON.parse(value.candidateInit || '{}');
        if (!init.candidate) return;
        // A client trickles as it gathers, so its candidates can come before its answer. Taken
        // then, they start checks without its credentials, which fail their integrity check; after
        // a resume's ICE restart that left the client deaf for seconds. Held until the answer, as
        // a production server holds them.
        if (value.target === lk.SignalTarget.SUBSCRIBER && this.subNegotiating && this.subOffered) {
          this.subCandidatesEarly.push(init);
          return;
        }
        const pc = value.target === lk.SignalTarget.SUBSCRIBER ? this.sub : this.pub;
        await pc.addIceCandidate(init);
        return;
      }
      case 'addTrack':
        return this.onAddTrack(value);
      case 'mute':
        return this.room.setMuted(this, value.sid, value.muted);
      case 'updateMetadata':
        return this.onUpdateMetadata(value);
      case 'subscription': {
        const sids = [...value.trackSids, ...value.participantTracks.flatMap((pt) => pt.trackSids)];
        for (const sid of sids) {
          if (!value.subscribe) {
            this.unsubscribe(sid);
            continue;
          }
          const found = this.room.findTrack(sid);
          if (found) this.subscribe(found.owner, found.info, found.forwarder, { asked: true });
        }
        return;
      }
      case 'leave':
        return this.room.remove(this, lk.DisconnectReason.CLIENT_INITIATED, { notifySelf: false });
      default:
        // Subscription settings, layers, sync state and the like change nothing here.
        return;
    }
  }

  onAddTrack(req) {
    if (!this.permission.canPublish) {
      this.send('requestResponse', new lk.RequestResponse({
        reason: lk.RequestResponse_Reason.NOT_ALLOWED, message: 'no permission to publish',
        request: { case: 'addTrack', value: req },
      }));
      return;
    }
    // A client track id already announced or published is queued behind that track, as a
    // production server does: the request gets no answer of its own while the first is pending
    // or published (its answer would come once that track is unpublished, which no test here
    // needs).
    if (this.pendingTracks.has(req.cid) || this.publishedCids.has(req.cid)) {
      this.send('requestResponse', new lk.RequestResponse({
        reason: lk.RequestResponse_Reason.QUEUED, request: { case: 'addTrack', value: req },
      }));
      return;
    }
    const info = new lk.TrackInfo({
      sid: newSid('TR'), type: req.type, name: req.name, muted: req.muted, source: req.source,
      width: req.width, height: req.height, disableDtx: req.disableDtx, stereo: req.stereo,
      disableRed: req.disableRed, stream: req.stream, audioFeatures: req.audioFeatures,
      mimeType: req.type === lk.TrackType.VIDEO ? 'video/VP8' : 'audio/opus',
    });
    this.pendingTracks.set(req.cid, info);
    if (this.room.config.addTrackIgnored.has(this.identity)) return this.loseAnswer('trackPublished');
    this.send('trackPublished', new lk.TrackPublishedResponse({ cid: req.cid, track: info }));
  }

  async onPublisherOffer(sd) {
    this.lastPublisherOffer = sd.sdp;
    // werift would hand an inactive transceiver of this connection to a section that is new
    // in a re-offer, losing the old section (libwebrtc clients keep unused receive sections);
    // marking them as used keeps every section on its own transceiver.
    for (const t of this.pub.getTransceivers()) t.usedForSender = true;
    await this.pub.setRemoteDescription({ type: 'offer', sdp: sd.sdp });
    const answer = await this.pub.createAnswer();
    await this.pub.setLocalDescription(answer);
    if (this.room.config.offersIgnored.has(this.identity)) return this.loseAnswer('answer');
    this.sendDescription(this.pub, 'answer', new lk.SessionDescription({
      type: 'answer', sdp: sdpForClient(this.pub.localDescription.sdp), id: sd.id,
    }));
  }

  onPublisherTrack(track) {
    const transceiver = this.pub.getTransceivers().find((t) => t.receiver.tracks.includes(track));
    const mid = transceiver?.mid;
    // A re-offer announces the sections already published again.
    if (this.boundTracks.has(track)) return;
    const msid = msidByMid(this.lastPublisherOffer ?? '').get(mid);
    let cid = msid?.track;
    if (!cid || !this.pendingTracks.has(cid)) {
      // Fall back to the oldest announced track of the same kind.
      const type = track.kind === 'video' ? lk.TrackType.VIDEO : lk.TrackType.AUDIO;
      cid = [...this.pendingTracks].find(([, info]) => info.type === type)?.[0];
    }
    const info = cid && this.pendingTracks.get(cid);
    if (!info) {
      this.log(`${this.identity}: media without an announced track (mid ${mid})`);
      return;
    }
    this.pendingTracks.delete(cid);
    this.publishedCids.add(cid);
    this.boundTracks.add(track);
    info.mid = mid ?? '';
    const forwarder = new Forwarder(track.kind);
    forwarder.requestKeyFrame = () => {
      if (track.ssrc) transceiver.receiver.sendRtcpPLI(track.ssrc);
    };
    track.onReceiveRtp.subscribe((packet) => {
      // The codec the publisher sends with, as negotiated: the one its packets carry.
      forwarder.codec ??= transceiver?.codecs?.find((c) => c.payloadType === packet.header.payloadType)?.mimeType;
      forwarder.push(packet);
      if (track.kind === 'audio') {
        const level = audioLevelOf(packet, this.pub.extIdUriMap);
        if (level !== null) {
          this.levels.push(level);
          this.onAudioLevel?.(level);
        }
      }
    });
    this.room.publish(this, info, forwarder);
  }

  // An answer that a fault keeps from the client, as when it goes out on a socket that is lost.
  loseAnswer(kind) {
    this.answersLost++;
    this.log(`${this.identity}: ${kind} not sent (answers are lost)`);
  }

  onUpdateMetadata(req) {
    if (!this.permission.canUpdateMetadata) {
      this.send('requestResponse', new lk.RequestResponse({
        requestId: req.requestId, reason: lk.RequestResponse_Reason.NOT_ALLOWED,
        message: 'does not have permission to update own metadata',
        request: { case: 'updateMetadata', value: req },
      }));
      return;
    }
    if (req.name) this.name = req.name;
    if (req.metadata) this.metadata = req.metadata;
    // Attributes merge: a key with an empty value is deleted, others are set, the rest stay.
    for (const [key, val] of Object.entries(req.attributes)) {
      if (val === '') delete this.attributes[key];
      else this.attributes[key] = val;
    }
    this.room.changed(this);
    // Newer clients wait for this confirmation of their request.
    this.send('requestResponse', new lk.RequestResponse({
      requestId: req.requestId, reason: lk.RequestResponse_Reason.OK, request: { case: 'updateMetadata', value: req },
    }));
  }

  // Subscribes to another participant's track: automatically unless the client joined with
  // auto_subscribe=0, then only when it asks.
  subscribe(owner, info, forwarder, { asked = false } = {}) {
    if (this.closed || this.subscriptions.has(info.sid) || !this.permission.canSubscribe) return;
    if (!asked && !this.autoSubscribe) return;
    const streamId = `${owner.sid}|${info.sid}`;
    const { track, stream } = forwarder.attach(streamId, info.sid);
    const transceiver = this.sub.addTransceiver(track, { direction: 'sendonly', streams: [stream] });
    transceiver.sender.trackId = info.sid;
    transceiver.sender.setStreams([stream]);
    transceiver.sender.onRtcp.subscribe((rtcp) => forwarder.onSubscriberRtcp(rtcp));
    this.subscriptions.set(info.sid, { transceiver, track, forwarder, stereo: info.stereo });
    this.negotiateSubscriber();
  }

  unsubscribe(trackSid) {
    const s = this.subscriptions.get(trackSid);
    if (!s) return;
    this.subscriptions.delete(trackSid);
    s.forwarder.detach(s.track);
    if (this.closed) return;
    try {
      this.sub.removeTrack(s.transceiver.sender);
    } catch (e) {
      this.log(`${this.identity}: removing ${trackSid}: ${e.message}`);
    }
    this.negotiateSubscriber();
  }

  async close() {
    if (this.closed) return;
    this.closed = true;
    for (const sid of [...this.subscriptions.keys()]) this.unsubscribe(sid);
    if (this.ws && this.ws.readyState <= 1) this.ws.close(1000, 'closed');
    await Promise.allSettled([this.pub?.close(), this.sub?.close()]);
  }
}
