// @vitest-environment happy-dom
// The in-page voice engine through the voice controller, on a fake of livekit-client's room
// (LiveKitRoomFake) that speaks with the real package's event names, track kinds and sources and
// fails as it does (a failed connect emits Disconnected before it rejects; the real library
// against the media server stand-in is tested in the real program, page_room_failures.test.mjs),
// and a fake microphone pipeline (standing in for the page's audio graph): the join and loss
// state machine, the participant list, the remote audio elements and their volumes, the
// microphone updates, and the life of each call's microphone processing.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { standInForCallServices } from '../test/call_services';
import { waitFor } from '../test/wait';

type Emitter = import('node:events').EventEmitter;

interface LiveKitTrackFakeShape {
  kind: string;
  stopped: boolean;
  restartedWith: unknown[];
  processor: { name: string; destroy(): Promise<void>; processedTrack?: unknown } | null;
}

interface LiveKitRoomFakeShape extends Emitter {
  options: Record<string, unknown>;
  connectedTo: [string, string] | null;
  connectOptions: Record<string, unknown> | undefined;
  disconnectCalls: number;
  canPlaybackAudio: boolean;
  switched: Array<[string, string]>;
  localParticipant: {
    identity: string;
    attributes: Record<string, string>;
    micEnabledCalls: boolean[];
    micTrack: LiveKitTrackFakeShape | null;
  };
  remoteParticipants: Map<string, unknown>;
}

const media = vi.hoisted(() => ({
  rooms: [] as LiveKitRoomFakeShape[],
  failConnect: null as string | null,
  failMic: null as string | null,
  failProcessor: null as string | null,
  /** Holds a room's disconnect (and the stop of its tracks) until the test lets it go. */
  holdDisconnect: null as Promise<void> | null,
  pipelines: [] as Array<{ input: unknown; closed: boolean; output: { id: string } }>,
  /** Devices the room cannot switch to, and how it says so: a false answer or an error. */
  unusable: new Map<string, 'false' | 'throw'>(),
  failRestart: null as string | null,
}));

vi.mock('livekit-client', async (importOriginal) => {
  const real = await importOriginal<typeof import('livekit-client')>();
  const { EventEmitter } = await import('node:events');

  class LiveKitLocalAudioTrackFake {
    kind = real.Track.Kind.Audio;
    stopped = false;
    processor: LiveKitTrackFakeShape['processor'] = null;
    raw = { id: `raw-${Math.random()}` };
    audioContext: unknown = null;
    async setAudioContext(ctx: unknown) {
      this.audioContext = ctx;
    }
    async setProcessor(
      processor: NonNullable<LiveKitTrackFakeShape['processor']> & { init(o: unknown): Promise<void> },
    ) {
      if (media.failProcessor !== null) throw new Error(media.failProcessor);
      if (!this.audioContext) throw new Error('Audio context needs to be set');
      await processor.init({ kind: this.kind, track: this.raw, audioContext: this.audioContext });
      this.processor = processor;
    }
    restartedWith: unknown[] = [];
    async restartTrack(constraints: unknown) {
      this.restartedWith.push(constraints);
      if (media.failRestart !== null) throw new Error(media.failRestart);
    }
    // As the real track: stopping it destroys its processor.
    async stop() {
      this.stopped = true;
      await this.processor?.destroy();
    }
  }

  class LiveKitLocalParticipantFake {
    identity = 'me';
    name = 'Ben';
    isSpeaking = false;
    attributes: Record<string, string> = {};
    micEnabledCalls: boolean[] = [];
    micTrack: LiveKitLocalAudioTrackFake | null = null;
    published: Array<{ track: unknown; options: unknown }> = [];
    async setMicrophoneEnabled(on: boolean) {
      this.micEnabledCalls.push(on);
      if (media.failMic !== null) throw new Error(media.failMic);
      if (on) this.micTrack ??= new LiveKitLocalAudioTrackFake();
    }
    getTrackPublication(source: string) {
      return source === real.Track.Source.Microphone && this.micTrack ? { audioTrack: this.micTrack } : undefined;
    }
    async setAttributes(attributes: Record<string, string>) {
      this.attributes = { ...this.attributes, ...attributes };
    }
  }

  class LiveKitRoomFake extends EventEmitter {
    connectedTo: [string, string] | null = null;
    connectOptions: Record<string, unknown> | undefined;
    disconnectCalls = 0;
    canPlaybackAudio = true;
    localParticipant = new LiveKitLocalParticipantFake();
    remoteParticipants = new Map<string, unknown>();
    engine = { pcManager: undefined };
    constructor(readonly options: Record<string, unknown>) {
      super();
      media.rooms.push(this as unknown as LiveKitRoomFakeShape);
    }
    // As the real room: a failed connect emits Disconnected first, then rejects.
    async connect(url: string, token: string, options?: Record<string, unknown>) {
      this.connectOptions = options;
      if (media.failConnect !== null) {
        this.emit(real.RoomEvent.Disconnected, real.DisconnectReason.UNKNOWN_REASON);
        throw new Error(media.failConnect);
      }
      this.connectedTo = [url, token];
    }
    // As the real room: leaving stops the tracks it published and reports the disconnect.
    async disconnect() {
      this.disconnectCalls++;
      await media.holdDisconnect;
      await this.localParticipant.micTrack?.stop();
      this.emit(real.RoomEvent.Disconnected, real.DisconnectReason.CLIENT_INITIATED);
    }
    async startAudio() {
      this.canPlaybackAudio = true;
    }
    switched: Array<[string, string]> = [];
    // As the real room: a device it cannot use gives false, or an error from the track.
    async switchActiveDevice(kind: string, id: string) {
      this.switched.push([kind, id]);
      const fails = media.unusable.get(id);
      if (fails === 'throw') throw new Error('Requested device not found');
      return fails !== 'false';
    }
  }
  return { ...real, Room: LiveKitRoomFake };
});

vi.mock('../audio/graph', async (importOriginal) => {
  const real = await importOriginal<typeof import('../audio/graph')>();
  return {
    ...real,
    audioContext: () => ({ state: 'running' }),
    MicPipeline: {
      create: async (input: unknown) => {
        const pipeline = {
          input,
          closed: false,
          output: { id: `processed-${media.pipelines.length}` },
          close() {
            pipeline.closed = true;
          },
        };
        media.pipelines.push(pipeline);
        return pipeline;
      },
    },
  };
});

type Call = typeof import('./call');
type PageRoom = typeof import('./page_room');
type Controls = typeof import('./controls');
type Voice = typeof import('../stores/voice');
type LK = typeof import('livekit-client');

let call: Call;
let pageRoom: PageRoom;
let controls: Controls;
let voice: Voice;
let lk: LK;
let tones: string[];

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  document.body.replaceChildren();
  media.rooms.length = 0;
  media.failConnect = null;
  media.failMic = null;
  media.failProcessor = null;
  media.holdDisconnect = null;
  media.pipelines.length = 0;
  media.unusable.clear();
  media.failRestart = null;
  ({ tones } = await standInForCallServices());
  lk = await import('livekit-client');
  call = await import('./call');
  pageRoom = await import('./page_room');
  controls = await import('./controls');
  voice = await import('../stores/voice');
  // Every case starts from the default settings, whatever an earlier case left in storage.
  voice.useVoice.setState({ ...voice.defaultVoiceSettings(false), nativeEngine: false });
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const state = () => voice.useVoice.getState();
const room = (i = media.rooms.length - 1) => media.rooms[i]!;
const audioElements = () => [...document.body.querySelectorAll('audio')];

/** A remote participant as the room client keeps it. */
function remote(identity: string, opts: { mic?: boolean; attributes?: Record<string, string>; name?: string } = {}) {
  return {
    identity,
    name: opts.name ?? '',
    isSpeaking: false,
    isMicrophoneEnabled: opts.mic ?? true,
    attributes: opts.attributes ?? {},
  };
}

/** A subscribed remote audio track that attaches to a page audio element, as the real one does. */
function remoteAudio() {
  const attached: HTMLMediaElement[] = [];
  return {
    kind: lk.Track.Kind.Audio,
    attach() {
      const element = document.createElement('audio');
      attached.push(element);
      return element;
    },
    detach(element?: HTMLMediaElement) {
      const gone = element ? [element] : attached.splice(0);
      return gone;
    },
  };
}

async function joined(channel = 'c1'): Promise<LiveKitRoomFakeShape> {
  await call.joinVoice(channel);
  expect(state().status).toBe('connected');
  return room();
}

describe('joining in the page', () => {
  it('connects a room with the capture, output and publish settings and opens the processed microphone', async () => {
    voice.useVoice.setState({ micId: 'mic-2', speakerId: 'spk-3', echoCancellation: false, noiseMode: 'enhanced' });
    const r = await joined();
    expect(r.connectedTo).toEqual(['ws://media.test', 'token-c1']);
    expect(r.options).toMatchObject({
      audioCaptureDefaults: {
        deviceId: 'mic-2',
        echoCancellation: false,
        autoGainControl: true,
        noiseSuppression: false,
      },
      audioOutput: { deviceId: 'spk-3' },
      publishDefaults: { dtx: true, red: true },
    });
    // The peer connections' audio jitter buffers are bounded (Chromium's own settings).
    expect(r.connectOptions).toEqual({
      rtcConfig: { rtcAudioJitterBufferMaxPackets: 25, rtcAudioJitterBufferFastAccelerate: true },
    });
    expect(r.localParticipant.micEnabledCalls).toEqual([true]);
    const track = r.localParticipant.micTrack!;
    expect(track.processor?.name).toBe('morvo-mic');
    expect(track.processor?.processedTrack).toBe(media.pipelines[0]!.output);
    expect(r.localParticipant.attributes).toEqual({ silenced: '0' });
    expect(state().participants).toEqual([{ id: 'me', name: 'Ben', isLocal: true, muted: false, speaking: false }]);
  });

  it('mute and unmute switch the microphone and the silenced attribute; the processor is put on once', async () => {
    const r = await joined();
    controls.toggleMute();
    await waitFor(() => expect(r.localParticipant.attributes.silenced).toBe('1'));
    expect(state().participants[0]!.muted).toBe(true);
    controls.toggleMute();
    await waitFor(() => expect(r.localParticipant.attributes.silenced).toBe('0'));
    expect(r.localParticipant.micEnabledCalls).toEqual([true, false, true]);
    expect(media.pipelines).toHaveLength(1);
  });

  it('a failed connect leaves no room and no audio elements behind', async () => {
    media.failConnect = 'could not establish signal connection';
    await call.joinVoice('c1');
    expect(state()).toMatchObject({ status: 'idle', channelId: null, error: call.kConnectFailed });
    expect(pageRoom.currentPageRoom()).toBeNull();
    expect(room().listenerCount(lk.RoomEvent.Disconnected)).toBe(0);
    expect(room().disconnectCalls).toBe(1);
    expect(audioElements()).toHaveLength(0);
  });
});

describe('the room events', () => {
  it.each([
    ['microphone on, no attribute', { mic: true }, false],
    ['microphone off, no attribute', { mic: false }, true],
    ['silenced "1" while the microphone is on', { mic: true, attributes: { silenced: '1' } }, true],
    ['silenced "0" while the microphone is off', { mic: false, attributes: { silenced: '0' } }, false],
  ])('a remote participant with %s counts as muted: %s', async (_name, opts, muted) => {
    const r = await joined();
    r.remoteParticipants.set('ana', remote('ana', { ...opts, name: 'Ana' }));
    r.emit(lk.RoomEvent.ParticipantAttributesChanged);
    expect(state().participants[1]).toEqual({ id: 'ana', name: 'Ana', isLocal: false, muted, speaking: false });
  });

  it('someone coming and going refreshes the list and sounds the tones', async () => {
    const r = await joined();
    r.remoteParticipants.set('ana', remote('ana'));
    r.emit(lk.RoomEvent.ParticipantConnected);
    expect(state().participants.map((p) => p.name)).toEqual(['Ben', 'ana']);
    r.remoteParticipants.delete('ana');
    r.emit(lk.RoomEvent.ParticipantDisconnected);
    expect(state().participants.map((p) => p.id)).toEqual(['me']);
    expect(tones).toEqual(['join', 'leave']);
  });

  it('remote audio plays in page elements at the element volume, the soundboard at its own volume too', async () => {
    const r = await joined();
    const voiceTrack = remoteAudio();
    const board = remoteAudio();
    r.emit(lk.RoomEvent.TrackSubscribed, voiceTrack, { trackName: 'microphone' }, remote('ana'));
    r.emit(lk.RoomEvent.TrackSubscribed, board, { trackName: 'soundboard' }, remote('bo'));
    const [speech, clip] = audioElements();
    const volumes = () => [speech!.volume, clip!.volume];
    expect(volumes()).toEqual([0.5, 0.5]);
    voice.useVoice.setState({ outputVolume: 2, soundVolume: 0.5 });
    call.voiceSetters.setUserVolume('ana', 0.25);
    expect(volumes()).toEqual([0.25, 0.5]);
    call.voiceSetters.setUserVolume('ana', 3);
    expect(volumes()).toEqual([1, 0.5]);
    controls.toggleDeafen();
    expect(volumes()).toEqual([0, 0]);
    r.emit(lk.RoomEvent.TrackUnsubscribed, voiceTrack);
    expect(audioElements()).toEqual([clip]);
  });

  it('reconnecting and reconnected show in the status', async () => {
    const r = await joined();
    r.emit(lk.RoomEvent.Reconnecting);
    expect(state().status).toBe('reconnecting');
    r.emit(lk.RoomEvent.Reconnected);
    expect(state().status).toBe('connected');
  });

  it('the room disconnecting by itself ends the call as lost', async () => {
    const r = await joined();
    r.emit(lk.RoomEvent.TrackSubscribed, remoteAudio(), { trackName: 'microphone' }, remote('ana'));
    r.emit(lk.RoomEvent.Disconnected);
    expect(state()).toMatchObject({
      status: 'idle',
      channelId: null,
      participants: [],
      network: null,
      error: 'Ses bağlantısı koptu',
    });
    expect(audioElements()).toHaveLength(0);
    expect(pageRoom.currentPageRoom()).toBeNull();
  });

  it('a leave asked for by the user never reports a lost call', async () => {
    const r = await joined();
    call.leaveVoice();
    r.emit(lk.RoomEvent.Disconnected);
    expect(r.disconnectCalls).toBe(1);
    expect(state()).toMatchObject({ status: 'idle', error: null });
  });

  it('the events of an earlier room change nothing in the next call', async () => {
    const first = await joined('c1');
    await joined('c2');
    first.remoteParticipants.set('ghost', remote('ghost'));
    for (const event of [lk.RoomEvent.ParticipantConnected, lk.RoomEvent.Reconnecting, lk.RoomEvent.Disconnected]) {
      first.emit(event);
    }
    first.emit(lk.RoomEvent.TrackSubscribed, remoteAudio(), { trackName: 'microphone' }, remote('ghost'));
    expect(state()).toMatchObject({ status: 'connected', channelId: 'c2', error: null });
    expect(state().participants.map((p) => p.id)).toEqual(['me']);
    expect(audioElements()).toHaveLength(0);
    expect(tones).toEqual([]);
  });

  it('playback held back by the web view asks for a click, which starts it', async () => {
    const r = await joined();
    r.canPlaybackAudio = false;
    r.emit(lk.RoomEvent.AudioPlaybackStatusChanged);
    expect(state().needsAudioUnlock).toBe(true);
    await pageRoom.unlockAudio();
    expect(state().needsAudioUnlock).toBe(false);
  });
});

describe('the microphone', () => {
  it('a microphone that cannot be switched on mutes the user with the message; the call goes on', async () => {
    media.failMic = 'Permission denied';
    await joined();
    expect(state()).toMatchObject({ status: 'connected', muted: true, error: call.kMicFailed });
  });

  it('processing that cannot start says so and leaves the microphone on, unprocessed', async () => {
    media.failProcessor = 'AudioWorklet is not available';
    const r = await joined();
    expect(state()).toMatchObject({ status: 'connected', muted: false, error: pageRoom.kProcessingFailed });
    expect(r.localParticipant.micEnabledCalls).toEqual([true]);
    expect(r.localParticipant.micTrack!.processor).toBeNull();
  });

  it("the first call's late teardown leaves the next call's microphone processing running", async () => {
    let release!: () => void;
    media.holdDisconnect = new Promise<void>((resolve) => (release = resolve));
    const first = await joined('c1');
    const second = await joined('c2');
    expect(first.disconnectCalls).toBe(1);
    expect(media.pipelines.map((p) => p.closed)).toEqual([false, false]);
    // The first room's disconnect completes only now and stops its microphone track.
    release();
    await waitFor(() => expect(first.localParticipant.micTrack!.stopped).toBe(true));
    expect(media.pipelines.map((p) => p.closed)).toEqual([true, false]);
    expect(second.localParticipant.micTrack!.processor?.processedTrack).toBe(media.pipelines[1]!.output);
  });
});

describe('settings during an in-page call', () => {
  it('a new noise mode or echo cancellation restarts the microphone with fresh capture constraints', async () => {
    const r = await joined();
    call.voiceSetters.setNoiseMode('enhanced');
    call.voiceSetters.setEchoCancellation(false);
    expect(r.localParticipant.micTrack!.restartedWith).toEqual([
      { echoCancellation: true, autoGainControl: true, noiseSuppression: false },
      { echoCancellation: false, autoGainControl: true, noiseSuppression: false },
    ]);
    expect(state().channelId).toBe('c1');
    expect(media.rooms).toHaveLength(1);
  });

  it("a device chosen in the call becomes the room's device of that kind", async () => {
    const r = await joined();
    call.voiceSetters.selectWebDevice('audioinput', 'mic-9');
    call.voiceSetters.selectWebDevice('audiooutput', null);
    expect(r.switched).toEqual([
      ['audioinput', 'mic-9'],
      ['audiooutput', 'default'],
    ]);
  });

  it.each([
    ['answers false', 'audioinput', 'micId', 'false'],
    ['throws', 'audioinput', 'micId', 'throw'],
    ['answers false for the speaker', 'audiooutput', 'speakerId', 'false'],
  ] as const)(
    'a device the room %s for is not kept: the choice goes back and the setter fails',
    async (_n, kind, field, how) => {
      const r = await joined();
      voice.useVoice.setState({ [field]: 'good' });
      media.unusable.set('broken', how);
      await expect(call.voiceSetters.selectWebDevice(kind, 'broken')).rejects.toThrow();
      expect(state()[field]).toBe('good');
      // The room is asked to go back to the device that works.
      expect(r.switched).toEqual([
        [kind, 'broken'],
        [kind, 'good'],
      ]);
    },
  );

  it('a microphone that cannot restart with a new noise mode makes the setter fail; the mode stays stored', async () => {
    await joined();
    media.failRestart = 'Could not start audio source';
    await expect(call.voiceSetters.setNoiseMode('standard')).rejects.toThrow('Could not start audio source');
    await expect(call.voiceSetters.setEchoCancellation(false)).rejects.toThrow('Could not start audio source');
    expect(state()).toMatchObject({ noiseMode: 'standard', echoCancellation: false });
  });
});
