// The soundboard: a server's shared clips, played into the call one at a time (the native engine
// takes them as raw samples, an in-page call a "soundboard" track of its room) and heard locally
// through the page's output chain, previews heard only here, and the checks a file passes before
// it is uploaded.
//
// One clip at a time for the whole page: `lockedUntil` is infinite while a clip is being
// prepared, the clip's end once it plays, and free at once when playing fails or is refused.

import type { Room } from 'livekit-client';
import { audioContext, outputGain } from '../audio/graph';
import { translate } from '../i18n/translate';
import { api } from '../services/api';
import { loadedLiveKit } from '../services/livekit_module';
import { invokeCommand } from '../shell/bridge';
import { useVoice } from '../stores/voice';
import { joinGeneration, nativeEngineActive } from './call';
import { currentPageRoom, kSoundboardTrackName } from './page_room';

/** Every clip, sent or heard, is scaled by this before anything else. */
export const kClipGain = 0.5;
export const kMaxUploadBytes = 1048576;
/** The native engine takes clips of up to a minute. */
export const kMaxClipSeconds = 60;
/** An uploaded clip's name is cut to this many characters. */
export const kMaxNameLength = 40;

export const kTooLarge = 'Dosya çok büyük (en fazla 1 MB).';
export const kNotAudio = 'Bu dosya ses olarak açılamadı.';
export const kTooLong = 'Ses çok uzun (en fazla 60 saniye).';

/** The part of an audio buffer a clip needs. */
export type ClipBuffer = Pick<AudioBuffer, 'numberOfChannels' | 'length' | 'duration' | 'getChannelData'>;

/** Samples encoded between two pauses for the page's other work: five seconds of clip. */
export const kEncodeSlice = 240000;

// Writes samples [from, to) of the clip body; typed loops and byte stores, as a minute of clip
// is millions of samples.
function encodeRange(channels: Float32Array[], out: Uint8Array, from: number, to: number): void {
  const count = channels.length;
  for (let i = from; i < to; i++) {
    let sum = 0;
    for (let c = 0; c < count; c++) sum += channels[c]![i]!;
    const mean = count > 0 ? sum / count : 0;
    const sample = Math.min(32767, Math.max(-32768, Math.floor(mean * kClipGain * 32767 + 0.5)));
    out[2 * i] = sample & 0xff;
    out[2 * i + 1] = (sample >> 8) & 0xff;
  }
}

function channelsOf(buffer: ClipBuffer): Float32Array[] {
  return Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
}

/**
 * The clip body of `voice_play_sound`: one 16-bit little-endian sample per frame, the mean of
 * the frame's channels times the clip gain, halves rounded upwards.
 */
export function encodeClip(buffer: ClipBuffer): Uint8Array {
  const out = new Uint8Array(buffer.length * 2);
  encodeRange(channelsOf(buffer), out, 0, buffer.length);
  return out;
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

/** encodeClip a slice at a time, letting the page run between slices (a minute is 12 slices). */
export async function encodeClipInSlices(
  buffer: ClipBuffer,
  slice = kEncodeSlice,
  pause: () => Promise<void> = nextTask,
): Promise<Uint8Array> {
  const channels = channelsOf(buffer);
  const out = new Uint8Array(buffer.length * 2);
  for (let from = 0; from < buffer.length; from += slice) {
    if (from > 0) await pause();
    encodeRange(channels, out, from, Math.min(buffer.length, from + slice));
  }
  return out;
}

/** The name a file uploads under: without its last extension, cut to what the service takes. */
export function clipName(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const base = (dot >= 0 ? fileName.slice(0, dot) : fileName).slice(0, kMaxNameLength).trim();
  return base === '' ? translate('Ses') : base;
}

/**
 * Checks a chosen file before anything is sent: its size, that the page can decode it, and its
 * length. A failure is an Error with the message to show.
 */
export async function checkClipFile(
  file: Pick<Blob, 'size' | 'arrayBuffer'>,
  decode: (bytes: ArrayBuffer) => Promise<Pick<AudioBuffer, 'duration' | 'length'>> = (bytes) =>
    audioContext().decodeAudioData(bytes),
): Promise<void> {
  if (file.size > kMaxUploadBytes) throw new Error(translate(kTooLarge));
  let decoded: Pick<AudioBuffer, 'duration' | 'length'>;
  try {
    decoded = await decode(await file.arrayBuffer());
  } catch {
    throw new Error(translate(kNotAudio));
  }
  if (decoded.length === 0) throw new Error(translate(kNotAudio));
  if (decoded.duration > kMaxClipSeconds) throw new Error(translate(kTooLong));
}

const clips = new Map<string, AudioBuffer>();
let soundboardGain: GainNode | null = null;
let lockedUntil = 0;

function localGain(): GainNode {
  if (!soundboardGain) {
    const ctx = audioContext();
    soundboardGain = ctx.createGain();
    soundboardGain.gain.value = useVoice.getState().soundVolume;
    soundboardGain.connect(outputGain());
  }
  return soundboardGain;
}

useVoice.subscribe((s, before) => {
  if (soundboardGain && s.soundVolume !== before.soundVolume) soundboardGain.gain.value = s.soundVolume;
});

// The page's one soundboard source, whose sound goes into in-page calls.
let pageSource: MediaStreamAudioDestinationNode | null = null;

function soundboardSource(): MediaStreamAudioDestinationNode {
  if (!pageSource) {
    pageSource = audioContext().createMediaStreamDestination();
    pageSource.channelCount = 1;
  }
  return pageSource;
}

/** The part of a room the soundboard track is published through. */
export type SoundboardRoom = Pick<Room, 'localParticipant'>;

const publishedIn = new WeakMap<SoundboardRoom, Promise<unknown>>();

/**
 * Publishes the soundboard into a room once: each room gets a copy of the page's track, since a
 * room stops the tracks it published when it disconnects, and the page's own track must outlive
 * every call. A failed publish lets the next clip try again.
 */
export function publishSoundboardTrack(room: SoundboardRoom, source: MediaStreamTrack): Promise<unknown> {
  let published = publishedIn.get(room);
  if (published === undefined) {
    const copy = source.clone();
    published = room.localParticipant
      .publishTrack(copy, { name: kSoundboardTrackName, source: loadedLiveKit().Track.Source.Unknown })
      .catch((error: unknown) => {
        publishedIn.delete(room);
        copy.stop();
        throw error;
      });
    publishedIn.set(room, published);
  }
  return published;
}

export async function loadSoundClip(id: string): Promise<AudioBuffer> {
  const cached = clips.get(id);
  if (cached) return cached;
  const bytes = await api.fetchSound(id);
  const buffer = await audioContext().decodeAudioData(bytes);
  clips.set(id, buffer);
  return buffer;
}

export function forgetClip(id: string): void {
  clips.delete(id);
}

/** What playing a clip needs from the page; the live page's parts unless a test gives its own. */
export interface ClipPlayer {
  now(): number;
  /** The native engine runs the call. */
  engineActive(): boolean;
  /** The in-page call's room, if the call runs in the page. */
  pageRoom(): SoundboardRoom | null;
  generation(): number;
  load(id: string): Promise<ClipBuffer>;
  /** Native engine: sends the clip body. */
  send(body: Uint8Array): Promise<unknown>;
  /** In-page engine: makes sure the room carries the soundboard track. */
  publishTo(room: SoundboardRoom): Promise<unknown>;
  /** Plays the buffer through the clip gain: into the in-page call when `toRoom`, locally too unless `silent`. */
  play(buffer: ClipBuffer, silent: boolean, toRoom: boolean): void;
}

const livePlayer: ClipPlayer = {
  now: () => Date.now(),
  engineActive: nativeEngineActive,
  pageRoom: currentPageRoom,
  generation: joinGeneration,
  async load(id) {
    await audioContext().resume();
    return loadSoundClip(id);
  },
  send: (body) => invokeCommand('voice_play_sound', body),
  publishTo: (room) => publishSoundboardTrack(room, soundboardSource().stream.getAudioTracks()[0]!),
  play(buffer, silent, toRoom) {
    const ctx = audioContext();
    const gain = ctx.createGain();
    gain.gain.value = kClipGain;
    const source = ctx.createBufferSource();
    source.buffer = buffer as AudioBuffer;
    source.connect(gain);
    if (toRoom) gain.connect(soundboardSource());
    if (!silent) gain.connect(localGain());
    source.start();
  },
};

/**
 * Plays a clip to everyone in the call and, unless deafened, here; returns its length in
 * seconds, or 0 when it was not played (no call, another clip playing, or the call changed
 * while the clip was on its way).
 */
export async function playSoundboard(id: string, player: ClipPlayer = livePlayer): Promise<number> {
  const g = player.generation();
  const room = player.pageRoom();
  if (!player.engineActive() && room === null) return 0;
  if (useVoice.getState().status !== 'connected' || player.now() < lockedUntil) return 0;
  lockedUntil = Infinity;
  try {
    const buffer = await player.load(id);
    const toRoom = !player.engineActive();
    if (!toRoom) await player.send(await encodeClipInSlices(buffer));
    else if (room !== null) await player.publishTo(room);
    // The call changed (or ended) on the way: the clip belongs to a call that is gone.
    if (player.generation() !== g || (toRoom && (room === null || player.pageRoom() !== room))) {
      lockedUntil = 0;
      return 0;
    }
    player.play(buffer, useVoice.getState().deafened, toRoom);
    const seconds = buffer.duration;
    lockedUntil = seconds > 0 ? player.now() + seconds * 1000 : 0;
    return seconds;
  } catch (error) {
    lockedUntil = 0;
    throw error;
  }
}

/** Plays a clip here only: no lock, also while deafened and outside a call. */
export async function previewSound(id: string): Promise<number> {
  await audioContext().resume();
  const buffer = await loadSoundClip(id);
  livePlayer.play(buffer, false, false);
  return buffer.duration;
}

/** For tests: frees the lock as a new page would have it. */
export function resetSoundboardLock(): void {
  lockedUntil = 0;
}
