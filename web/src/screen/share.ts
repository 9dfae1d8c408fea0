// Screen sharing from the interface: the own picker over the native source list, the native
// capture and publish, the machine's sound beside it, the service's grant, allowance and stop,
// and the end of a share however it comes (the end button, the capture's "ended", the service's
// end event, leaving or switching voice). Watching another user's share runs in a LiveKit room
// of the page: its picture for the stage, its sound in hidden elements at the share volume.
//
// One share or watch runs at a time. `generation` moves at every end; a step that resumes after
// an await checks it and stops quietly when it moved. A grant the service gave for a share that is then
// given up or fails before it is marked as sharing is stopped at the service, so no phantom
// share keeps counting against the server's allowance.

import type { RemoteTrack, Room } from 'livekit-client';
import { create } from 'zustand';
import { translate } from '../i18n/translate';
import { api } from '../services/api';
import { loadLiveKit } from '../services/livekit_module';
import { connectRoom } from '../services/room_connect';
import type { Id, ScreenGrant, ScreenQuota } from '../services/records';
import type { ScreenEvent } from '../services/realtime_events';
import { playTone } from '../services/tones';
import { invokeCommand, openChannel, ShellError, webViewDisplayCapture, type ShellChannel } from '../shell/bridge';
import { selectedServerId, useNavigationStore } from '../stores/navigation';
import { usePrefs } from '../stores/prefs';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { useVoice } from '../stores/voice';

export interface CaptureSource {
  kind: 'screen' | 'window';
  id: number;
  title: string;
  thumbnail?: string;
  game: boolean;
}

export type PickerState = null | { state: 'loading' } | { state: 'list'; sources: CaptureSource[] };

export interface ScreenShareState {
  soundAvailable: boolean;
  /** Sharing: the machine's sound goes out too. */
  hasSound: boolean;
  /** The own picker and the native capture exist. */
  shellCapture: boolean;
  picker: PickerState;
  dialogOpen: boolean;
  quota: ScreenQuota | null;
  starting: boolean;
  /** Channel of the own share. */
  sharing: Id | null;
  /** Channel of the watched share. */
  watching: Id | null;
  /** The watched share's picture. */
  track: MediaStreamTrack | null;
  error: string | null;
  notice: string | null;
}

export const initialScreenShare: ScreenShareState = {
  soundAvailable: false,
  hasSound: false,
  shellCapture: false,
  picker: null,
  dialogOpen: false,
  quota: null,
  starting: false,
  sharing: null,
  watching: null,
  track: null,
  error: null,
  notice: null,
};

export const useScreenShare = create<ScreenShareState>()(() => ({ ...initialScreenShare }));

export const kEndWarningLeadMs = 5 * 60_000;
export const kBlackCheckMs = 3000;
const kBlackLevel = 12;
const kBlackRounds = 3;

const set = (patch: Partial<ScreenShareState>) => useScreenShare.setState(patch);

function log(tag: string): (error: unknown) => void {
  return (error) => console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`);
}

/** The share's allowance left this month, 0..1. */
export function quotaLeft(quota: ScreenQuota): number {
  if (quota.budgetBytes <= 0) return 0;
  return Math.min(1, Math.max(0, 1 - quota.usedBytes / quota.budgetBytes));
}

export function monthUsedUp(quota: ScreenQuota): boolean {
  return quota.watchSecondsLeft <= 0;
}

/** Minutes ":" two-digit seconds of the time left, seconds rounded up. */
export function formatClock(ms: number): string {
  const seconds = Math.max(0, Math.ceil(ms / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

// --- the session ---------------------------------------------------------------------------

let generation = 0;
let nativeCaptureActive = false;
let pickChannel: ShellChannel | null = null;
/** Channel of the share being started. */
let startingFor: Id | null = null;
let endWarningTimer: ReturnType<typeof setTimeout> | null = null;
/** Ends the running black-picture check and lets go of what it holds. */
let stopBlackCheck: (() => void) | null = null;
/** The watch room of the page; its handlers act only while it is this one. */
let pageRoom: Room | null = null;
/** The picture taken from the web view's own picker, while it is shared. */
let systemTrack: MediaStreamTrack | null = null;
/** Hidden elements that play the watched share's sound. */
let watchAudioElements: HTMLMediaElement[] = [];

// Grants given up before they became a share: each start waits for those stops, so a stop of an
// abandoned grant never lands after a newer start of the same channel.
let abandonedStops: Promise<void> = Promise.resolve();
let startSerial = 0;
const latestStartOf = new Map<Id, number>();

async function requestGrant(channel: Id): Promise<{ grant: ScreenGrant; serial: number }> {
  const serial = ++startSerial;
  latestStartOf.set(channel, serial);
  await abandonedStops;
  return { grant: await api.screenStart(channel), serial };
}

/** Stops a granted share that never became ours, unless a newer start of that channel owns it now. */
function abandonGrant(channel: Id, serial: number): void {
  if (latestStartOf.get(channel) !== serial) return;
  abandonedStops = abandonedStops.then(() => api.screenStop(channel).catch(log('stopping an abandoned share')));
}

function voiceChannel(): Id | null {
  return useVoice.getState().channelId;
}

const isCurrent = (g: number) => g === generation;

function messageOf(error: unknown): string {
  if (error instanceof ShellError) return error.text;
  if (error instanceof Error && error.message) return error.message;
  return translate('Yayın açılamadı');
}

/** Ends the share or watch of the page, without telling the service. */
export function endScreenSession(): void {
  generation += 1;
  pickChannel?.close();
  pickChannel = null;
  if (endWarningTimer !== null) clearTimeout(endWarningTimer);
  endWarningTimer = null;
  stopBlackCheck?.();
  const room = pageRoom;
  pageRoom = null;
  if (room !== null) {
    room.removeAllListeners();
    room.disconnect().catch(log('leaving the watch room'));
  }
  for (const element of watchAudioElements) element.remove();
  watchAudioElements = [];
  if (systemTrack !== null) {
    systemTrack.onended = null;
    systemTrack.stop();
    systemTrack = null;
  }
  const s = useScreenShare.getState();
  if (s.sharing !== null && s.hasSound) {
    invokeCommand('screen_audio_stop').catch(log('stopping the shared sound'));
  }
  if (nativeCaptureActive) {
    nativeCaptureActive = false;
    invokeCommand('screen_capture_stop').catch(log('stopping the capture'));
  }
  startingFor = null;
  set({ starting: false, sharing: null, watching: null, track: null, hasSound: false });
}

/** Ends the own share and tells the service. */
export function stopScreenShare(): void {
  const channel = useScreenShare.getState().sharing;
  endScreenSession();
  if (channel !== null) api.screenStop(channel).catch(log('stopping the share'));
}

export function openShareDialog(): void {
  set({ dialogOpen: true, error: null });
  const channelId = voiceChannel();
  const channel = useServersStore.getState().channels.find((c) => c.id === channelId);
  const serverId = channel?.server_id ?? selectedServerId(useNavigationStore.getState().route) ?? undefined;
  api.screenQuota(serverId).then((quota) => set({ quota }), log('loading the share allowance'));
}

export function closeShareDialog(): void {
  set({ dialogOpen: false });
}

export function closePicker(): void {
  set({ picker: null });
}

export function clearShareNotice(): void {
  set({ notice: null, error: null });
}

/** The dialog's "choose screen": the own picker, or the source list failing, no pick at all. */
export async function startScreenShare(): Promise<void> {
  const channel = voiceChannel();
  if (channel === null || useScreenShare.getState().starting) return;
  endScreenSession();
  const g = generation;
  startingFor = channel;
  set({ dialogOpen: false, starting: true, error: null, notice: null });
  if (!useScreenShare.getState().shellCapture) {
    await shareWithSystemPicker(channel, g);
    return;
  }
  set({ starting: false, picker: { state: 'loading' } });
  try {
    const listed = await invokeCommand<{ permission?: boolean; sources?: CaptureSource[] }>('screen_capture_sources');
    if (!isCurrent(g) || useScreenShare.getState().picker === null) return;
    set({ picker: { state: 'list', sources: listed?.sources ?? [] } });
  } catch (error) {
    log('listing sources')(error);
    if (!isCurrent(g) || useScreenShare.getState().picker === null) return;
    // The web view's own picker stands in for the list, where the web view has one.
    if (systemPickerAvailable()) await pickSource(null);
    else set({ picker: null, error: translate('Yayın açılamadı') });
  }
}

/** The picker's choice (null: none was picked). */
export async function pickSource(source: CaptureSource | null): Promise<void> {
  set({ picker: null });
  const channel = voiceChannel();
  if (channel === null) return;
  endScreenSession();
  const g = generation;
  startingFor = channel;
  set({ starting: true, error: null, notice: null });
  if (source === null) await shareWithSystemPicker(channel, g);
  else await shareWithNativeCapture(channel, g, source);
}

async function shareWithNativeCapture(channel: Id, g: number, source: CaptureSource): Promise<void> {
  const ended = openChannel((message) => {
    if ((message as { type?: unknown } | null)?.type === 'ended' && isCurrent(g)) stopScreenShare();
  });
  pickChannel = ended;
  nativeCaptureActive = true;
  let picked = false;
  try {
    picked =
      (await invokeCommand<boolean>('screen_capture_pick', {
        onEvent: ended.ref,
        source: { kind: source.kind, id: source.id, title: source.title },
      })) === true;
  } catch (error) {
    log('picking the source')(error);
  }
  if (!isCurrent(g)) return;
  if (!picked) {
    endScreenSession();
    return;
  }
  let granted: { grant: ScreenGrant; serial: number } | null = null;
  try {
    granted = await requestGrant(channel);
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    const { grant } = granted;
    await invokeCommand('screen_capture_publish', { url: grant.url, token: grant.token, kbps: grant.kbps });
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    startingFor = null;
    set({ starting: false, sharing: channel });
    warnBeforeAnnouncedEnd(channel);
    watchBlackPreview(g);
    void startScreenAudio(grant.url, grant.audioToken, g);
  } catch (error) {
    if (granted !== null) abandonGrant(channel, granted.serial);
    if (!isCurrent(g)) return;
    endScreenSession();
    set({ error: messageOf(error) });
  }
}

/** The web view can ask the system for a screen or window to share (not every shell's can). */
export function systemPickerAvailable(): boolean {
  return (
    webViewDisplayCapture() &&
    typeof navigator !== 'undefined' &&
    typeof navigator.mediaDevices?.getDisplayMedia === 'function'
  );
}

async function shareWithSystemPicker(channel: Id, g: number): Promise<void> {
  let track: MediaStreamTrack | undefined;
  try {
    const stream = await navigator.mediaDevices.getDisplayMedia({
      video: { width: { max: 1280 }, height: { max: 720 }, frameRate: { max: 30 } },
      audio: false,
    });
    track = stream.getVideoTracks()[0];
    if (track === undefined) throw new Error('no picture');
  } catch (error) {
    // Refused or cancelled: back to idle without a message.
    log('asking for a screen')(error);
    if (isCurrent(g)) set({ starting: false });
    return;
  }
  if (!isCurrent(g)) {
    track.stop();
    return;
  }
  systemTrack = track;
  let granted: { grant: ScreenGrant; serial: number } | null = null;
  try {
    granted = await requestGrant(channel);
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    const { grant } = granted;
    const { Room, Track } = await loadLiveKit();
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    const room = new Room({ adaptiveStream: false, dynacast: false });
    pageRoom = room;
    await connectRoom(room, grant.url, grant.token, () => {
      if (pageRoom === room) stopScreenShare();
    });
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    track.contentHint = 'motion';
    await room.localParticipant.publishTrack(track, {
      source: Track.Source.ScreenShare,
      simulcast: false,
      videoCodec: 'h264',
      screenShareEncoding: { maxBitrate: grant.kbps * 1000, maxFramerate: 30 },
    });
    if (!isCurrent(g)) {
      abandonGrant(channel, granted.serial);
      return;
    }
    const shared = track;
    shared.onended = () => {
      if (isCurrent(g)) stopScreenShare();
    };
    watchBlackVideo(shared, g);
    startingFor = null;
    set({ starting: false, sharing: channel, track: shared });
    warnBeforeAnnouncedEnd(channel);
    void startScreenAudio(grant.url, grant.audioToken, g);
  } catch (error) {
    if (granted !== null) abandonGrant(channel, granted.serial);
    if (!isCurrent(g)) return;
    endScreenSession();
    set({ error: messageOf(error) });
  }
}

async function startScreenAudio(url: string, token: string, g: number): Promise<void> {
  if (!useScreenShare.getState().soundAvailable || !usePrefs.getState().shareSound) return;
  try {
    // Named by its share, so that the stop of a share that was overtaken ends only its own sound.
    const owner = `screen-audio-${g}`;
    await invokeCommand('screen_audio_start', { url, token, owner });
    if (isCurrent(g)) set({ hasSound: true });
    else invokeCommand('screen_audio_stop', { owner }).catch(log('stopping the shared sound'));
  } catch (error) {
    log('sharing the sound')(error);
    if (isCurrent(g)) set({ notice: translate('Bilgisayarın sesi alınamadı; yayın sessiz sürüyor.') });
  }
}

// --- a share going out black ----------------------------------------------------------------

/** The darkest check of a picture: the largest red, green or blue value of its pixels. */
export function brightest(pixels: Uint8ClampedArray): number {
  let top = 0;
  for (let i = 0; i < pixels.length; i += 4) top = Math.max(top, pixels[i]!, pixels[i + 1]!, pixels[i + 2]!);
  return top;
}

/**
 * Every 3 s takes the share's newest frame (`'over'` ends the check, null skips the round) and,
 * after three dark frames in a row, tells the sharer the share is going out black. However the
 * check ends (the verdict, the frames running out, the share ending), `onStop` runs once.
 */
export function checkBlackShare(
  g: number,
  frame: () => Promise<CanvasImageSource | 'over' | null>,
  onStop: () => void = () => undefined,
): void {
  stopBlackCheck?.();
  const canvas = document.createElement('canvas');
  canvas.width = 32;
  canvas.height = 18;
  const context = canvas.getContext('2d');
  if (!context) {
    onStop();
    return;
  }
  let dark = 0;
  let busy = false;
  let stopped = false;
  const stop = () => {
    if (stopped) return;
    stopped = true;
    clearInterval(timer);
    if (stopBlackCheck === stop) stopBlackCheck = null;
    onStop();
  };
  const timer = setInterval(() => {
    if (busy) return;
    busy = true;
    void (async () => {
      try {
        const next = isCurrent(g) ? await frame() : 'over';
        if (next === 'over' || !isCurrent(g)) {
          stop();
          return;
        }
        if (next === null) return;
        context.drawImage(next, 0, 0, 32, 18);
        dark = brightest(context.getImageData(0, 0, 32, 18).data) < kBlackLevel ? dark + 1 : 0;
        if (dark >= kBlackRounds) {
          stop();
          set({
            notice: translate(
              'Yayının siyah gidiyor. Tam ekran çalışan oyunlar tek pencere olarak yakalanamaz: yayını bitirip yeniden aç ve "Tüm ekran"ı seç.',
            ),
          });
        }
      } catch {
        // A picture that does not draw counts as no frame this round.
      } finally {
        busy = false;
      }
    })();
  }, kBlackCheckMs);
  stopBlackCheck = stop;
}

/** The check on the web view's picture: a hidden video element plays it until the check ends. */
function watchBlackVideo(track: MediaStreamTrack, g: number): void {
  const video = document.createElement('video');
  video.muted = true;
  video.srcObject = new MediaStream([track]);
  video.play().catch(() => undefined);
  checkBlackShare(
    g,
    async () => {
      if (track.readyState === 'ended') return 'over';
      return video.videoWidth > 0 ? video : null;
    },
    () => {
      video.pause();
      video.srcObject = null;
    },
  );
}

function watchBlackPreview(g: number): void {
  checkBlackShare(g, async () => {
    const url = await invokeCommand<string | null>('screen_capture_preview').catch(() => null);
    if (typeof url !== 'string') return null;
    const image = new Image();
    image.src = url;
    try {
      await image.decode();
    } catch {
      return null;
    }
    return image.width > 0 ? image : null;
  });
}

// --- the service's events -------------------------------------------------------------------

/** Warns the sharer 5 minutes before the share's end (null: no end, clears the warning). */
export function scheduleShareEndWarning(endsAt: string | null): void {
  if (endWarningTimer !== null) clearTimeout(endWarningTimer);
  endWarningTimer = null;
  if (endsAt === null) return;
  const delay = Date.parse(endsAt) - Date.now() - kEndWarningLeadMs;
  if (!(delay > 0)) return;
  endWarningTimer = setTimeout(() => {
    endWarningTimer = null;
    if (useScreenShare.getState().sharing === null) return;
    playTone('message');
    set({ notice: translate('Yayının bitmesine 5 dakika kaldı.') });
  }, delay);
}

/**
 * The service announces a share and its end time when it grants the start, before the share is
 * published and marked as ours, so that announcement finds no share of ours to warn. Once the
 * share is marked, the end time stored from it schedules the warning; later announcements
 * reschedule it in `handleScreenEvent`.
 */
function warnBeforeAnnouncedEnd(channel: Id): void {
  const screen = useServersStore.getState().channels.find((c) => c.id === channel)?.screen;
  const me = useSessionStore.getState().user?.id;
  if (screen && me !== undefined && screen.sharer.id === me) scheduleShareEndWarning(screen.endsAt);
}

/** A "screen" event of the realtime socket, after the channel's share was stored. */
export function handleScreenEvent(event: ScreenEvent): void {
  const before = useScreenShare.getState();
  const mine = before.sharing === event.channelId;
  if (mine) scheduleShareEndWarning(event.ended ? null : (event.screen?.endsAt ?? null));
  if (!event.ended || (!mine && before.watching !== event.channelId)) return;
  endScreenSession();
  const name = event.sharer?.name ?? '';
  switch (event.ended) {
    case 'budget':
      set({ notice: translate('Bu sunucunun bu ayki yayın hakkı bitti. Sesli konuşma etkilenmez.') });
      break;
    case 'time':
      set({
        notice: mine
          ? translate('Yayın süren doldu. Hakkın varsa yeniden açabilirsin.')
          : translate('Yayın bitti: {name} için ayrılan süre doldu.', { name }),
      });
      break;
    default:
      if (!mine) set({ notice: translate('{name} yayını bitirdi.', { name }) });
      break;
  }
}

// --- watching -------------------------------------------------------------------------------

/** Watches the share of a channel in a room of the page (nothing when it is watched already). */
export async function watchScreen(channel: Id): Promise<void> {
  if (useScreenShare.getState().watching === channel) return;
  endScreenSession();
  const g = generation;
  set({ watching: channel, error: null, notice: null });
  try {
    // The room client's first load goes on while the service answers.
    const [grant, { Room, RoomEvent, Track }] = await Promise.all([api.screenWatch(channel), loadLiveKit()]);
    if (!isCurrent(g)) return;
    const room = new Room({ adaptiveStream: false, dynacast: false });
    pageRoom = room;
    const ours = () => pageRoom === room;
    room.on(RoomEvent.TrackSubscribed, (track: RemoteTrack) => {
      if (!ours()) return;
      if (track.kind === Track.Kind.Video) {
        set({ track: track.mediaStreamTrack });
      } else if (track.kind === Track.Kind.Audio) {
        const element = track.attach();
        element.hidden = true;
        document.body.append(element);
        watchAudioElements.push(element);
        applyStreamVolume();
        void applyStreamSink();
        set({ hasSound: true });
      }
    });
    room.on(RoomEvent.TrackUnsubscribed, (track: RemoteTrack) => {
      if (!ours()) return;
      if (track.kind === Track.Kind.Video) {
        set({ track: null });
      } else if (track.kind === Track.Kind.Audio) {
        const gone = track.detach();
        for (const element of gone) element.remove();
        watchAudioElements = watchAudioElements.filter((e) => !gone.includes(e));
        set({ hasSound: watchAudioElements.length > 0 });
      }
    });
    await connectRoom(room, grant.url, grant.token, () => {
      if (ours()) endScreenSession();
    });
  } catch (error) {
    if (!isCurrent(g)) return;
    endScreenSession();
    set({ error: messageOf(error) });
  }
}

export function stopWatching(): void {
  endScreenSession();
}

/** The watched share's sound: at the share volume, silent while deafened (the call's level does not apply). */
export function applyStreamVolume(): void {
  const volume = usePrefs.getState().streamVolume;
  const deafened = useVoice.getState().deafened;
  for (const element of watchAudioElements) {
    element.volume = Math.min(1, Math.max(0, volume));
    element.muted = deafened;
  }
}

export function setStreamVolume(volume: number): void {
  usePrefs.setState({ streamVolume: volume });
  applyStreamVolume();
}

/** The watched share's sound goes to the call's output device. */
export async function applyStreamSink(): Promise<void> {
  const elements = [...watchAudioElements];
  if (elements.length === 0) return;
  try {
    const voice = useVoice.getState();
    let sink = '';
    if (!voice.nativeEngine) {
      sink = voice.speakerId === null || voice.speakerId === 'default' ? '' : voice.speakerId;
    } else if (voice.nativeSpeakerDevice !== null) {
      const wanted = voice.nativeSpeakerDevice;
      const outputs = (await navigator.mediaDevices.enumerateDevices()).filter((d) => d.kind === 'audiooutput');
      const found = outputs.find((d) => d.label === wanted) ?? outputs.find((d) => d.label.includes(wanted));
      sink = found?.deviceId ?? '';
    }
    for (const element of elements) {
      const settable = element as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> };
      await settable.setSinkId?.(sink).catch(() => undefined);
    }
  } catch {
    // The system's default output stays.
  }
}

// --- start ----------------------------------------------------------------------------------

/** Once per page: what the machine offers, and the end of the share when voice moves on. */
export function initScreenShare(): void {
  invokeCommand<boolean>('screen_audio_supported').then(
    (available) => set({ soundAvailable: available === true }),
    log('asking for the shared sound'),
  );
  invokeCommand<boolean>('screen_capture_supported').then(
    (supported) => set({ shellCapture: supported === true }),
    () => undefined,
  );
  useVoice.subscribe((voice, before) => {
    if (voice.deafened !== before.deafened) applyStreamVolume();
    if (
      voice.speakerId !== before.speakerId ||
      voice.nativeSpeakerDevice !== before.nativeSpeakerDevice ||
      voice.nativeEngine !== before.nativeEngine
    ) {
      void applyStreamSink();
    }
    followVoice(voice.channelId);
  });
}

function followVoice(channel: Id | null): void {
  const s = useScreenShare.getState();
  if (s.sharing !== null && s.sharing !== channel) stopScreenShare();
  else if (s.watching !== null && s.watching !== channel) endScreenSession();
  else if (s.starting && (channel === null || (startingFor !== null && startingFor !== channel))) endScreenSession();
  if (channel === null && (s.notice !== null || s.error !== null)) set({ notice: null, error: null });
}
