// Voice session state and audio settings. Twenty settings persist as "morvo-voice" (version 3,
// with a migration from older versions); the call's live fields are volatile and are written
// by the voice controller.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { inShell } from '../shell/bridge';
import { persistedStorage } from './persist_storage';

export type InputMode = 'voice' | 'ptt';
export type NoiseMode = 'standard' | 'enhanced';
/** "idle", "connecting", "connected", "reconnecting", or a status text of the native engine as received. */
export type VoiceStatus = 'idle' | 'connecting' | 'connected' | 'reconnecting' | (string & {});

export interface VoiceSettings {
  /** Participant identity -> playback volume 0..1; 0 silences them for me; missing means 1. */
  volumes: Record<string, number>;
  soundVolume: number;
  micId: string | null;
  speakerId: string | null;
  inputMode: InputMode;
  /** A keyboard event code. */
  pttKey: string | null;
  noiseMode: NoiseMode;
  trimDelay: boolean;
  raisePriority: boolean;
  gateThresholdDb: number;
  gateAuto: boolean;
  /** Microphone gain 0..2. */
  inputGain: number;
  /** Incoming volume 0..2, applied times 0.5. */
  outputVolume: number;
  echoCancellation: boolean;
  nativeMic: boolean;
  nativeEngine: boolean;
  /** Native input device name; null is the system default. */
  nativeMicDevice: string | null;
  nativeSpeakerDevice: string | null;
  muteKey: string | null;
  deafenKey: string | null;
}

export interface VoiceParticipant {
  id: string;
  name: string;
  isLocal: boolean;
  muted: boolean;
  speaking: boolean;
}

export interface VoiceNetwork {
  rttMs: number | null;
  transport: 'UDP' | 'TCP' | null;
  jitterBufferMs: number | null;
  engine?: {
    playbackGaps: number;
    playbackQueueMs: number | null;
    deliveryWaitMs: number | null;
    sendCushionMs: number;
    sendGaps: number;
    cleanupMs: number;
  };
}

export interface DeviceNotice {
  kind: 'input' | 'output';
  previous: string;
  name: string;
  lost: boolean;
  mutedForIt: boolean;
}

export interface VoiceLive {
  channelId: string | null;
  status: VoiceStatus;
  error: string | null;
  muted: boolean;
  serverMuted: boolean;
  deafened: boolean;
  pttHeld: boolean;
  pttGlobal: null | 'ok' | 'permission' | 'unsupported';
  needsAudioUnlock: boolean;
  participants: VoiceParticipant[];
  network: VoiceNetwork | null;
  deviceNotice: DeviceNotice | null;
  note: string | null;
}

export type VoiceState = VoiceSettings & VoiceLive;

export const kVoiceVersion = 3;

export const voiceSettingKeys = [
  'volumes',
  'soundVolume',
  'micId',
  'speakerId',
  'inputMode',
  'pttKey',
  'noiseMode',
  'trimDelay',
  'raisePriority',
  'gateThresholdDb',
  'gateAuto',
  'inputGain',
  'outputVolume',
  'echoCancellation',
  'nativeMic',
  'nativeEngine',
  'nativeMicDevice',
  'nativeSpeakerDevice',
  'muteKey',
  'deafenKey',
] as const satisfies ReadonlyArray<keyof VoiceSettings>;

export function defaultVoiceSettings(shell: boolean = inShell): VoiceSettings {
  return {
    volumes: {},
    soundVolume: 1,
    micId: null,
    speakerId: null,
    inputMode: 'voice',
    pttKey: null,
    noiseMode: shell ? 'enhanced' : 'standard',
    trimDelay: true,
    raisePriority: true,
    gateThresholdDb: -55,
    gateAuto: true,
    inputGain: 1,
    outputVolume: 1,
    echoCancellation: true,
    nativeMic: false,
    nativeEngine: true,
    nativeMicDevice: null,
    nativeSpeakerDevice: null,
    muteKey: null,
    deafenKey: null,
  };
}

export const defaultVoiceLive: VoiceLive = {
  channelId: null,
  status: 'idle',
  error: null,
  muted: false,
  serverMuted: false,
  deafened: false,
  pttHeld: false,
  pttGlobal: null,
  needsAudioUnlock: false,
  participants: [],
  network: null,
  deviceNotice: null,
  note: null,
};

/** Brings a stored state of an older version up to the current one, step by step. */
export function migrateVoice(stored: unknown, version: number, shell: boolean = inShell): Partial<VoiceSettings> {
  const state = { ...((stored ?? {}) as Partial<VoiceSettings>) };
  if (version < 1 && shell) {
    state.nativeEngine = true;
    state.noiseMode = 'enhanced';
  }
  if (version < 2) state.trimDelay = true;
  // Incoming volume used to be applied at full scale; it is now applied times 0.5.
  if (version < 3 && typeof state.outputVolume === 'number' && state.outputVolume < 1) {
    state.outputVolume = state.outputVolume / 0.5;
  }
  return state;
}

export function pickVoiceSettings(state: VoiceState): VoiceSettings {
  const out = {} as Record<string, unknown>;
  for (const key of voiceSettingKeys) out[key] = state[key];
  return out as unknown as VoiceSettings;
}

export const useVoice = create<VoiceState>()(
  persist((): VoiceState => ({ ...defaultVoiceSettings(), ...defaultVoiceLive }), {
    name: 'morvo-voice',
    version: kVoiceVersion,
    storage: persistedStorage<VoiceSettings>(),
    partialize: pickVoiceSettings,
    migrate: (stored, version) => migrateVoice(stored, version) as VoiceState,
  }),
);

export const kVoiceNoteMs = 6000;
let noteTimer: ReturnType<typeof setTimeout> | null = null;

/** Shows a short notice in the voice area; it clears itself after 6 s unless replaced. */
export function showVoiceNote(text: string): void {
  if (noteTimer) clearTimeout(noteTimer);
  useVoice.setState({ note: text });
  noteTimer = setTimeout(() => {
    noteTimer = null;
    useVoice.setState({ note: null });
  }, kVoiceNoteMs);
}
