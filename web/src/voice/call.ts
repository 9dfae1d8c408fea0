// The voice controller: joins and leaves voice channels on the native engine or, when that is
// switched off, on the in-page engine (page_room.ts), keeps the call's live fields of the voice
// store up to date from the engine's events, and pushes the user's audio settings into the
// running call.
//
// Order comes from one join generation: every join and every leave moves it on, every step of a
// join that finds it moved stops silently, and the event channel of an older call delivers
// nothing. The native commands that start and end a session run one after another, so a leave
// that arrives while a connect is still under way disconnects the session that connect makes
// instead of racing past it.

import { translate } from '../i18n/translate';
import { api } from '../services/api';
import { loadLiveKit } from '../services/livekit_module';
import { playTone } from '../services/tones';
import { fireCommand, inShell, invokeCommand, openChannel, type ShellChannel } from '../shell/bridge';
import { resetMicLevel, useMicLevel } from '../stores/mic_level';
import { showVoiceNote, useVoice, type DeviceNotice, type VoiceNetwork } from '../stores/voice';
import { flushDiagnostics, recordDiagnostics, setupOfCall, numbersOfEvent } from './diagnostics';
import {
  applyElementVolumes,
  connectVoiceRoom,
  createVoiceRoom,
  forgetPageRoom,
  kMicFailed,
  refreshRoomParticipants,
  restartPageMic,
  startRoomStats,
  switchPageDevice,
  updateMicStateInPage,
} from './page_room';
import { arrivalsAndDepartures, isMicOn, isSilenced, participantsFromState, type NativeParticipant } from './rules';

export { kMicFailed };

/** The engine's output gain and every element volume are the chosen level times this. */
export const kOutputScale = 0.5;
/** The `gateDb` value that selects the native chain's automatic gate. */
export const kAutoGateMarker = 1;
export const kLocalSpeakingDb = -45;
export const kLocalSpeakingHoldMs = 350;

const kTag = 'voice';

export const kConnectFailed =
  'Ses sunucusuna bağlanılamadı. İnternet bağlantını kontrol et; sorun sürerse ses sunucusu kapalı olabilir.';
export const kJoinFailed = 'Kanala bağlanılamadı';
export const kConnectionLost = 'Ses bağlantısı koptu';
export const kSuppressionLighter = 'Bilgisayarın yetişemediği için gürültü engelleme bu görüşmede hafif moda alındı.';

let generation = 0;
let nativeActive = false;
/** The native session's connect has completed: before it the engine has no session to update. */
let nativeConnected = false;
let lastSilenced: '1' | '0' | null = null;
let events: ShellChannel | null = null;
let lastLocalSpeech = -Infinity;
let speakingTimer: ReturnType<typeof setTimeout> | null = null;
let micQueue: Promise<void> = Promise.resolve();
let sessionQueue: Promise<unknown> = Promise.resolve();
const deviceListeners = new Set<(notice: DeviceNotice) => void>();

/** Runs a session command (connect or disconnect) after the previous one has settled. */
function inSessionOrder<T>(run: () => Promise<T>): Promise<T> {
  const next = sessionQueue.then(run, run);
  sessionQueue = next.catch(() => undefined);
  return next;
}

function logFailure(what: string, error: unknown): void {
  console.warn(`${kTag}: ${what}: ${error instanceof Error ? error.message : String(error)}`);
}

function nativeEngineChosen(): boolean {
  return inShell && useVoice.getState().nativeEngine;
}

function anyMicPipeline(): boolean {
  // The in-page pipelines register here once the page's audio graph runs them.
  return livePipelineCount() > 0;
}

let livePipelineCount: () => number = () => 0;

/** The audio graph tells the controller how many in-page pipelines run (their meters win). */
export function countLivePipelinesWith(count: () => number): void {
  livePipelineCount = count;
}

/** Joins a voice channel; a running call ends first. */
export async function joinVoice(channelId: string): Promise<void> {
  const g = ++generation;
  teardownVoice();
  useVoice.setState({
    channelId,
    status: 'connecting',
    error: null,
    participants: [],
    network: null,
    needsAudioUnlock: false,
  });
  try {
    const grant = await api.voiceToken(channelId);
    if (g !== generation) return;
    useVoice.setState({ serverMuted: grant.serverMuted === true });
    if (!nativeEngineChosen()) {
      await joinInPage(grant.url, grant.token, g);
      return;
    }
    try {
      await connectNativeVoice(grant.url, grant.token, g);
    } catch (error) {
      logFailure('connect', error);
      throw new Error(translate(kConnectFailed));
    }
    if (g !== generation) return;
    nativeConnected = true;
    useVoice.setState({ status: 'connected', needsAudioUnlock: false });
    applyOutputLevels();
    applyInputSettings();
    const s = useVoice.getState();
    fireCommand(kTag, 'voice_set_trim', { enabled: s.trimDelay });
    fireCommand(kTag, 'voice_set_priority', { enabled: s.raisePriority });
    await applyMicState();
  } catch (error) {
    if (g !== generation) return;
    teardownVoice();
    useVoice.setState({
      channelId: null,
      status: 'idle',
      participants: [],
      error: error instanceof Error ? error.message : translate(kJoinFailed),
    });
  }
}

async function joinInPage(url: string, token: string, g: number): Promise<void> {
  // The room client's first load; failing it is failing to connect.
  const livekit = await loadLiveKit().catch((error: unknown) => {
    logFailure('connect', error);
    throw new Error(translate(kConnectFailed));
  });
  if (g !== generation) return;
  const room = createVoiceRoom(livekit);
  try {
    await connectVoiceRoom(room, url, token, loseCall);
  } catch (error) {
    logFailure('connect', error);
    throw new Error(translate(kConnectFailed));
  }
  if (g !== generation) return;
  useVoice.setState({ status: 'connected', needsAudioUnlock: !room.canPlaybackAudio });
  refreshRoomParticipants();
  startRoomStats(room);
  await applyMicState();
}

async function connectNativeVoice(url: string, token: string, g: number): Promise<void> {
  const channel = openChannel((message) => {
    if (g === generation) handleVoiceEvent(message);
  });
  events = channel;
  nativeActive = true;
  lastSilenced = null;
  const s = useVoice.getState();
  await inSessionOrder(() =>
    invokeCommand('voice_connect', {
      url,
      token,
      device: s.nativeMicDevice,
      speaker: s.nativeSpeakerDevice,
      suppression: s.noiseMode,
      echoCancellation: s.echoCancellation,
      onEvent: channel.ref,
    }),
  );
}

/** Releases everything of the current call; the store's call fields are the caller's. */
export function teardownVoice(): void {
  flushDiagnostics();
  useVoice.setState({ deviceNotice: null });
  forgetPageRoom();
  events?.close();
  events = null;
  if (speakingTimer !== null) clearTimeout(speakingTimer);
  speakingTimer = null;
  lastLocalSpeech = -Infinity;
  if (nativeActive) {
    nativeActive = false;
    nativeConnected = false;
    inSessionOrder(() => invokeCommand('voice_disconnect')).catch((error: unknown) => logFailure('disconnect', error));
    resetMicLevel();
  }
}

/** Leaves the call; the user's own mute and deafen stay as they are for the next one. */
export function leaveVoice(): void {
  generation++;
  teardownVoice();
  useVoice.setState({
    channelId: null,
    status: 'idle',
    participants: [],
    network: null,
    error: null,
    needsAudioUnlock: false,
    serverMuted: false,
  });
}

/** The call is over without the user asking (the engine lost it). */
function loseCall(): void {
  generation++;
  teardownVoice();
  useVoice.setState({
    channelId: null,
    status: 'idle',
    participants: [],
    network: null,
    deviceNotice: null,
    serverMuted: false,
    needsAudioUnlock: false,
    error: translate(kConnectionLost),
  });
}

type VoiceEvent = { type?: unknown } & Record<string, unknown>;

function numberOrNull(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/** One message of the native call's event channel. */
export function handleVoiceEvent(message: unknown): void {
  if (typeof message !== 'object' || message === null) return;
  const event = message as VoiceEvent;
  switch (event.type) {
    case 'status':
      if (event.status === 'reconnecting' || event.status === 'connected') useVoice.setState({ status: event.status });
      break;
    case 'disconnected':
      loseCall();
      break;
    case 'level': {
      // A level the engine could not measure is silence, never speech.
      const db = numberOrNull(event.db) ?? -100;
      const open = event.open === true;
      noteLocalLevel(db, open);
      if (!anyMicPipeline()) useMicLevel.setState({ db, open });
      break;
    }
    case 'network':
      handleNetwork(event);
      break;
    case 'suppression':
      showVoiceNote(translate(kSuppressionLighter));
      break;
    case 'device':
      handleDeviceEvent(event);
      break;
    case 'state':
      if (Array.isArray(event.participants)) handleState(event.participants as NativeParticipant[]);
      break;
    default:
      break;
  }
}

function handleNetwork(event: VoiceEvent): void {
  const s = useVoice.getState();
  if (s.channelId !== null) {
    recordDiagnostics(s.channelId, true, numbersOfEvent(event, s.participants.length), setupOfCall(event, s));
  }
  const transport = event.transport === 'UDP' || event.transport === 'TCP' ? event.transport : null;
  const network: VoiceNetwork = {
    rttMs: numberOrNull(event.rttMs),
    transport,
    jitterBufferMs: numberOrNull(event.jitterBufferMs),
  };
  const gaps = numberOrNull(event.playbackGaps);
  const cushion = numberOrNull(event.sendCushionMs);
  const sendGaps = numberOrNull(event.sendGaps);
  const cleanup = numberOrNull(event.cleanupMs);
  if (gaps !== null && cushion !== null && sendGaps !== null && cleanup !== null) {
    network.engine = {
      playbackGaps: gaps,
      playbackQueueMs: numberOrNull(event.playbackQueueMs),
      deliveryWaitMs: numberOrNull(event.deliveryWaitMs),
      sendCushionMs: cushion,
      sendGaps,
      cleanupMs: cleanup,
    };
  }
  useVoice.setState({ network });
}

function handleState(list: NativeParticipant[]): void {
  const s = useVoice.getState();
  const speaking = performance.now() - lastLocalSpeech < kLocalSpeakingHoldMs;
  const participants = participantsFromState(list, s, speaking);
  useVoice.setState({ participants });
  // The first list of a call is everyone already there: nobody came or went yet.
  if (s.participants.length === 0) return;
  const { joined, left } = arrivalsAndDepartures(s.participants, participants);
  if (joined) playTone('join');
  if (left) playTone('leave');
}

function setLocalSpeaking(speaking: boolean): void {
  const { participants } = useVoice.getState();
  const local = participants.find((p) => p.isLocal);
  if (!local || local.speaking === speaking) return;
  useVoice.setState({ participants: participants.map((p) => (p.isLocal ? { ...p, speaking } : p)) });
}

function noteLocalLevel(db: number, open: boolean): void {
  if (!open || db < kLocalSpeakingDb) return;
  lastLocalSpeech = performance.now();
  setLocalSpeaking(true);
  if (speakingTimer !== null) clearTimeout(speakingTimer);
  speakingTimer = setTimeout(() => {
    speakingTimer = null;
    setLocalSpeaking(false);
  }, kLocalSpeakingHoldMs);
}

function handleDeviceEvent(event: VoiceEvent): void {
  const kind = event.kind === 'output' ? 'output' : 'input';
  const lost = event.lost === true;
  const s = useVoice.getState();
  const mutedForIt = kind === 'output' && lost && !s.muted && !s.deafened;
  if (mutedForIt) {
    useVoice.setState({ muted: true });
    void applyMicState();
  }
  const notice: DeviceNotice = {
    kind,
    previous: typeof event.previous === 'string' ? event.previous : '',
    name: typeof event.name === 'string' ? event.name : '',
    lost,
    mutedForIt,
  };
  useVoice.setState({ deviceNotice: notice });
  for (const listener of [...deviceListeners]) listener(notice);
}

/** Calls the listener with every new device notice; returns the function that stops it. */
export function onDeviceNotice(listener: (notice: DeviceNotice) => void): () => void {
  deviceListeners.add(listener);
  return () => deviceListeners.delete(listener);
}

/** Queues a microphone update after the previous one, whatever became of it. */
export function applyMicState(): Promise<void> {
  micQueue = micQueue.then(updateMicState, updateMicState);
  return micQueue;
}

async function updateMicState(): Promise<void> {
  if (!nativeActive) {
    await updateMicStateInPage();
    return;
  }
  // While the session connects the engine answers with success and sends nothing; remembering
  // that as sent would skip the session's first attribute. The join applies the state once the
  // connect has completed.
  if (!nativeConnected) return;
  const g = generation;
  try {
    const on = isMicOn(useVoice.getState());
    await invokeCommand('voice_set_mic', { enabled: on });
    // An update of a call that has ended meanwhile stops here: the value it would remember as
    // sent belongs to the old session, and the next session's first attribute must still go out.
    if (g !== generation) return;
    if (!on && !anyMicPipeline()) resetMicLevel();
    const v = isSilenced(useVoice.getState()) ? '1' : '0';
    if (v !== lastSilenced) {
      await invokeCommand('voice_set_attributes', { attributes: { silenced: v } });
      if (g !== generation) return;
      lastSilenced = v;
    }
    const { participants } = useVoice.getState();
    useVoice.setState({ participants: participants.map((p) => (p.isLocal ? { ...p, muted: v === '1' } : p)) });
  } catch (error) {
    logFailure('microphone update', error);
    if (g !== generation || !nativeActive) return;
    // Show "muted" only once the microphone is known to be off; one that cannot be switched
    // off either may still be sending, so the call ends rather than pretend.
    try {
      await invokeCommand('voice_set_mic', { enabled: false });
    } catch (again) {
      logFailure('switching the microphone off', again);
      if (g !== generation) return;
      leaveVoice();
      useVoice.setState({ muted: true, error: translate(kMicFailed) });
      return;
    }
    useVoice.setState({ muted: true, error: translate(kMicFailed) });
  }
}

/** Pushes output gain, soundboard volume and every per-person volume into the running call. */
export function applyOutputLevels(): void {
  applyElementVolumes();
  if (!nativeActive) return;
  const s = useVoice.getState();
  fireCommand(kTag, 'voice_set_output', { gain: s.deafened ? 0 : s.outputVolume * kOutputScale });
  fireCommand(kTag, 'voice_set_sound_volume', { volume: s.soundVolume });
  for (const [identity, volume] of Object.entries(s.volumes)) {
    fireCommand(kTag, 'voice_set_volume', { identity, volume });
  }
}

/** Pushes the microphone gain and gate into the running call. */
export function applyInputSettings(): void {
  if (!nativeActive) return;
  const s = useVoice.getState();
  fireCommand(kTag, 'voice_set_input', { gain: s.inputGain, gateDb: s.gateAuto ? kAutoGateMarker : s.gateThresholdDb });
}

function inCall(): boolean {
  const s = useVoice.getState();
  return s.channelId !== null && s.status !== 'idle';
}

function rejoin(): void {
  const { channelId } = useVoice.getState();
  if (channelId !== null && inCall()) void joinVoice(channelId);
}

/** The setters of the voice settings: each stores its value, then reaches the running call. */
export const voiceSetters = {
  setNativeEngine(on: boolean): void {
    useVoice.setState({ nativeEngine: on });
    rejoin();
  },
  /** Stores the mode; a failure to restart the in-page microphone with it rejects. */
  async setNoiseMode(mode: 'standard' | 'enhanced'): Promise<void> {
    useVoice.setState({ noiseMode: mode });
    if (nativeActive || useVoice.getState().nativeEngine) rejoin();
    else await reportFailure('restarting the microphone', restartPageMic());
  },
  async setEchoCancellation(on: boolean): Promise<void> {
    useVoice.setState({ echoCancellation: on });
    if (nativeActive) rejoin();
    else if (!useVoice.getState().nativeEngine) await reportFailure('restarting the microphone', restartPageMic());
  },
  setTrimDelay(on: boolean): void {
    useVoice.setState({ trimDelay: on });
    if (nativeActive) fireCommand(kTag, 'voice_set_trim', { enabled: on });
  },
  setRaisePriority(on: boolean): void {
    useVoice.setState({ raisePriority: on });
    if (nativeActive) fireCommand(kTag, 'voice_set_priority', { enabled: on });
  },
  setGateAuto(on: boolean): void {
    useVoice.setState({ gateAuto: on });
    applyInputSettings();
  },
  setGateThreshold(db: number): void {
    useVoice.setState({ gateThresholdDb: db });
    pipelineSettings.setThreshold(db);
    applyInputSettings();
  },
  setInputGain(gain: number): void {
    useVoice.setState({ inputGain: gain });
    pipelineSettings.setGain(gain);
    applyInputSettings();
  },
  setSoundVolume(volume: number): void {
    useVoice.setState({ soundVolume: volume });
    applyOutputLevels();
  },
  setOutputVolume(volume: number): void {
    useVoice.setState({ outputVolume: volume });
    pipelineSettings.setOutputLevel(volume * kOutputScale);
    applyOutputLevels();
  },
  setUserVolume(identity: string, volume: number): void {
    useVoice.setState((s) => ({ volumes: { ...s.volumes, [identity]: volume } }));
    applyOutputLevels();
  },
  selectNativeMic(device: string | null): void {
    useVoice.setState({ nativeMicDevice: device });
    if (nativeActive && inCall()) setVoiceDevices();
  },
  selectNativeSpeaker(device: string | null): void {
    useVoice.setState({ nativeSpeakerDevice: device });
    if (nativeActive && inCall()) setVoiceDevices();
  },
  /**
   * Switches the page's device of one kind. A device that cannot be used is not kept: the
   * stored choice (and the page's output) go back to the one before, and the promise rejects.
   */
  async selectWebDevice(kind: 'audioinput' | 'audiooutput', id: string | null): Promise<void> {
    const field = kind === 'audioinput' ? 'micId' : 'speakerId';
    const before = useVoice.getState()[field];
    const apply = (device: string | null) =>
      Promise.all([
        kind === 'audiooutput' ? pipelineSettings.setOutputDevice(device) : undefined,
        switchPageDevice(kind, device),
      ]);
    useVoice.setState({ [field]: id });
    try {
      await apply(id);
    } catch (error) {
      logFailure(`switching the ${kind}`, error);
      if (useVoice.getState()[field] === id) {
        useVoice.setState({ [field]: before });
        apply(before).catch((again: unknown) => logFailure(`switching the ${kind} back`, again));
      }
      throw error;
    }
  },
};

/** Logs a failure of `work` and passes it on to the control that asked. */
async function reportFailure(what: string, work: Promise<void>): Promise<void> {
  try {
    await work;
  } catch (error) {
    logFailure(what, error);
    throw error;
  }
}

function setVoiceDevices(): void {
  const s = useVoice.getState();
  fireCommand(kTag, 'voice_set_devices', { device: s.nativeMicDevice, speaker: s.nativeSpeakerDevice });
}

/** What the page's audio graph takes from the settings; it fills these in when it loads. */
export const pipelineSettings = {
  setThreshold: (_db: number): void => undefined,
  setGain: (_gain: number): void => undefined,
  setOutputLevel: (_gain: number): void => undefined,
  setOutputDevice: (_id: string | null): Promise<void> => Promise.resolve(),
};

export function clearVoiceError(): void {
  useVoice.setState({ error: null });
}

export function dismissDeviceNotice(): void {
  useVoice.setState({ deviceNotice: null });
}

/** Device names of the native side. */
export function listNativeInputs(): Promise<string[]> {
  return invokeCommand<string[]>('native_mic_devices');
}

export function listNativeOutputs(): Promise<string[]> {
  return invokeCommand<string[]>('voice_output_devices');
}

/** Moves on with every join and leave: work begun under an older value belongs to a call that is gone. */
export function joinGeneration(): number {
  return generation;
}

/** The native engine runs a call (for the tray, the diagnostics and tests). */
export function nativeEngineActive(): boolean {
  return nativeActive;
}
