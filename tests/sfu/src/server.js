// The stand-in server: signalling over a binary WebSocket at /rtc, token checks, rooms, and
// a control API for tests (tokens and injected faults). It listens on the loopback only.
import { readFileSync } from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import { WebSocketServer } from 'ws';
import * as lk from '@livekit/protocol';
import { loadConfig } from './config.js';
import { mintToken, checkJoinToken } from './tokens.js';
import { Room } from './room.js';
import { Participant } from './participant.js';
import { handleControl } from './control.js';
import { breakDtls } from './media.js';

// What the client says about itself in the query of the signalling URL.
export function clientInfoFromQuery(q) {
  const sdkNames = { js: lk.ClientInfo_SDK.JS, node: lk.ClientInfo_SDK.NODE, cpp: lk.ClientInfo_SDK.CPP };
  return new lk.ClientInfo({
    sdk: sdkNames[q.get('sdk')] ?? lk.ClientInfo_SDK.UNKNOWN,
    version: q.get('version') ?? '', protocol: Number(q.get('protocol') ?? 0),
    os: q.get('os') ?? '', osVersion: q.get('os_version') ?? '', deviceModel: q.get('device_model') ?? '',
    browser: q.get('browser') ?? '', browserVersion: q.get('browser_version') ?? '',
  });
}

export function tokenFromRequest(req, q) {
  const auth = req.headers.authorization ?? '';
  if (auth.startsWith('Bearer ')) return auth.slice(7);
  return q.get('access_token') ?? '';
}

export class SfuServer {
  constructor(overrides = {}) {
    this.config = loadConfig(overrides);
    this.rooms = new Map();
    this.refusals = []; // { identity, status, message, remaining }
    this.refusedTokens = new Map(); // token -> { status, message }, for the validate call after a refusal
    this.joinsToClose = []; // { identity, remaining }: sockets closed after the upgrade, before the join response
    this.connections = []; // every signalling request seen, for tests that check the sequence
    this.log = this.config.log ? (m) => console.error(`[sfu] ${m}`) : () => {};
    const handler = (req, res) => this.onHttp(req, res);
    // With a certificate the stand-in speaks TLS only (wss:// for clients, https for control).
    this.tls = Boolean(this.config.tlsCertFile && this.config.tlsKeyFile);
    this.http = this.tls
      ? https.createServer({ cert: readFileSync(this.config.tlsCertFile), key: readFileSync(this.config.tlsKeyFile) }, handler)
      : http.createServer(handler);
    this.wss = new WebSocketServer({ noServer: true });
    this.http.on('upgrade', (req, socket, head) => this.onUpgrade(req, socket, head).catch((e) => {
      this.log(`upgrade failed: ${e.stack}`);
      socket.destroy();
    }));
  }

  async start() {
    await new Promise((resolve) => this.http.listen(this.config.port, this.config.host, resolve));
    this.port = this.http.address().port;
    this.url = this.tls ? `wss://${this.config.tlsHostName}:${this.port}` : `ws://${this.config.host}:${this.port}`;
    return this;
  }

  async stop() {
    for (const room of this.rooms.values()) await room.close(lk.DisconnectReason.SERVER_SHUTDOWN);
    this.rooms.clear();
    for (const ws of this.wss.clients) ws.terminate();
    await new Promise((resolve) => this.http.close(resolve));
    this.http.closeAllConnections?.();
  }

  token(opts) {
    return mintToken(this.config, opts);
  }

  room(name) {
    if (!this.rooms.has(name)) this.rooms.set(name, new Room(name, this.config, this.log));
    return this.rooms.get(name);
  }

  findParticipant(identity, roomName) {
    for (const room of this.rooms.values()) {
      if (roomName && room.name !== roomName) continue;
      const p = room.participants.get(identity);
      if (p) return p;
    }
    throw new Error(`no participant ${identity}`);
  }

  // The reason a join would be refused now, or null. Consumes one counted refusal.
  async refusal(token) {
    let claims;
    try {
      claims = await checkJoinToken(this.config, token);
    } catch (e) {
      return { status: 401, message: e.message };
    }
    const r = this.takeCountedFault(this.refusals, claims.sub);
    if (!r) return null;
    const out = { status: r.status, message: r.message };
    this.refusedTokens.set(token, out);
    return out;
  }

  // The first fault of `list` meant for `identity` (or for anyone), used up once its count is.
  takeCountedFault(list, identity) {
    const i = list.findIndex((f) => !f.identity || f.identity === identity);
    if (i < 0) return null;
    const f = list[i];
    if (--f.remaining <= 0) list.splice(i, 1);
    return f;
  }

  onHttp(req, res) {
    const url = new URL(req.url, 'http://x');
    // Browser clients ask the validate endpoint from their page's origin.
    res.setHeader('access-control-allow-origin', '*');
    if (url.pathname.startsWith('/control/')) return handleControl(this, req, res, url);
    if (url.pathname === '/rtc/validate') {
      const token = tokenFromRequest(req, url.searchParams);
      const earlier = this.refusedTokens.get(token);
      const reply = (status, text) => {
        res.writeHead(status, { 'content-type': 'text/plain' });
        res.end(text);
      };
      if (earlier) return reply(earlier.status, earlier.message);
      return checkJoinToken(this.config, token).then(() => reply(200, 'success'), (e) => reply(401, e.message));
    }
    // Newer clients first try a single-connection signalling path; answering it as not found
    // makes them use the two-connection one at /rtc, like against an older server.
    res.writeHead(404, { 'content-type': 'text/plain' });
    res.end('not found');
  }

  async onUpgrade(req, socket, head) {
    const url = new URL(req.url, 'http://x');
    const q = url.searchParams;
    this.connections.push({ path: url.pathname, query: Object.fromEntries(q), authHeader: !!req.headers.authorization });
    const fail = (status, text) => {
      socket.end(`HTTP/1.1 ${status} ${http.STATUS_CODES[status]}\r\nContent-Type: text/plain\r\n`
        + `Content-Length: ${Buffer.byteLength(text)}\r\nConnection: close\r\n\r\n${text}`);
    };
    if (url.pathname !== '/rtc') return fail(404, 'not found');
    const token = tokenFromRequest(req, q);
    const refused = await this.refusal(token);
    if (refused) return fail(refused.status, refused.message);
    const claims = await checkJoinToken(this.config, token);
    const ws = await new Promise((resolve) => this.wss.handleUpgrade(req, socket, head, resolve));
    if (this.takeCountedFault(this.joinsToClose, claims.sub)) {
      this.log(`${claims.sub}: join closed by the test`);
      ws.terminate();
      return;
    }
    const room = this.room(claims.video.room);
    const resumeSid = q.get('reconnect') === '1' ? q.get('sid') : null;
    if (resumeSid) return this.onResume(room, claims, ws, resumeSid);
    const p = new Participant(room, claims, clientInfoFromQuery(q), this.log);
    p.autoSubscribe = q.get('auto_subscribe') !== '0';
    p.attach(ws);
    ws.on('close', () => this.onSocketClosed(room, p, ws));
    this.log(`${p.identity} joins ${room.name} (protocol ${q.get('protocol')}, sdk ${q.get('sdk')})`);
    await room.join(p);
  }

  // A client that lost its socket asks to resume. Without resume support it is told to
  // rejoin from scratch, which the clients handle as a full reconnect.
  onResume(room, claims, ws, sid) {
    const p = room.participants.get(claims.sub);
    const send = (kind, value) => ws.send(new lk.SignalResponse({ message: { case: kind, value } }).toBinary());
    if (!this.config.allowResume || !p || p.sid !== sid) {
      send('leave', new lk.LeaveRequest({
        canReconnect: true, reason: lk.DisconnectReason.STATE_MISMATCH, action: lk.LeaveRequest_Action.RECONNECT,
      }));
      ws.close(1000, 'rejoin');
      return;
    }
    clearTimeout(p.graceTimer);
    p.ws?.terminate();
    p.attach(ws);
    ws.on('close', () => this.onSocketClosed(room, p, ws));
    send('reconnect', new lk.ReconnectResponse({
      iceServers: [], clientConfiguration: new lk.ClientConfiguration({ resumeConnection: lk.ClientConfigSetting.ENABLED }),
    }));
    // Whatever changed while the socket was gone: the whole room, as after a join.
    p.send('update', new lk.ParticipantUpdate({ participants: [...room.participants.values()].map((o) => o.info()) }));
    p.restartSubscriber().catch((e) => this.log(`${p.identity}: subscriber restart failed: ${e.stack}`));
  }

  // A socket that closed without a leave: the participant stays for a while so it can
  // come back, then is removed.
  onSocketClosed(room, p, ws) {
    if (p.ws !== ws || p.closed) return;
    p.graceTimer = setTimeout(() => {
      if (p.ws === ws) room.remove(p, lk.DisconnectReason.SIGNAL_CLOSE, { notifySelf: false });
    }, this.config.resumeGraceMs);
    p.graceTimer.unref();
  }

  // --- injected faults ---

  // Closes a participant's signalling socket abruptly, without a leave.
  dropSocket(identity, room) {
    this.findParticipant(identity, room).ws?.terminate();
  }

  // Breaks the DTLS sessions of both of a participant's connections (a fatal alert on each);
  // the signalling socket stays up.
  failMedia(identity, room) {
    const p = this.findParticipant(identity, room);
    for (const pc of [p.pub, p.sub]) if (pc) breakDtls(pc);
  }

  // Stops (or resumes) answering the participant's pings.
  ignorePings(identity, on = true, room) {
    this.findParticipant(identity, room).faults.ignorePings = on;
  }

  // Sends the participant a signal message every 100 ms (an empty speaker change), as a busy
  // room does, until turned off.
  chatter(identity, on = true, room) {
    const p = this.findParticipant(identity, room);
    clearInterval(p.chatterTimer);
    if (!on) return;
    p.chatterTimer = setInterval(() => {
      if (p.closed) clearInterval(p.chatterTimer);
      else p.send('speakersChanged', new lk.SpeakersChanged({ speakers: [] }));
    }, 100);
    p.chatterTimer.unref();
  }

  // Takes the add-track requests of `identity` but leaves them unanswered (or answers them
  // again), as when the answers go out on a socket that is lost: the tracks are pending, so
  // the same client track id again is only queued. Unlike the faults above it holds across the
  // client's rejoins.
  ignoreAddTrack(identity, on = true) {
    if (on) this.config.addTrackIgnored.add(identity);
    else this.config.addTrackIgnored.delete(identity);
  }

  // The same for the publisher offers of `identity`: each is applied, its answer never sent.
  ignoreOffers(identity, on = true) {
    if (on) this.config.offersIgnored.add(identity);
    else this.config.offersIgnored.delete(identity);
  }

  // Sends the participant a leave with the given reason and action and takes it out of the
  // room (unless the action asks it to resume).
  async leave(identity, { reason = 'SERVER_SHUTDOWN', action = 'DISCONNECT', room } = {}) {
    const p = this.findParticipant(identity, room);
    const reasonValue = typeof reason === 'number' ? reason : lk.DisconnectReason[reason];
    const actionValue = typeof action === 'number' ? action : lk.LeaveRequest_Action[action];
    if (reasonValue === undefined) throw new Error(`unknown reason ${reason}`);
    if (actionValue === undefined) throw new Error(`unknown action ${action}`);
    if (actionValue === lk.LeaveRequest_Action.RESUME) {
      p.send('leave', new lk.LeaveRequest({ reason: reasonValue, action: actionValue, canReconnect: true }));
      p.ws?.close(1000, 'resume');
      return;
    }
    await p.room.remove(p, reasonValue, { notifySelf: true, action: actionValue });
  }

  // Refuses the next `count` joins (of one identity, or of anyone) with an HTTP status.
  refuseTokens({ identity, count = 1, status = 401, message = 'token refused by the test' } = {}) {
    this.refusals.push({ identity, remaining: count, status, message });
  }

  // Accepts the next `count` joins (of one identity, or of anyone) and closes their signalling
  // socket at once, before the join response: a server that goes away during the join.
  closeJoins({ identity, count = 1 } = {}) {
    this.joinsToClose.push({ identity, remaining: count });
  }

  snapshot() {
    return [...this.rooms.values()].map((room) => ({
      name: room.name, sid: room.sid,
      participants: [...room.participants.values()].map((p) => ({
        sid: p.sid, identity: p.identity, name: p.name, state: lk.ParticipantInfo_State[p.state],
        version: p.version, attributes: p.attributes, speaking: p.speaking,
        tracks: [...p.tracks.values()].map(({ info, forwarder }) => ({
          sid: info.sid, name: info.name, type: lk.TrackType[info.type], source: lk.TrackSource[info.source],
          muted: info.muted, stereo: info.stereo, codec: forwarder.codec ?? null, packets: forwarder.packets,
          stereoPackets: forwarder.stereoPackets, subscribers: forwarder.outputs.size,
          copies: forwarder.copies,
        })),
        publisherState: p.pub?.connectionState, subscriberState: p.sub?.connectionState,
        publisherPair: sendingPair(p.pub), subscriberPair: sendingPair(p.sub),
        answersLost: p.answersLost,
        clientProtocol: p.clientInfo.protocol, sdk: lk.ClientInfo_SDK[p.clientInfo.sdk],
        signal: p.signalLog.slice(0, 40),
      })),
    }));
  }
}

// The candidate pair a connection sends on, or null while it has none (its ICE checks are still
// running, after a restart too); the connection state stays "connected" through a restart.
function sendingPair(pc) {
  const pair = pc?.iceTransports[0]?.connection.nominated;
  return pair ? `${pair.localCandidate.host}:${pair.localCandidate.port} -> ${pair.remoteAddr.join(':')}` : null;
}

export async function startServer(overrides) {
  return new SfuServer(overrides).start();
}
