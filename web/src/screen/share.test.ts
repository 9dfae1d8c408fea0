// @vitest-environment happy-dom
// The screen share's flow against the fake shell (standing in for the native capture, publish
// and sound share) with the service's share endpoints stubbed: the order of the commands, the
// generation checks after each await, and that a grant never outlives a share that failed or
// was given up before it started. The page's rooms (the web view's own picker, watching) are
// LiveKitRoomFake, a fake of livekit-client's room that speaks with the real package's event
// names and track kinds and fails as it does: a failed connect emits Disconnected before it
// rejects. The real library against the media server stand-in is tested in the real program.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeShell } from '../shell/fake_shell';
import type { ScreenGrant } from '../services/records';
import { deferred } from '../test/deferred';
import { waitFor } from '../test/wait';

const media = vi.hoisted(() => ({
  rooms: [] as Array<{
    options: unknown;
    connectedTo: [string, string] | null;
    disconnected: boolean;
    emit(event: string, ...args: unknown[]): boolean;
    listenerCount(event: string): number;
  }>,
  failConnect: null as string | null,
  failPublish: null as string | null,
  published: [] as Array<{ track: unknown; options: unknown }>,
}));

vi.mock('livekit-client', async (importOriginal) => {
  const real = await importOriginal<typeof import('livekit-client')>();
  const { EventEmitter } = await import('node:events');
  class LiveKitRoomFake extends EventEmitter {
    connectedTo: [string, string] | null = null;
    disconnected = false;
    localParticipant = {
      publishTrack: async (track: unknown, options: unknown) => {
        if (media.failPublish !== null) throw new Error(media.failPublish);
        media.published.push({ track, options });
      },
    };
    constructor(readonly options: unknown) {
      super();
      media.rooms.push(this);
    }
    // As the real room: a failed connect emits Disconnected first, then rejects.
    async connect(url: string, token: string): Promise<void> {
      if (media.failConnect !== null) {
        this.emit(real.RoomEvent.Disconnected, real.DisconnectReason.UNKNOWN_REASON);
        throw new Error(media.failConnect);
      }
      this.connectedTo = [url, token];
    }
    async disconnect(): Promise<void> {
      this.disconnected = true;
      this.emit(real.RoomEvent.Disconnected, real.DisconnectReason.CLIENT_INITIATED);
    }
  }
  return { ...real, Room: LiveKitRoomFake };
});

type Share = typeof import('./share');
type Voice = typeof import('../stores/voice');

let shell: FakeShell;
let share: Share;
let voice: Voice;
let screenStart: ReturnType<typeof vi.fn>;
let screenStop: ReturnType<typeof vi.fn>;

const grant = (channel: string): ScreenGrant => ({
  token: `video-${channel}`,
  audioToken: `audio-${channel}`,
  url: 'ws://media.test',
  kbps: 2500,
});

const windowSource = {
  kind: 'window' as const,
  id: 77,
  title: 'Editor',
  thumbnail: 'data:image/png;base64,AA==',
  game: true,
};

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  const { FakeShell } = await import('../shell/fake_shell');
  shell = new FakeShell();
  Object.assign(window, { __MORVO__: shell.bridgeFor('main') });
  shell.handle('screen_capture_pick', () => true);
  shell.handle('screen_capture_publish', () => null);
  shell.handle('screen_capture_preview', () => null);
  const { api } = await import('../services/api');
  screenStart = vi.fn((channel: string) => Promise.resolve(grant(channel)));
  screenStop = vi.fn(() => Promise.resolve());
  vi.spyOn(api, 'screenStart').mockImplementation(screenStart);
  vi.spyOn(api, 'screenStop').mockImplementation(screenStop);
  vi.spyOn(api, 'screenWatch').mockImplementation((channel) =>
    Promise.resolve({ token: `watch-${channel}`, url: 'ws://media.test' }),
  );
  media.rooms.length = 0;
  media.failConnect = null;
  media.failPublish = null;
  media.published.length = 0;
  share = await import('./share');
  voice = await import('../stores/voice');
  (await import('../stores/language')).useLanguage.setState({ language: 'tr' });
  voice.useVoice.setState({ channelId: 'c1' });
  share.initScreenShare();
  await waitFor(() => expect(share.useScreenShare.getState().shellCapture).toBe(true));
  await waitFor(() => expect(share.useScreenShare.getState().soundAvailable).toBe(true));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (window as { __MORVO__?: unknown }).__MORVO__;
});

const state = () => share.useScreenShare.getState();
const names = () => shell.calls.map((c) => c.name);
const argsOf = (name: string) =>
  shell.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);
const pickChannelId = () => (argsOf('screen_capture_pick').at(-1)!.onEvent as { __channel__: number }).__channel__;

async function sharing(): Promise<void> {
  await share.pickSource(windowSource);
  await waitFor(() => expect(state().hasSound).toBe(true));
  expect(state().sharing).toBe('c1');
}

describe('sharing a picked source', () => {
  it('picks without the thumbnail, publishes with the grant, then shares the sound with the audio token', async () => {
    await sharing();
    expect(argsOf('screen_capture_pick')[0]!.source).toEqual({ kind: 'window', id: 77, title: 'Editor' });
    expect(argsOf('screen_capture_publish')).toEqual([{ url: 'ws://media.test', token: 'video-c1', kbps: 2500 }]);
    expect(argsOf('screen_audio_start')).toEqual([
      { url: 'ws://media.test', token: 'audio-c1', owner: expect.stringMatching(/^screen-audio-/) },
    ]);
    expect(names().filter((n) => n.startsWith('screen_') && n !== 'screen_capture_preview')).toEqual([
      'screen_audio_supported',
      'screen_capture_supported',
      'screen_capture_pick',
      'screen_capture_publish',
      'screen_audio_start',
    ]);
    expect(state()).toMatchObject({ starting: false, error: null });
  });

  it('stopping ends the capture and the sound and tells the service', async () => {
    await sharing();
    share.stopScreenShare();
    await waitFor(() => expect(names()).toContain('screen_capture_stop'));
    expect(names()).toContain('screen_audio_stop');
    expect(screenStop).toHaveBeenCalledWith('c1');
    expect(state()).toMatchObject({ sharing: null, hasSound: false, starting: false });
  });

  it('leaves the sound out when the preference is off', async () => {
    (await import('../stores/prefs')).usePrefs.setState({ shareSound: false });
    await share.pickSource(windowSource);
    expect(state().sharing).toBe('c1');
    expect(names()).not.toContain('screen_audio_start');
  });

  it('a pick that is refused goes back to idle without a message or a grant', async () => {
    shell.handle('screen_capture_pick', () => false);
    await share.pickSource(windowSource);
    expect(state()).toMatchObject({ starting: false, sharing: null, error: null, notice: null });
    expect(screenStart).not.toHaveBeenCalled();
    await waitFor(() => expect(names()).toContain('screen_capture_stop'));
  });

  it('shows a failing publish as the native side worded it and stops the grant at the service', async () => {
    shell.handle('screen_capture_publish', () => {
      throw 'nothing was picked';
    });
    await share.pickSource(windowSource);
    expect(state()).toMatchObject({ sharing: null, starting: false, error: 'nothing was picked' });
    await waitFor(() => expect(screenStop).toHaveBeenCalledWith('c1'));
    expect(names()).toContain('screen_capture_stop');
  });

  it('a grant that fails leaves nothing to stop at the service', async () => {
    screenStart.mockImplementation(() => Promise.reject(new Error('The sharing allowance for this month is used up')));
    await share.pickSource(windowSource);
    expect(state().error).toBe('The sharing allowance for this month is used up');
    expect(screenStop).not.toHaveBeenCalled();
    expect(names()).not.toContain('screen_capture_publish');
  });
});

describe('a share given up while it starts', () => {
  it.each([
    ['leaving voice while the grant is on its way', 'grant'],
    ['leaving voice while the publish is on its way', 'publish'],
  ] as const)('%s: the granted share is stopped at the service', async (_, during) => {
    const held = deferred<unknown>();
    if (during === 'grant') screenStart.mockImplementation(() => held.promise);
    else shell.handle('screen_capture_publish', () => held.promise);
    const started = share.pickSource(windowSource);
    await waitFor(() =>
      expect(during === 'grant' ? screenStart.mock.calls.length : argsOf('screen_capture_publish').length).toBe(1),
    );
    voice.useVoice.setState({ channelId: null });
    expect(state().starting).toBe(false);
    held.resolve(during === 'grant' ? grant('c1') : null);
    await started;
    await waitFor(() => expect(screenStop).toHaveBeenCalledWith('c1'));
    expect(state().sharing).toBeNull();
    expect(names()).not.toContain('screen_audio_start');
  });

  it('a newer start of the same channel keeps its grant: the old one is not stopped under it', async () => {
    const first = deferred<ScreenGrant>();
    screenStart.mockImplementationOnce(() => first.promise);
    const old = share.pickSource(windowSource);
    await waitFor(() => expect(screenStart).toHaveBeenCalledTimes(1));
    await share.pickSource({ ...windowSource, id: 78 });
    expect(state().sharing).toBe('c1');
    first.resolve(grant('c1'));
    await old;
    await new Promise((r) => setTimeout(r, 50));
    expect(screenStop).not.toHaveBeenCalled();
    expect(argsOf('screen_capture_publish')).toHaveLength(1);
  });
});

describe('the end of a share', () => {
  it('the capture\'s "ended" event ends the share and tells the service', async () => {
    await sharing();
    shell.send(pickChannelId(), { type: 'ended', reason: 'stopped' });
    await waitFor(() => expect(state().sharing).toBeNull());
    expect(screenStop).toHaveBeenCalledWith('c1');
  });

  it('the "ended" event of a superseded pick does nothing', async () => {
    await sharing();
    const old = pickChannelId();
    await share.pickSource({ ...windowSource, id: 78 });
    await waitFor(() => expect(state().hasSound).toBe(true));
    expect(shell.send(old, { type: 'ended' })).toBe(false);
    await new Promise((r) => setTimeout(r, 20));
    expect(state().sharing).toBe('c1');
  });

  it('leaving voice ends the share everywhere', async () => {
    await sharing();
    voice.useVoice.setState({ channelId: null });
    await waitFor(() => expect(names()).toContain('screen_capture_stop'));
    expect(names()).toContain('screen_audio_stop');
    expect(screenStop).toHaveBeenCalledWith('c1');
  });

  it('a sound share that starts after the share ended is stopped at once', async () => {
    const audio = deferred<unknown>();
    shell.handle('screen_audio_start', () => audio.promise);
    await share.pickSource(windowSource);
    expect(state().sharing).toBe('c1');
    share.stopScreenShare();
    const stopsBefore = names().filter((n) => n === 'screen_audio_stop').length;
    expect(stopsBefore).toBe(0);
    audio.resolve(null);
    await waitFor(() => expect(names().filter((n) => n === 'screen_audio_stop')).toHaveLength(1));
    expect(state().hasSound).toBe(false);
  });

  it('a failing sound share leaves the picture going with a notice', async () => {
    shell.handle('screen_audio_start', () => {
      throw 'no loopback';
    });
    await share.pickSource(windowSource);
    await waitFor(() => expect(state().notice).toBe('Bilgisayarın sesi alınamadı; yayın sessiz sürüyor.'));
    expect(state().sharing).toBe('c1');
  });

  it.each([
    ['time', 'Yayın süren doldu. Hakkın varsa yeniden açabilirsin.'],
    ['budget', 'Bu sunucunun bu ayki yayın hakkı bitti. Sesli konuşma etkilenmez.'],
    ['stopped', null],
  ])('the service ending the own share for "%s" tells the sharer %j', async (reason, notice) => {
    await sharing();
    share.handleScreenEvent({ channelId: 'c1', screen: null, ended: reason, sharer: { name: 'Ada' } });
    expect(state()).toMatchObject({ sharing: null, notice });
    await waitFor(() => expect(names()).toContain('screen_capture_stop'));
    expect(screenStop).not.toHaveBeenCalled();
  });
});

describe('the warning before the share ends', () => {
  it.each([
    [6 * 60_000, true],
    [4 * 60_000, false],
  ])('with %i ms left it is scheduled: %s', async (leftMs, warned) => {
    await sharing();
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    const endsAt = new Date(Date.now() + leftMs).toISOString();
    share.handleScreenEvent({ channelId: 'c1', screen: { sharer: { id: 'u', name: 'U' }, viewers: [], endsAt } });
    vi.advanceTimersByTime(leftMs);
    expect(state().notice).toBe(warned ? 'Yayının bitmesine 5 dakika kaldı.' : null);
  });
});

describe('the warning before the share ends, announced at the start', () => {
  // The service announces the share with its end time as it grants it: the event comes while
  // the share is still starting, and only the stored end time is left once it is marked.
  const announce = async (sharerId: string, leftMs: number) => {
    const endsAt = new Date(Date.now() + leftMs).toISOString();
    const screen = { sharer: { id: sharerId, name: 'Ben' }, viewers: [], endsAt };
    (await import('../stores/session')).useSessionStore.setState({
      user: { id: 'me', username: 'ben', display_name: 'Ben', two_factor_enabled: false, is_admin: false },
    });
    (await import('../stores/servers')).useServersStore.setState({
      channels: [{ id: 'c1', server_id: 's1', name: 'Sohbet', type: 'voice', members: [], screen }],
    });
    share.handleScreenEvent({ channelId: 'c1', screen });
  };

  afterEach(() => {
    Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: undefined });
  });

  it.each([
    ['a picked source', 'me', 6 * 60_000, true],
    ['a picked source', 'me', 4 * 60_000, false],
    ['a picked source', 'someone else', 6 * 60_000, false],
    ["the web view's own picker", 'me', 6 * 60_000, true],
  ])('sharing %s announced for %s with %i ms left warns: %s', async (how, sharerId, leftMs, warned) => {
    // The shell's replies keep running on the clock while the test moves it on.
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'], shouldAdvanceTime: true });
    if (how !== 'a picked source') {
      const picture = { kind: 'video', contentHint: '', readyState: 'live', onended: null, stop: vi.fn() };
      Object.defineProperty(navigator, 'mediaDevices', {
        configurable: true,
        value: { getDisplayMedia: () => Promise.resolve({ getVideoTracks: () => [picture] }) },
      });
    }
    screenStart.mockImplementationOnce(async (channel: string) => {
      await announce(sharerId, leftMs);
      return grant(channel);
    });
    await share.pickSource(how === 'a picked source' ? windowSource : null);
    expect(state().sharing).toBe('c1');
    vi.advanceTimersByTime(leftMs);
    expect(state().notice).toBe(warned ? 'Yayının bitmesine 5 dakika kaldı.' : null);
  });
});

describe('the picker', () => {
  it('lists the native sources, and a failing list drops the picker', async () => {
    shell.handle('screen_capture_sources', () => ({ permission: true, sources: [windowSource] }));
    await share.startScreenShare();
    expect(state().picker).toEqual({ state: 'list', sources: [windowSource] });
    shell.handle('screen_capture_sources', () => {
      throw 'no display';
    });
    await share.startScreenShare();
    expect(state()).toMatchObject({ picker: null, starting: false, sharing: null });
  });

  it('a picker closed while it loads stays closed', async () => {
    const list = deferred<unknown>();
    shell.handle('screen_capture_sources', () => list.promise);
    const started = share.startScreenShare();
    await waitFor(() => expect(state().picker).toEqual({ state: 'loading' }));
    share.closePicker();
    list.resolve({ permission: true, sources: [windowSource] });
    await started;
    expect(state().picker).toBeNull();
  });
});

describe('figures', () => {
  it.each([
    [61001, '1:02'],
    [0, '0:00'],
    [-5000, '0:00'],
    [600_000, '10:00'],
  ])('formatClock(%i) = %s', (ms, text) => {
    expect(share.formatClock(ms)).toBe(text);
  });

  it.each([
    [0, 100, 1],
    [25, 100, 0.75],
    [150, 100, 0],
    [5, 0, 0],
  ])('quotaLeft with %i of %i used = %d', (usedBytes, budgetBytes, left) => {
    const quota = { limitMinutes: 120, usedBytes, budgetBytes, watchSecondsLeft: 1, sharers: [], resetsAt: '' };
    expect(share.quotaLeft(quota)).toBe(left);
  });

  it('the brightest channel of a picture decides whether it is dark', () => {
    expect(share.brightest(new Uint8ClampedArray([0, 0, 0, 255, 3, 11, 2, 255]))).toBe(11);
    expect(share.brightest(new Uint8ClampedArray([0, 0, 200, 0]))).toBe(200);
  });
});

describe('watching', () => {
  type LiveKit = typeof import('livekit-client');
  let lk: LiveKit;
  const room = () => media.rooms.at(-1)!;
  const videoTrack = (id: string) => ({ kind: lk.Track.Kind.Video, mediaStreamTrack: { id } });
  const audioTrack = () => {
    const element = document.createElement('audio');
    return { kind: lk.Track.Kind.Audio, element, attach: () => element, detach: () => [element] };
  };
  const audioInPage = () => document.querySelectorAll('audio').length;

  beforeEach(async () => {
    lk = await import('livekit-client');
    document.body.replaceChildren();
  });

  async function watching(channel = 'c1'): Promise<void> {
    await share.watchScreen(channel);
    expect(room().connectedTo).toEqual(['ws://media.test', `watch-${channel}`]);
  }

  describe("the share's sound goes to the call's output device", () => {
    const outputs = [
      { kind: 'audiooutput', label: 'Speakers', deviceId: 'spk' },
      { kind: 'audioinput', label: 'Headset', deviceId: 'mic' },
      { kind: 'audiooutput', label: 'USB Headset Stereo', deviceId: 'usb' },
      { kind: 'audiooutput', label: 'Headset', deviceId: 'hs' },
    ];

    it.each([
      ['the page engine, the default output', { nativeEngine: false, speakerId: 'default' }, ''],
      ['the page engine, no output chosen', { nativeEngine: false, speakerId: null }, ''],
      ['the page engine, a chosen output', { nativeEngine: false, speakerId: 'spk' }, 'spk'],
      ['the native engine, the same name', { nativeEngine: true, nativeSpeakerDevice: 'Headset' }, 'hs'],
      ['the native engine, a name within a label', { nativeEngine: true, nativeSpeakerDevice: 'USB' }, 'usb'],
      ['the native engine, an unknown name', { nativeEngine: true, nativeSpeakerDevice: 'Monitor' }, ''],
      ['the native engine, the default device', { nativeEngine: true, nativeSpeakerDevice: null }, ''],
    ])('%s', async (_, voiceState, sink) => {
      Object.defineProperty(navigator, 'mediaDevices', {
        configurable: true,
        value: { enumerateDevices: () => Promise.resolve(outputs) },
      });
      voice.useVoice.setState(voiceState);
      await watching();
      const sound = audioTrack();
      const sinks: string[] = [];
      Object.assign(sound.element, { setSinkId: (id: string) => Promise.resolve(void sinks.push(id)) });
      room().emit(lk.RoomEvent.TrackSubscribed, sound);
      await waitFor(() => expect(sinks).toEqual([sink]));
      Object.defineProperty(navigator, 'mediaDevices', { configurable: true, value: undefined });
    });

    it('follows a device chosen while watching, and a device that refuses changes nothing else', async () => {
      voice.useVoice.setState({ nativeEngine: false, speakerId: null });
      await watching();
      const sound = audioTrack();
      const sinks: string[] = [];
      Object.assign(sound.element, {
        setSinkId: (id: string) => (
          sinks.push(id),
          id === 'broken' ? Promise.reject(new Error('no device')) : Promise.resolve()
        ),
      });
      room().emit(lk.RoomEvent.TrackSubscribed, sound);
      voice.useVoice.setState({ speakerId: 'broken' });
      voice.useVoice.setState({ speakerId: 'spk' });
      await waitFor(() => expect(sinks).toEqual(['', 'broken', 'spk']));
      expect(state()).toMatchObject({ watching: 'c1', hasSound: true, error: null });
    });
  });

  it('joins the share room with the watch grant and shows the picture when it arrives', async () => {
    await watching();
    expect(room().options).toEqual({ adaptiveStream: false, dynacast: false });
    expect(state()).toMatchObject({ watching: 'c1', track: null, hasSound: false });
    room().emit(lk.RoomEvent.TrackSubscribed, videoTrack('picture'));
    expect(state().track).toEqual({ id: 'picture' });
    room().emit(lk.RoomEvent.TrackUnsubscribed, videoTrack('picture'));
    expect(state().track).toBeNull();
  });

  it("plays the share's sound at the share volume, silent while deafened, and drops it when it goes", async () => {
    await watching();
    const sound = audioTrack();
    room().emit(lk.RoomEvent.TrackSubscribed, sound);
    expect(audioInPage()).toBe(1);
    expect(state().hasSound).toBe(true);
    expect(sound.element.volume).toBeCloseTo(0.6);
    share.setStreamVolume(0.3);
    expect(sound.element.volume).toBeCloseTo(0.3);
    voice.useVoice.setState({ deafened: true });
    expect(sound.element.muted).toBe(true);
    expect(sound.element.volume).toBeCloseTo(0.3);
    voice.useVoice.setState({ deafened: false });
    expect(sound.element.muted).toBe(false);
    room().emit(lk.RoomEvent.TrackUnsubscribed, sound);
    expect(audioInPage()).toBe(0);
    expect(state().hasSound).toBe(false);
  });

  it('leaving voice ends the watch without a word to the service', async () => {
    await watching();
    room().emit(lk.RoomEvent.TrackSubscribed, audioTrack());
    voice.useVoice.setState({ channelId: null });
    expect(state()).toMatchObject({ watching: null, hasSound: false });
    expect(room().disconnected).toBe(true);
    expect(audioInPage()).toBe(0);
    expect(screenStop).not.toHaveBeenCalled();
    expect(names()).not.toContain('screen_audio_stop');
  });

  it("a room that is no longer the page's is not heard from", async () => {
    await watching();
    const old = room();
    share.stopWatching();
    expect(old.listenerCount(lk.RoomEvent.TrackSubscribed)).toBe(0);
    await watching();
    old.emit(lk.RoomEvent.TrackSubscribed, videoTrack('stale'));
    expect(state().track).toBeNull();
    room().emit(lk.RoomEvent.Disconnected);
    expect(state().watching).toBeNull();
  });

  it('a failing connect is shown and leaves nothing watched', async () => {
    media.failConnect = 'could not establish signal connection';
    await share.watchScreen('c1');
    expect(state()).toMatchObject({ watching: null, error: 'could not establish signal connection' });
  });

  it.each([
    ['time', 'Yayın bitti: Ada için ayrılan süre doldu.'],
    ['budget', 'Bu sunucunun bu ayki yayın hakkı bitti. Sesli konuşma etkilenmez.'],
    ['stopped', 'Ada yayını bitirdi.'],
  ])('the service ending the watched share for "%s" tells the watcher %j', async (reason, notice) => {
    await watching();
    share.handleScreenEvent({ channelId: 'c2', screen: null, ended: reason, sharer: { name: 'Ada' } });
    expect(state().watching).toBe('c1');
    share.handleScreenEvent({ channelId: 'c1', screen: null, ended: reason, sharer: { name: 'Ada' } });
    expect(state()).toMatchObject({ watching: null, notice });
    expect(room().disconnected).toBe(true);
  });

  it('starting an own share ends the watch first', async () => {
    await watching();
    await share.pickSource(windowSource);
    expect(state()).toMatchObject({ watching: null, sharing: 'c1' });
    expect(media.rooms[0]!.disconnected).toBe(true);
  });
});

describe("sharing through the web view's own picker", () => {
  let picture: { kind: string; contentHint: string; readyState: string; onended: (() => void) | null; stop(): void };
  let asked: unknown[];

  beforeEach(() => {
    picture = { kind: 'video', contentHint: '', readyState: 'live', onended: null, stop: vi.fn() };
    asked = [];
    const stream = { getVideoTracks: () => [picture] };
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: {
        getDisplayMedia: (constraints: unknown) => {
          asked.push(constraints);
          return Promise.resolve(stream);
        },
      },
    });
    share.useScreenShare.setState({ shellCapture: false });
  });

  it("publishes the picked picture as a screen share at the grant's rate and ends with it", async () => {
    await share.startScreenShare();
    expect(asked).toEqual([
      { video: { width: { max: 1280 }, height: { max: 720 }, frameRate: { max: 30 } }, audio: false },
    ]);
    expect(media.rooms.at(-1)!.connectedTo).toEqual(['ws://media.test', 'video-c1']);
    expect(picture.contentHint).toBe('motion');
    expect(media.published).toEqual([
      {
        track: picture,
        options: {
          source: 'screen_share',
          simulcast: false,
          videoCodec: 'h264',
          screenShareEncoding: { maxBitrate: 2_500_000, maxFramerate: 30 },
        },
      },
    ]);
    await waitFor(() => expect(state()).toMatchObject({ sharing: 'c1', track: picture, hasSound: true }));
    expect(names()).not.toContain('screen_capture_pick');
    // The user stops sharing from the web view.
    picture.onended!();
    expect(state()).toMatchObject({ sharing: null, track: null });
    expect(picture.stop).toHaveBeenCalled();
    expect(screenStop).toHaveBeenCalledWith('c1');
  });

  it.each([
    ['three dark frames in a row', true],
    ['the share ending first', false],
  ])('the black-picture check stops its hidden video element after %s', async (_, dark) => {
    // A 2D context whose every picture is black (the test's DOM draws nothing).
    const context = { drawImage: vi.fn(), getImageData: () => ({ data: new Uint8ClampedArray(32 * 18 * 4) }) };
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue(context as unknown as RenderingContext);
    const videos: HTMLVideoElement[] = [];
    const create = document.createElement.bind(document);
    vi.spyOn(document, 'createElement').mockImplementation((tag: string) => {
      const element = create(tag);
      if (tag === 'video') {
        Object.defineProperty(element, 'videoWidth', { value: 1280 });
        videos.push(element as HTMLVideoElement);
      }
      return element;
    });
    vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
    await share.startScreenShare();
    await waitFor(() => expect(state().sharing).toBe('c1'));
    const [video] = videos;
    expect(video!.srcObject).not.toBeNull();
    const pause = vi.spyOn(video!, 'pause');
    if (dark) {
      for (let round = 0; round < 3; round++) await vi.advanceTimersByTimeAsync(share.kBlackCheckMs);
      expect(state().notice).toMatch(/^Yayının siyah gidiyor/);
      expect(state().sharing).toBe('c1');
    } else {
      await vi.advanceTimersByTimeAsync(share.kBlackCheckMs);
      share.stopScreenShare();
      expect(state().notice).toBeNull();
    }
    expect(pause).toHaveBeenCalled();
    expect(video!.srcObject).toBeNull();
    expect(context.drawImage).toHaveBeenCalledTimes(dark ? 3 : 1);
    await vi.advanceTimersByTimeAsync(share.kBlackCheckMs * 3);
    expect(context.drawImage).toHaveBeenCalledTimes(dark ? 3 : 1);
  });

  it('moving to another voice channel while the picker is open ends the start; the picture then comes back unused', async () => {
    const picked = deferred<unknown>();
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getDisplayMedia: () => picked.promise },
    });
    const started = share.startScreenShare();
    expect(state().starting).toBe(true);
    voice.useVoice.setState({ channelId: 'c2' });
    expect(state().starting).toBe(false);
    picked.resolve({ getVideoTracks: () => [picture] });
    await started;
    expect(picture.stop).toHaveBeenCalled();
    expect(screenStart).not.toHaveBeenCalled();
    expect(state()).toMatchObject({ sharing: null, starting: false });
  });

  it('a cancelled picker goes back to idle without a message or a grant', async () => {
    Object.defineProperty(navigator, 'mediaDevices', {
      configurable: true,
      value: { getDisplayMedia: () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')) },
    });
    await share.startScreenShare();
    expect(state()).toMatchObject({ starting: false, sharing: null, error: null, notice: null });
    expect(screenStart).not.toHaveBeenCalled();
  });

  it("where the shell's web view cannot share a screen, no system picker is offered and a failing list says so", async () => {
    expect(share.systemPickerAvailable()).toBe(true);
    Object.assign(window, { __MORVO__: { ...shell.bridgeFor('main'), displayCapture: false } });
    expect(share.systemPickerAvailable()).toBe(false);
    share.useScreenShare.setState({ shellCapture: true });
    shell.handle('screen_capture_sources', () => {
      throw 'no display';
    });
    await share.startScreenShare();
    expect(asked).toEqual([]);
    expect(state()).toMatchObject({ picker: null, starting: false, sharing: null, error: 'Yayın açılamadı' });
  });

  it.each([
    ['connect', 'failConnect', 'could not establish signal connection'],
    ['publish', 'failPublish', 'publishing rejected'],
  ] as const)(
    'a failing %s shows its text, stops the picture and stops the grant at the service',
    async (_, fault, text) => {
      media[fault] = text;
      await share.startScreenShare();
      expect(state()).toMatchObject({ starting: false, sharing: null, error: text });
      expect(picture.stop).toHaveBeenCalled();
      expect(media.rooms.at(-1)!.disconnected).toBe(true);
      await waitFor(() => expect(screenStop).toHaveBeenCalledWith('c1'));
    },
  );
});
