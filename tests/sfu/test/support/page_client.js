// Runs inside Chromium (bundled with esbuild): a participant made with livekit-client that
// publishes an oscillator tone and keeps the last samples of every remote audio track.
import { Room, RoomEvent, LocalAudioTrack, Track } from 'livekit-client';

const state = { room: null, ctx: null, heard: {}, events: [], tone: null };
window.sfuPage = state;

function listen(track, identity) {
  const stream = new MediaStream([track.mediaStreamTrack]);
  // Chromium feeds remote WebRTC audio to Web Audio only while a media element plays it.
  const el = new Audio();
  el.srcObject = stream;
  el.muted = true;
  el.play().catch(() => {});
  const src = state.ctx.createMediaStreamSource(stream);
  const analyser = state.ctx.createAnalyser();
  analyser.fftSize = 32768;
  src.connect(analyser);
  state.heard[identity] = analyser;
}

window.sfuJoin = async (url, token, freqHz, amplitude) => {
  const ctx = new AudioContext({ sampleRate: 48000 });
  state.ctx = ctx;
  await ctx.resume();
  // Granting the microphone makes Chromium show real host addresses in its candidates.
  const mic = await navigator.mediaDevices.getUserMedia({ audio: true }).catch(() => null);
  mic?.getTracks().forEach((t) => t.stop());
  const room = new Room({ adaptiveStream: false, dynacast: false });
  state.room = room;
  for (const ev of [RoomEvent.ParticipantConnected, RoomEvent.ParticipantDisconnected, RoomEvent.TrackMuted,
    RoomEvent.TrackUnmuted, RoomEvent.ParticipantAttributesChanged, RoomEvent.Disconnected,
    RoomEvent.Reconnecting, RoomEvent.SignalReconnecting, RoomEvent.Reconnected, RoomEvent.ActiveSpeakersChanged]) {
    room.on(ev, (...args) => state.events.push({ ev, who: args.find((a) => a?.identity)?.identity ?? null, arg: typeof args[0] === 'object' ? null : args[0] }));
  }
  room.on(RoomEvent.TrackSubscribed, (track, pub, participant) => {
    if (track.kind === Track.Kind.Audio) listen(track, participant.identity);
  });
  // The client gives the server 3 s to answer its check of the signalling path; on a loaded
  // machine the page itself may take longer to see the answer the stand-in sent at once, and
  // the client then gives up unless it may try again.
  await room.connect(url, token, { autoSubscribe: true, maxRetries: 3 });
  const osc = ctx.createOscillator();
  osc.frequency.value = freqHz;
  const gain = ctx.createGain();
  gain.gain.value = amplitude;
  const dest = ctx.createMediaStreamDestination();
  osc.connect(gain).connect(dest);
  osc.start();
  const track = new LocalAudioTrack(dest.stream.getAudioTracks()[0], undefined, false, ctx);
  state.tone = await room.localParticipant.publishTrack(track, {
    name: 'microphone', source: Track.Source.Microphone, dtx: false, red: false,
  });
  return { identity: room.localParticipant.identity, sid: room.localParticipant.sid };
};

// Publishes the fake camera, one layer (the stand-in forwards no simulcast).
window.sfuPublishCamera = async () => {
  const cam = await navigator.mediaDevices.getUserMedia({ video: { width: 320, height: 240 } });
  await state.room.localParticipant.publishTrack(cam.getVideoTracks()[0], {
    name: 'camera', source: Track.Source.Camera, simulcast: false, videoCodec: 'vp8',
  });
};

window.sfuHeard = (identity) => {
  const analyser = state.heard[identity];
  if (!analyser) return null;
  const buf = new Float32Array(analyser.fftSize);
  analyser.getFloatTimeDomainData(buf);
  return Array.from(buf.subarray(buf.length - 24000));
};

// What the page has of a remote's audio, for a failure message: its tracks, whether its audio is
// being listened to, the audio context's state and the loudest of the last 0.5 s.
window.sfuListening = (identity) => {
  const samples = window.sfuHeard(identity) ?? [];
  const remote = [...state.room.remoteParticipants.values()].find((p) => p.identity === identity);
  return {
    tracks: remote ? [...remote.trackPublications.values()].map((t) => ({ name: t.trackName, muted: t.isMuted, subscribed: t.isSubscribed })) : null,
    listening: identity in state.heard,
    context: state.ctx?.state ?? null,
    peak: samples.reduce((m, v) => Math.max(m, Math.abs(v)), 0),
  };
};

window.sfuRemotes = () => [...state.room.remoteParticipants.values()].map((p) => ({
  identity: p.identity, attributes: p.attributes, isSpeaking: p.isSpeaking,
  tracks: [...p.trackPublications.values()].map((t) => ({ name: t.trackName, muted: t.isMuted, subscribed: t.isSubscribed })),
}));

window.sfuSetAttributes = (attrs) => state.room.localParticipant.setAttributes(attrs);
window.sfuMute = (muted) => (muted ? state.tone.mute() : state.tone.unmute());
window.sfuLeave = () => state.room.disconnect();
window.sfuEvents = () => state.events.map((e) => ({ ev: e.ev, who: e.who, arg: e.arg ?? null }));
