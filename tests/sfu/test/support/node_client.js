// A participant run by LiveKit's Node SDK (which embeds libwebrtc): joins, publishes a tone,
// records what it hears from others.
import {
  Room, RoomEvent, AudioSource, AudioFrame, AudioStream, VideoStream, LocalAudioTrack, TrackPublishOptions,
  TrackSource, TrackKind,
} from '@livekit/rtc-node';
import { toneFrame } from './tone.js';

const kRate = 48000;
// How much of each track is kept: 10 ms chunks, 20 s (enough for a 14 s clip and its margins).
const kHeardChunks = 2000;

export class NodeClient {
  constructor(identity) {
    this.identity = identity;
    this.room = new Room();
    this.events = [];
    this.heard = new Map(); // "identity:track name" -> recent 10 ms chunks of float samples (each with arrivedAt, ms)
    this.frames = new Map(); // "identity:track name" -> frames received in all
    this.video = new Map(); // "identity:track name" -> { frames, width, height }
    this.tones = [];
    for (const ev of [RoomEvent.ParticipantConnected, RoomEvent.ParticipantDisconnected, RoomEvent.TrackMuted,
      RoomEvent.TrackUnmuted, RoomEvent.ParticipantAttributesChanged, RoomEvent.Disconnected,
      RoomEvent.Reconnecting, RoomEvent.Reconnected, RoomEvent.ActiveSpeakersChanged, RoomEvent.TrackSubscribed]) {
      this.room.on(ev, (...args) => this.events.push({ ev, args, at: Date.now() }));
    }
    this.room.on(RoomEvent.TrackSubscribed, (track, pub, participant) => {
      if (track.kind === TrackKind.KIND_VIDEO) this.watch(new VideoStream(track), `${participant.identity}:${pub.name}`);
      if (track.kind !== TrackKind.KIND_AUDIO) return;
      this.record(new AudioStream(track, kRate, 1), `${participant.identity}:${pub.name}`);
    });
  }

  async record(stream, key) {
    const chunks = [];
    this.heard.set(key, chunks);
    for await (const frame of stream) {
      const f = new Float32Array(frame.data.length);
      for (let i = 0; i < f.length; i++) f[i] = frame.data[i] / 32768;
      f.arrivedAt = Date.now();
      chunks.push(f);
      this.frames.set(key, (this.frames.get(key) ?? 0) + 1);
      if (chunks.length > kHeardChunks) chunks.shift();
    }
  }

  async watch(stream, key) {
    const seen = { frames: 0, width: 0, height: 0 };
    this.video.set(key, seen);
    for await (const { frame } of stream) {
      seen.frames++;
      seen.width = frame.width;
      seen.height = frame.height;
    }
  }

  // The last `ms` milliseconds heard on one track ("identity:track name"), as floats. Asking for
  // more than is kept is an error: a silently shorter stretch cut off what a test meant to measure
  // (6 s kept once, while a noise file measured 13 s, missed most of its words).
  lastHeard(key, ms) {
    if (ms > kHeardChunks * 10) throw new Error(`only ${kHeardChunks * 10} ms of each track are kept, not ${ms}`);
    const chunks = this.heard.get(key) ?? [];
    const frames = chunks.slice(-Math.round(ms / 10));
    const out = new Float32Array(frames.reduce((n, c) => n + c.length, 0));
    let o = 0;
    for (const c of frames) {
      out.set(c, o);
      o += c.length;
    }
    return out;
  }

  async connect(url, token, { autoSubscribe = true } = {}) {
    await this.room.connect(url, token, { autoSubscribe, dynacast: false });
  }

  // Publishes a steady tone as a microphone track named `name`.
  async publishTone(name, freqHz, amplitude) {
    const source = new AudioSource(kRate, 1);
    const track = LocalAudioTrack.createAudioTrack(name, source);
    const options = new TrackPublishOptions();
    options.source = TrackSource.SOURCE_MICROPHONE;
    const pub = await this.room.localParticipant.publishTrack(track, options);
    // A refused frame is counted and the tone goes on: one bad moment of a loaded machine must
    // not silence the track for the rest of the file.
    // stalls counts pauses of over 100 ms between two frames handed over: this process starved,
    // and the listener may hear a gap that is no fault of the path between. (A loop that is
    // behind but hands frames over steadily keeps the sender's queue full, and leaves none.)
    const tone = { source, track, pub, stop: false, refused: 0, lastRefusal: null, stalls: 0 };
    this.tones.push(tone);
    tone.done = (async () => {
      let n = 0;
      const started = Date.now();
      let last = started;
      while (!tone.stop) {
        const now = Date.now();
        if (now - last > 100) tone.stalls += 1;
        last = now;
        const data = toneFrame(freqHz, amplitude, kRate, 480, n);
        n += 480;
        // A capture after the room went away may never settle; do not wait on it forever.
        const captured = source.captureFrame(new AudioFrame(data, kRate, 1, 480)).catch((e) => {
          tone.refused += 1;
          tone.lastRefusal = String(e?.message ?? e);
        });
        await Promise.race([captured, new Promise((r) => setTimeout(r, 100))]);
        const ahead = started + n / 48 - Date.now();
        if (ahead > 20) await new Promise((r) => setTimeout(r, ahead - 20));
      }
    })();
    return tone;
  }

  remote(identity) {
    return this.room.remoteParticipants.get(identity);
  }

  // Stops the tones first: a capture made after the SDK was disposed would start it again
  // and keep the process alive.
  async close() {
    for (const t of this.tones) t.stop = true;
    await Promise.all(this.tones.map((t) => t.done));
    await Promise.all(this.tones.map((t) => t.source.close().catch(() => {})));
    this.tones = [];
    this.closing ??= Promise.race([
      this.room.disconnect().catch(() => {}),
      new Promise((r) => setTimeout(r, 3000)),
    ]);
    await this.closing;
  }
}
