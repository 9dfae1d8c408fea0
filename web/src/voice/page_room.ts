// The in-page voice engine: a call run inside the web view by the LiveKit room client, for when
// the native engine is switched off. The microphone goes out through the page's microphone
// pipeline, every remote audio track plays through an audio element of the page at its element
// volume, and the room's events keep the voice store's participants and status up to date.
//
// One room is current at a time. Every handler but the one for an unsubscribed track acts only
// while its room is still the current one, so the events of a room being torn down change
// nothing; the voice controller decides when a room is made and when it is forgotten.

import type { LocalAudioTrack, RemoteParticipant, RemoteTrack, RemoteTrackPublication, Room } from 'livekit-client';
import { audioContext, captureConstraints, micSettings } from '../audio/graph';
import { createMicTrackProcessor } from '../audio/mic_processor';
import { translate } from '../i18n/translate';
import { loadedLiveKit, type LiveKit } from '../services/livekit_module';
import { connectRoom } from '../services/room_connect';
import { playTone } from '../services/tones';
import { useVoice, type VoiceParticipant, type VoiceState } from '../stores/voice';
import { pollRoomStats, type StatsEntries } from './room_stats';
import { isMicOn, isSilenced } from './rules';

export const kSoundboardTrackName = 'soundboard';
export const kProcessingFailed = 'Ses işleme başlatılamadı. Mikrofon işlenmeden gönderiliyor.';
export const kMicFailed = 'Mikrofona erişilemiyor. İzni ve seçili cihazı kontrol et.';
const kOutputScale = 0.5;

/**
 * The most packets (20 ms of sound each) the audio jitter buffer of a call's peer connection
 * holds; beyond it the buffer drops what it holds and starts afresh. When a loaded machine stalls
 * the page, the packets held up meanwhile arrive at once: Chromium's default of 200 packets (4 s)
 * kept them all and played the call 1.4 s and more late (the native engine about 0.3 s), shedding
 * the surplus by only a few percent a second. Quick catching up sheds it faster.
 */
export const kJitterBufferMaxPackets = 25;

/** Chromium's own peer connection settings for the audio jitter buffer (the shell enables them). */
export const kCallConnection = {
  rtcAudioJitterBufferMaxPackets: kJitterBufferMaxPackets,
  rtcAudioJitterBufferFastAccelerate: true,
} as RTCConfiguration;

interface RemoteAudio {
  element: HTMLMediaElement;
  identity: string;
  soundboard: boolean;
}

let current: Room | null = null;
let stopStats: (() => void) | null = null;
const remoteAudioElements = new Map<RemoteTrack, RemoteAudio>();
/** Microphone tracks that already carry their processor. */
const processedTracks = new WeakSet<LocalAudioTrack>();

function logFailure(what: string, error: unknown): void {
  console.warn(`voice: ${what}: ${error instanceof Error ? error.message : String(error)}`);
}

/** The in-page room of the running call, if the call runs in the page. */
export function currentPageRoom(): Room | null {
  return current;
}

/** The volume of a remote audio element: the person's volume and the output level, or the soundboard's too. */
export function elementVolume(
  s: Pick<VoiceState, 'deafened' | 'volumes' | 'outputVolume' | 'soundVolume'>,
  identity: string,
  soundboard: boolean,
): number {
  if (s.deafened) return 0;
  const person = s.volumes[identity] ?? 1;
  return Math.min(1, person * s.outputVolume * kOutputScale * (soundboard ? s.soundVolume : 1));
}

export function applyElementVolumes(): void {
  const s = useVoice.getState();
  for (const audio of remoteAudioElements.values()) {
    audio.element.volume = elementVolume(s, audio.identity, audio.soundboard);
  }
}

/**
 * A new room of the loaded room client, made current, with its handlers; not connected.
 * `connectVoiceRoom` connects it and gives it the handler of its loss.
 */
export function createVoiceRoom(livekit: LiveKit): Room {
  const { RoomEvent, Track } = livekit;
  const s = useVoice.getState();
  const room = new livekit.Room({
    audioCaptureDefaults: captureConstraints(s.micId, micSettings(s)),
    ...(s.speakerId ? { audioOutput: { deviceId: s.speakerId } } : {}),
    publishDefaults: { dtx: true, red: true },
    // Remote sound plays through page audio elements, whose volume is the element volume.
    webAudioMix: false,
  });
  current = room;
  const ours = () => current === room;
  const refresh = () => {
    if (ours()) refreshRoomParticipants();
  };

  room.on(
    RoomEvent.TrackSubscribed,
    (track: RemoteTrack, publication: RemoteTrackPublication, who: RemoteParticipant) => {
      if (!ours() || track.kind !== Track.Kind.Audio) return;
      const element = track.attach();
      element.hidden = true;
      document.body.append(element);
      remoteAudioElements.set(track, {
        element,
        identity: who.identity,
        soundboard: publication.trackName === kSoundboardTrackName,
      });
      applyElementVolumes();
    },
  );
  room.on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => {
    for (const element of track.detach()) element.remove();
    remoteAudioElements.get(track)?.element.remove();
    remoteAudioElements.delete(track);
  });
  room.on(RoomEvent.AudioPlaybackStatusChanged, () => {
    if (ours()) useVoice.setState({ needsAudioUnlock: !room.canPlaybackAudio });
  });
  room.on(RoomEvent.Reconnecting, () => {
    if (ours()) useVoice.setState({ status: 'reconnecting' });
  });
  room.on(RoomEvent.Reconnected, () => {
    if (!ours()) return;
    useVoice.setState({ status: 'connected' });
    refreshRoomParticipants();
  });
  room.on(RoomEvent.ParticipantConnected, () => {
    if (!ours()) return;
    refreshRoomParticipants();
    playTone('join');
  });
  room.on(RoomEvent.ParticipantDisconnected, () => {
    if (!ours()) return;
    refreshRoomParticipants();
    playTone('leave');
  });
  for (const event of [
    RoomEvent.TrackMuted,
    RoomEvent.TrackUnmuted,
    RoomEvent.TrackPublished,
    RoomEvent.TrackUnpublished,
    RoomEvent.LocalTrackPublished,
    RoomEvent.LocalTrackUnpublished,
    RoomEvent.ActiveSpeakersChanged,
    RoomEvent.ParticipantAttributesChanged,
  ]) {
    room.on(event, refresh);
  }
  return room;
}

/**
 * Connects a room of `createVoiceRoom`, its peer connections with the bounded jitter buffer (the
 * room's reconnects keep the settings). Once connected, its disconnect runs `onLost` while it is
 * still the current room (the voice controller ends the call as lost); a connect that fails is
 * only the rejection, never a loss.
 */
export function connectVoiceRoom(room: Room, url: string, token: string, onLost: () => void): Promise<void> {
  return connectRoom(
    room,
    url,
    token,
    () => {
      if (current === room) onLost();
    },
    { rtcConfig: kCallConnection },
  );
}

/** Ends the current room: its statistics, its elements, then its handlers, and only then the connection. */
export function forgetPageRoom(): void {
  const room = current;
  current = null;
  stopStats?.();
  stopStats = null;
  for (const [track, audio] of remoteAudioElements) {
    track.detach(audio.element);
    audio.element.remove();
  }
  remoteAudioElements.clear();
  if (room === null) return;
  // Without its handlers the room's own disconnect cannot report a lost call for a leave the user asked for.
  room.removeAllListeners();
  room.disconnect().catch((error: unknown) => logFailure('leaving the room', error));
}

/** The participant list of the store, from the current room: the local participant first. */
export function refreshRoomParticipants(): void {
  const room = current;
  if (room === null) return;
  const s = useVoice.getState();
  const local = room.localParticipant;
  const participants: VoiceParticipant[] = [
    {
      id: local.identity,
      name: local.name || local.identity,
      isLocal: true,
      muted: isSilenced(s),
      speaking: local.isSpeaking,
    },
  ];
  for (const p of room.remoteParticipants.values()) {
    const silenced = p.attributes.silenced;
    participants.push({
      id: p.identity,
      name: p.name || p.identity,
      isLocal: false,
      muted: silenced !== undefined ? silenced === '1' : !p.isMicrophoneEnabled,
      speaking: p.isSpeaking,
    });
  }
  useVoice.setState({ participants });
}

function micTrack(room: Room): LocalAudioTrack | undefined {
  const publication = room.localParticipant.getTrackPublication(loadedLiveKit().Track.Source.Microphone);
  return publication?.audioTrack as LocalAudioTrack | undefined;
}

/** Puts the microphone processor on the room's microphone track, once per track. */
export async function attachMicProcessor(room: Room): Promise<void> {
  const track = micTrack(room);
  if (track === undefined || processedTracks.has(track)) return;
  processedTracks.add(track);
  try {
    await track.setAudioContext(audioContext());
    await track.setProcessor(createMicTrackProcessor());
  } catch (error) {
    logFailure('starting the microphone processing', error);
    if (current === room) useVoice.setState({ error: translate(kProcessingFailed) });
  }
}

/** Tells the others whether this user is silenced, when that changed. */
export async function publishSilenced(room: Room): Promise<void> {
  const v = isSilenced(useVoice.getState()) ? '1' : '0';
  if (room.localParticipant.attributes.silenced === v) return;
  try {
    await room.localParticipant.setAttributes({ silenced: v });
  } catch (error) {
    console.warn(`Could not publish the mute state: ${error instanceof Error ? error.message : String(error)}`);
  }
}

/** The microphone update of an in-page call (run through the controller's queue). */
export async function updateMicStateInPage(): Promise<void> {
  const room = current;
  if (room === null) return;
  const ours = () => current === room;
  try {
    const on = isMicOn(useVoice.getState());
    await room.localParticipant.setMicrophoneEnabled(on);
    if (on && ours()) await attachMicProcessor(room);
    if (ours()) await publishSilenced(room);
  } catch (error) {
    logFailure('microphone update', error);
    if (ours()) useVoice.setState({ muted: true, error: translate(kMicFailed) });
  }
  if (ours()) refreshRoomParticipants();
}

function statsOf(
  pc: { getStats(): Promise<RTCStatsReport> | undefined } | undefined,
): Promise<StatsEntries> | undefined {
  try {
    return pc?.getStats()?.then((report) => [...report.values()] as StatsEntries);
  } catch (error) {
    return Promise.reject(error);
  }
}

/** Feeds the connection numbers of the current room every period until the room is forgotten. */
export function startRoomStats(room: Room): void {
  stopStats?.();
  stopStats = pollRoomStats(
    () => {
      const pcs = room.engine.pcManager;
      return [statsOf(pcs?.publisher), statsOf(pcs?.subscriber)];
    },
    (network) => {
      if (current === room) useVoice.setState({ network });
    },
  );
}

/** From a user gesture: lets the room play sound where the web view held it back. */
export async function unlockAudio(): Promise<void> {
  const room = current;
  if (room === null) return;
  try {
    await room.startAudio();
  } catch (error) {
    logFailure('starting playback', error);
  }
  if (current === room) useVoice.setState({ needsAudioUnlock: !room.canPlaybackAudio });
}

/**
 * A device chosen during an in-page call becomes the room's device of that kind; fails when the
 * room cannot use it (it then keeps the device it had).
 */
export async function switchPageDevice(kind: 'audioinput' | 'audiooutput', id: string | null): Promise<void> {
  const room = current;
  if (room === null) return;
  if (!(await room.switchActiveDevice(kind, id ?? 'default'))) throw new Error(`the room did not switch the ${kind}`);
}

/** Restarts the microphone track with the capture constraints of the current settings; fails as the restart does. */
export async function restartPageMic(): Promise<void> {
  const room = current;
  if (room === null) return;
  const s = useVoice.getState();
  const constraints = captureConstraints(s.micId, micSettings(s));
  room.options.audioCaptureDefaults = constraints;
  await micTrack(room)?.restartTrack(constraints);
}
