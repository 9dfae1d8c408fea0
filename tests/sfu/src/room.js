// A room: who is in it, what they publish, and the updates every member is told about.
import * as lk from '@livekit/protocol';
import { newSid } from './participant.js';

// An audio level at or below this (in -dBov, 0 loudest) counts as speaking.
const kSpeakingDbov = 50;

export class Room {
  constructor(name, config, log) {
    this.name = name;
    this.sid = newSid('RM');
    this.config = config;
    this.log = log;
    this.creationMs = BigInt(Date.now());
    this.participants = new Map(); // identity -> Participant
    this.speakerTimer = setInterval(() => this.speakerTick(), config.speakerIntervalMs);
    this.speakerTimer.unref();
  }

  info() {
    return new lk.Room({
      sid: this.sid, name: this.name, creationTime: this.creationMs / 1000n, creationTimeMs: this.creationMs,
      numParticipants: this.participants.size, emptyTimeout: 300, departureTimeout: 20,
    });
  }

  others(p) {
    return [...this.participants.values()].filter((o) => o !== p);
  }

  // Tells every member (the participant itself too) about the participant's new state.
  broadcast(p) {
    const update = new lk.ParticipantUpdate({ participants: [p.info()] });
    for (const o of this.participants.values()) o.send('update', update);
  }

  changed(p) {
    p.bump();
    this.broadcast(p);
  }

  // Adds a participant whose socket is open and sends the join response. Any earlier
  // participant with the same identity is replaced.
  async join(p) {
    const earlier = this.participants.get(p.identity);
    if (earlier) await this.remove(earlier, lk.DisconnectReason.DUPLICATE_IDENTITY, { notifySelf: true });
    this.participants.set(p.identity, p);
    p.state = lk.ParticipantInfo_State.JOINED;
    const config = this.config;
    p.send('join', new lk.JoinResponse({
      room: this.info(),
      participant: p.info(),
      otherParticipants: this.others(p).map((o) => o.info()),
      serverVersion: '1.9.0',
      serverRegion: 'local',
      serverInfo: new lk.ServerInfo({
        edition: lk.ServerInfo_Edition.Standard, version: '1.9.0', protocol: config.serverProtocol,
        region: 'local', nodeId: 'stand-in',
      }),
      iceServers: [],
      subscriberPrimary: config.subscriberPrimary,
      pingInterval: config.pingIntervalS,
      pingTimeout: config.pingTimeoutS,
      clientConfiguration: new lk.ClientConfiguration({
        resumeConnection: config.allowResume ? lk.ClientConfigSetting.ENABLED : lk.ClientConfigSetting.DISABLED,
      }),
    }));
    for (const o of this.others(p)) o.send('update', new lk.ParticipantUpdate({ participants: [p.info()] }));
    await p.startTransports(config.subscriberPrimary);
    for (const o of this.others(p)) {
      for (const t of o.tracks.values()) p.subscribe(o, t.info, t.forwarder);
    }
  }

  findTrack(trackSid) {
    for (const owner of this.participants.values()) {
      const t = owner.tracks.get(trackSid);
      if (t) return { owner, info: t.info, forwarder: t.forwarder };
    }
    return null;
  }

  markActive(p) {
    if (p.state !== lk.ParticipantInfo_State.JOINED || !this.participants.has(p.identity)) return;
    p.state = lk.ParticipantInfo_State.ACTIVE;
    this.changed(p);
  }

  publish(p, info, forwarder) {
    p.tracks.set(info.sid, { info, forwarder });
    this.changed(p);
    for (const o of this.others(p)) o.subscribe(p, info, forwarder);
  }

  setMuted(p, trackSid, muted) {
    // A track announced but not yet carrying media takes the state with it when it does.
    for (const info of p.pendingTracks.values()) {
      if (info.sid === trackSid) info.muted = muted;
    }
    const t = p.tracks.get(trackSid);
    if (!t || t.info.muted === muted) return;
    t.info.muted = muted;
    this.changed(p);
  }

  // Takes a participant out: the others see it disconnected and lose its tracks. With
  // notifySelf the participant is first told to leave with the reason.
  async remove(p, reason, { notifySelf, action = lk.LeaveRequest_Action.DISCONNECT } = {}) {
    if (this.participants.get(p.identity) !== p) return;
    this.participants.delete(p.identity);
    if (notifySelf) {
      p.send('leave', new lk.LeaveRequest({
        reason, action, canReconnect: action !== lk.LeaveRequest_Action.DISCONNECT,
      }));
    }
    p.state = lk.ParticipantInfo_State.DISCONNECTED;
    p.bump();
    const gone = p.info();
    gone.disconnectReason = reason;
    for (const o of this.participants.values()) {
      for (const trackSid of p.tracks.keys()) o.unsubscribe(trackSid);
      o.send('update', new lk.ParticipantUpdate({ participants: [gone] }));
    }
    await p.close();
    this.log(`${p.identity} left ${this.name} (${lk.DisconnectReason[reason]})`);
  }

  // Every tick: who is speaking, from the audio levels the publishers' packets carry. When
  // anything changed, every member gets all current speakers plus those who just stopped:
  // some clients merge the list, others take it as the whole set.
  speakerTick() {
    let changed = false;
    const speakers = [];
    for (const p of this.participants.values()) {
      const loudest = p.levels.length ? Math.min(...p.levels) : 127;
      p.levels = [];
      const audible = [...p.tracks.values()].some((t) => t.info.type === lk.TrackType.AUDIO && !t.info.muted);
      const speaking = audible && loudest <= kSpeakingDbov;
      if (speaking !== p.speaking) changed = true;
      if (speaking || p.speaking) {
        speakers.push(new lk.SpeakerInfo({ sid: p.sid, level: speaking ? 10 ** (-loudest / 20) : 0, active: speaking }));
      }
      p.speaking = speaking;
    }
    if (!changed) return;
    const msg = new lk.SpeakersChanged({ speakers });
    for (const o of this.participants.values()) o.send('speakersChanged', msg);
  }

  async close(reason = lk.DisconnectReason.ROOM_DELETED) {
    clearInterval(this.speakerTimer);
    for (const p of [...this.participants.values()]) await this.remove(p, reason, { notifySelf: true });
  }
}
