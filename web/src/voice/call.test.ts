// The voice controller against the fake shell (standing in for the native voice engine): the
// join and leave state machine, the order of the commands, the engine's events, and the
// microphone updates.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { FakeShell } from '../shell/fake_shell';
import { grant, standInForCallServices } from '../test/call_services';
import type { VoiceGrant } from '../services/records';
import { deferred } from '../test/deferred';
import { waitFor } from '../test/wait';

type Call = typeof import('./call');
type Controls = typeof import('./controls');
type Voice = typeof import('../stores/voice');
type Level = typeof import('../stores/mic_level');

let shell: FakeShell;
let call: Call;
let controls: Controls;
let voice: Voice;
let level: Level;
let grants: Map<string, () => Promise<VoiceGrant>>;

beforeEach(async () => {
  localStorage.clear();
  vi.resetModules();
  const { FakeShell } = await import('../shell/fake_shell');
  shell = new FakeShell();
  (globalThis as { window?: unknown }).window = Object.assign(new EventTarget(), {
    __MORVO__: shell.bridgeFor('main'),
  });
  ({ grants } = await standInForCallServices());
  call = await import('./call');
  controls = await import('./controls');
  voice = await import('../stores/voice');
  level = await import('../stores/mic_level');
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  delete (globalThis as { window?: unknown }).window;
});

const state = () => voice.useVoice.getState();
const names = () => shell.calls.map((c) => c.name);
const argsOf = (name: string) =>
  shell.calls.filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);
const sessionChannel = () => shell.voiceSession!.onEvent;

async function joined(channel = 'c1'): Promise<void> {
  await call.joinVoice(channel);
  expect(state().status).toBe('connected');
}

describe('joining', () => {
  it('connects with the stored devices, then pushes the settings, and starts the microphone last', async () => {
    voice.useVoice.setState({
      nativeMicDevice: 'Headset Mic',
      noiseMode: 'standard',
      echoCancellation: false,
      outputVolume: 2,
      volumes: { ayse: 0.5 },
      gateAuto: false,
      gateThresholdDb: -40,
      inputGain: 1.5,
    });
    await joined();
    expect(argsOf('voice_connect')[0]).toMatchObject({
      url: 'ws://media.test',
      token: 'token-c1',
      device: 'Headset Mic',
      speaker: null,
      suppression: 'standard',
      echoCancellation: false,
    });
    expect(names()).toEqual([
      'voice_connect',
      'voice_set_output',
      'voice_set_sound_volume',
      'voice_set_volume',
      'voice_set_input',
      'voice_set_trim',
      'voice_set_priority',
      'voice_set_mic',
      'voice_set_attributes',
    ]);
    expect(argsOf('voice_set_output')).toEqual([{ gain: 1 }]);
    expect(argsOf('voice_set_volume')).toEqual([{ identity: 'ayse', volume: 0.5 }]);
    expect(argsOf('voice_set_input')).toEqual([{ gain: 1.5, gateDb: -40 }]);
    expect(argsOf('voice_set_mic')).toEqual([{ enabled: true }]);
    expect(argsOf('voice_set_attributes')).toEqual([{ attributes: { silenced: '0' } }]);
    expect(state()).toMatchObject({ channelId: 'c1', error: null });
  });

  it('a second click before the first join finished: only the second call remains', async () => {
    const slow = deferred<VoiceGrant>();
    grants.set('c1', () => slow.promise);
    const first = call.joinVoice('c1');
    const second = call.joinVoice('c2');
    slow.resolve(grant('c1'));
    await Promise.all([first, second]);
    expect(argsOf('voice_connect').map((a) => a.token)).toEqual(['token-c2']);
    expect(state()).toMatchObject({ channelId: 'c2', status: 'connected' });
  });

  it('a join during a connect disconnects the first session before the second connects', async () => {
    const connecting = deferred<null>();
    shell.handle('voice_connect', (args) => {
      const a = args as Record<string, unknown>;
      shell.voiceSession = { url: String(a.url), token: String(a.token), onEvent: 0 };
      return a.token === 'token-c1' ? connecting.promise : null;
    });
    const first = call.joinVoice('c1');
    await waitFor(() => expect(names()).toContain('voice_connect'));
    const second = call.joinVoice('c2');
    await new Promise((r) => setTimeout(r, 20));
    // The disconnect waits for the connect it has to undo.
    expect(names()).not.toContain('voice_disconnect');
    connecting.resolve(null);
    await Promise.all([first, second]);
    const order = names().filter((n) => n === 'voice_connect' || n === 'voice_disconnect');
    expect(order).toEqual(['voice_connect', 'voice_disconnect', 'voice_connect']);
    expect(shell.voiceSession?.token).toBe('token-c2');
    expect(state()).toMatchObject({ channelId: 'c2', status: 'connected' });
  });

  it('a leave while the connect is under way leaves no native session behind', async () => {
    const connecting = deferred<null>();
    shell.handle('voice_connect', (args) => {
      const a = args as Record<string, unknown>;
      shell.voiceSession = { url: String(a.url), token: String(a.token), onEvent: 0 };
      return connecting.promise;
    });
    const join = call.joinVoice('c1');
    await waitFor(() => expect(names()).toContain('voice_connect'));
    call.leaveVoice();
    expect(state().status).toBe('idle');
    connecting.resolve(null);
    await join;
    await waitFor(() => expect(shell.voiceSession).toBeNull());
    expect(names()).not.toContain('voice_set_mic');
    expect(state()).toMatchObject({ status: 'idle', channelId: null });
  });

  it.each([
    ['a refused grant', 'grant', new Error('Not a voice channel'), 'Not a voice channel'],
    ['a failed connect', 'connect', 'no route to host', call0().connectFailed],
    ['a failure that is no error', 'grant', 'nope', 'Kanala bağlanılamadı'],
  ])('%s: idle with its message', async (_name, where, failure, shown) => {
    if (where === 'grant') grants.set('c1', () => Promise.reject(failure));
    else
      shell.handle('voice_connect', () => {
        throw failure;
      });
    await call.joinVoice('c1');
    expect(state()).toMatchObject({ status: 'idle', channelId: null, error: shown, participants: [] });
    expect(shell.voiceSession).toBeNull();
  });

  it('the grant sets the moderator mute; leaving clears it and keeps the own mute and deafen', async () => {
    grants.set('c1', () => Promise.resolve({ ...grant('c1'), serverMuted: true }));
    voice.useVoice.setState({ muted: true, deafened: true });
    await joined();
    expect(state().serverMuted).toBe(true);
    expect(argsOf('voice_set_mic')).toEqual([{ enabled: false }]);
    call.leaveVoice();
    expect(state()).toMatchObject({ serverMuted: false, muted: true, deafened: true, status: 'idle' });
    await waitFor(() => expect(names()).toContain('voice_disconnect'));
  });
});

// The connect failure text, known before the module loads.
function call0() {
  return {
    connectFailed:
      'Ses sunucusuna bağlanılamadı. İnternet bağlantını kontrol et; sorun sürerse ses sunucusu kapalı olabilir.',
  };
}

/** Stands in for the tone synthesiser: the names of the tones played from now on. */
async function listenToTones(): Promise<string[]> {
  const heard: string[] = [];
  (await import('../services/tones')).provideTonePlayer((name) => heard.push(name));
  return heard;
}

describe('the engine events', () => {
  it('"state" events sound "join" for a newcomer and "leave" for a departure, never for the first list', async () => {
    await joined();
    const heard = await listenToTones();
    const send = async (ids: string[], count: number) => {
      shell.send(sessionChannel(), { type: 'state', participants: ids.map((id) => ({ id, isLocal: id === 'me' })) });
      await waitFor(() => expect(state().participants.map((p) => p.id)).toEqual(ids));
      expect(heard).toHaveLength(count);
    };
    await send(['me', 'ayse'], 0);
    await send(['me', 'ayse', 'can'], 1);
    await send(['me', 'can'], 2);
    await send(['me', 'ece'], 4);
    await send(['me', 'ece'], 4);
    expect(heard).toEqual(['join', 'leave', 'join', 'leave']);
  });

  it('a "state" event maps the participants; the local one is muted by any silencing, the moderator’s too', async () => {
    await joined();
    voice.useVoice.setState({ serverMuted: true });
    shell.send(sessionChannel(), {
      type: 'state',
      participants: [
        { id: 'me', name: 'Me', isLocal: true, micEnabled: true, speaking: true, attributes: {} },
        { id: 'ayse', name: '', isLocal: false, micEnabled: true, speaking: true, attributes: { silenced: '1' } },
        { id: 'can', name: 'Can', isLocal: false, micEnabled: false, speaking: false, attributes: {} },
        { id: 'ece', name: 'Ece', isLocal: false, micEnabled: true, speaking: false, attributes: { silenced: '0' } },
      ],
    });
    await waitFor(() => expect(state().participants).toHaveLength(4));
    expect(state().participants).toEqual([
      { id: 'me', name: 'Me', isLocal: true, muted: true, speaking: false },
      { id: 'ayse', name: 'ayse', isLocal: false, muted: true, speaking: true },
      { id: 'can', name: 'Can', isLocal: false, muted: true, speaking: false },
      { id: 'ece', name: 'Ece', isLocal: false, muted: false, speaking: false },
    ]);
  });

  it('"disconnected" ends the call: idle with the loss message, the session closed, the flags cleared', async () => {
    grants.set('c1', () => Promise.resolve({ ...grant('c1'), serverMuted: true }));
    await joined();
    const events = sessionChannel();
    shell.send(events, { type: 'state', participants: [{ id: 'me', isLocal: true }] });
    voice.useVoice.setState({ needsAudioUnlock: true });
    shell.send(events, { type: 'disconnected', reason: 'ParticipantRemoved' });
    await waitFor(() => expect(state().status).toBe('idle'));
    expect(state()).toMatchObject({
      channelId: null,
      participants: [],
      network: null,
      error: 'Ses bağlantısı koptu',
      serverMuted: false,
      needsAudioUnlock: false,
    });
    await waitFor(() => expect(names()).toContain('voice_disconnect'));
    expect(shell.isChannelOpen(events)).toBe(false);
  });

  it('events of an ended call change nothing', async () => {
    await joined('c1');
    const old = sessionChannel();
    await joined('c2');
    level.useMicLevel.setState({ db: -30, open: true });
    const before = { ...state() };
    // The fake delivers on a closed channel only if the page kept it open.
    for (const message of [
      { type: 'network', rttMs: 500, transport: 'TCP' },
      { type: 'device', kind: 'output', previous: 'A', name: 'B', lost: true },
      { type: 'level', db: -10, open: true },
    ]) {
      expect(shell.send(old, message)).toBe(false);
    }
    expect(state()).toEqual(before);
  });

  it('a level without a dB value is silence: the meter drops and nobody is shown speaking', async () => {
    await joined();
    shell.send(sessionChannel(), { type: 'state', participants: [{ id: 'me', isLocal: true }] });
    await waitFor(() => expect(state().participants).toHaveLength(1));
    shell.send(sessionChannel(), { type: 'level', db: null, open: true });
    await waitFor(() => expect(level.useMicLevel.getState()).toEqual({ db: -100, open: true }));
    expect(state().participants[0]!.speaking).toBe(false);
    shell.send(sessionChannel(), { type: 'level', db: -20, open: true });
    await waitFor(() => expect(state().participants[0]!.speaking).toBe(true));
    await waitFor(() => expect(state().participants[0]!.speaking).toBe(false));
  });

  it('"network" keeps the numbers and the engine part only when all of its numbers came', async () => {
    await joined();
    shell.send(sessionChannel(), {
      type: 'network',
      rttMs: 12,
      transport: 'UDP',
      jitterBufferMs: null,
      playbackGaps: 1,
      playbackQueueMs: 30,
      deliveryWaitMs: 11,
      sendCushionMs: 20,
      sendGaps: 0,
      cleanupMs: 2.5,
    });
    await waitFor(() => expect(state().network?.rttMs).toBe(12));
    expect(state().network).toEqual({
      rttMs: 12,
      transport: 'UDP',
      jitterBufferMs: null,
      engine: {
        playbackGaps: 1,
        playbackQueueMs: 30,
        deliveryWaitMs: 11,
        sendCushionMs: 20,
        sendGaps: 0,
        cleanupMs: 2.5,
      },
    });
    shell.send(sessionChannel(), { type: 'network', rttMs: 14, playbackGaps: 1 });
    await waitFor(() => expect(state().network?.rttMs).toBe(14));
    expect(state().network?.engine).toBeUndefined();
  });

  it.each([
    ['unmuted, sound on', { muted: false, deafened: false }, { muted: true, mutedForIt: true }],
    ['deafened', { muted: false, deafened: true }, { muted: false, mutedForIt: false }],
    ['already muted', { muted: true, deafened: false }, { muted: true, mutedForIt: false }],
  ])('a lost output device while %s', async (_name, before, after) => {
    await joined();
    voice.useVoice.setState(before);
    shell.send(sessionChannel(), { type: 'device', kind: 'output', previous: 'Headset', name: 'Speakers', lost: true });
    await waitFor(() => expect(state().deviceNotice).not.toBeNull());
    expect(state().muted).toBe(after.muted);
    expect(state().deviceNotice).toEqual({
      kind: 'output',
      previous: 'Headset',
      name: 'Speakers',
      lost: true,
      mutedForIt: after.mutedForIt,
    });
    if (after.mutedForIt) await waitFor(() => expect(argsOf('voice_set_mic').at(-1)).toEqual({ enabled: false }));
  });
});

describe('microphone updates', () => {
  it('the first update of every call sends the attribute even when it did not change', async () => {
    await joined('c1');
    await joined('c2');
    expect(argsOf('voice_set_attributes')).toEqual([
      { attributes: { silenced: '0' } },
      { attributes: { silenced: '0' } },
    ]);
    await call.applyMicState();
    expect(argsOf('voice_set_attributes')).toHaveLength(2);
  });

  it('an update of the previous call that ends after the next connect leaves the new call its first attribute', async () => {
    await joined('c1');
    const held = deferred<null>();
    let holdNext = true;
    shell.handle('voice_set_attributes', () => {
      if (!holdNext) return null;
      holdNext = false;
      return held.promise;
    });
    controls.toggleMute();
    await waitFor(() => expect(argsOf('voice_set_attributes')).toHaveLength(2));
    const second = call.joinVoice('c2');
    await waitFor(() => expect(argsOf('voice_connect')).toHaveLength(2));
    held.resolve(null);
    await second;
    const sinceConnect = names().slice(names().lastIndexOf('voice_connect'));
    expect(sinceConnect).toContain('voice_set_attributes');
    expect(argsOf('voice_set_attributes').at(-1)).toEqual({ attributes: { silenced: '1' } });
  });

  it('a mute during the connect leaves the session its first attribute', async () => {
    // Without a session the engine answers both commands with success, sending nothing.
    const connecting = deferred<null>();
    shell.handle('voice_connect', (args) => {
      const a = args as Record<string, unknown>;
      shell.voiceSession = {
        url: String(a.url),
        token: String(a.token),
        onEvent: (a.onEvent as { __channel__: number }).__channel__,
      };
      return connecting.promise;
    });
    const join = call.joinVoice('c1');
    await waitFor(() => expect(names()).toContain('voice_connect'));
    controls.toggleMute();
    await new Promise((r) => setTimeout(r, 20));
    // What went out before this point reached no session.
    const connectedAt = shell.calls.length;
    connecting.resolve(null);
    await join;
    await call.applyMicState();
    const sinceConnected = shell.calls.slice(connectedAt);
    expect(sinceConnected.filter((c) => c.name === 'voice_set_attributes').map((c) => c.args)).toEqual([
      { attributes: { silenced: '1' } },
    ]);
  });

  it('updates never overlap: each waits for the one before', async () => {
    await joined();
    let running = 0;
    let most = 0;
    shell.handle('voice_set_mic', async () => {
      most = Math.max(most, ++running);
      await new Promise((r) => setTimeout(r, 5));
      running--;
      return null;
    });
    await Promise.all([call.applyMicState(), call.applyMicState(), call.applyMicState()]);
    expect(most).toBe(1);
  });

  it('a failed update shows "muted" once the microphone is switched off', async () => {
    await joined();
    let fails = 1;
    shell.handle('voice_set_mic', () => {
      if (fails-- > 0) throw 'device gone';
      return null;
    });
    await call.applyMicState();
    expect(argsOf('voice_set_mic').slice(-2)).toEqual([{ enabled: true }, { enabled: false }]);
    expect(state()).toMatchObject({ muted: true, status: 'connected', error: call.kMicFailed });
  });

  it('a microphone that cannot be switched off either ends the call instead of showing "muted"', async () => {
    await joined();
    shell.handle('voice_set_mic', () => {
      throw 'engine stuck';
    });
    await call.applyMicState();
    expect(state()).toMatchObject({ muted: true, status: 'idle', channelId: null, error: call.kMicFailed });
    await waitFor(() => expect(shell.voiceSession).toBeNull());
  });
});

describe('mute, deafen and the moderator', () => {
  const micAfter = async () => {
    await call.applyMicState();
    return [argsOf('voice_set_mic').at(-1)?.enabled, state().participants.find((p) => p.isLocal)?.muted];
  };

  it.each([
    ['mute', ['mute'], { muted: true, deafened: false }, false, ['mute']],
    ['mute, unmute', ['mute', 'mute'], { muted: false, deafened: false }, true, ['mute', 'unmute']],
    ['deafen', ['deafen'], { muted: false, deafened: true }, false, ['deafen']],
    [
      'deafen, then mute: still deafened',
      ['deafen', 'mute'],
      { muted: true, deafened: true },
      false,
      ['deafen', 'mute'],
    ],
    [
      'deafen, mute, unmute: unmuting undeafens',
      ['deafen', 'mute', 'mute'],
      { muted: false, deafened: false },
      true,
      ['deafen', 'mute', 'unmute'],
    ],
    [
      'mute, deafen, undeafen: still muted',
      ['mute', 'deafen', 'deafen'],
      { muted: true, deafened: false },
      false,
      ['mute', 'deafen', 'undeafen'],
    ],
  ])('%s', async (_name, presses, flags, micOn, tones) => {
    await joined();
    const heard = await listenToTones();
    for (const press of presses) (press === 'mute' ? controls.toggleMute : controls.toggleDeafen)();
    await waitFor(() => expect(heard).toEqual(tones));
    expect(state()).toMatchObject(flags);
    const [enabled] = await micAfter();
    expect(enabled).toBe(micOn);
    expect(argsOf('voice_set_attributes').at(-1)).toEqual({ attributes: { silenced: micOn ? '0' : '1' } });
    expect(argsOf('voice_set_output').at(-1)).toEqual({ gain: flags.deafened ? 0 : 0.5 });
  });

  it.each([
    ['mute', () => controls.toggleMute()],
    ['deafen', () => controls.toggleDeafen()],
  ])('%s: the microphone is switched off before the tone plays', async (_name, press) => {
    // The first tone opens the page's audio output and holds the page meanwhile.
    await joined();
    const micWhenTonePlayed: unknown[] = [];
    (await import('../services/tones')).provideTonePlayer(() => micWhenTonePlayed.push(argsOf('voice_set_mic').at(-1)));
    press();
    await waitFor(() => expect(micWhenTonePlayed).toEqual([{ enabled: false }]));
  });

  it('a moderator mute stops the microphone; unmuting is refused; its release restores the own state', async () => {
    await joined();
    controls.updateServerMute(true);
    expect(state().error).toBe(controls.kModeratorMuted);
    expect(await micAfter()).toEqual([false, undefined]);
    expect(argsOf('voice_set_attributes').at(-1)).toEqual({ attributes: { silenced: '1' } });
    controls.toggleMute();
    expect(state()).toMatchObject({ muted: false, error: controls.kModeratorOnly });
    controls.updateServerMute(false);
    expect(state().error).toBeNull();
    expect((await micAfter())[0]).toBe(true);
  });

  it.each([
    ['voice mode', 'voice', null, false, true],
    ['push-to-talk, key up', 'ptt', 'KeyV', false, false],
    ['push-to-talk, key held', 'ptt', 'KeyV', true, true],
  ] as const)('%s', async (_name, mode, key, held, micOn) => {
    await joined();
    controls.setInputMode(mode);
    controls.setPttKey(key);
    controls.setPttHeld(held);
    await call.applyMicState();
    expect(argsOf('voice_set_mic').at(-1)).toEqual({ enabled: micOn });
  });
});

describe('shortcuts', () => {
  const key = (type: 'keydown' | 'keyup', code: string, repeat = false) =>
    window.dispatchEvent(Object.assign(new Event(type), { code, repeat }));

  it('a key the native side watches runs only from its events; auto-repeat never toggles again', async () => {
    await joined();
    const stop = controls.watchHotkeys([['mute', 'F8']]);
    await waitFor(() => expect(state().pttGlobal).toBe('ok'));
    key('keydown', 'F8');
    expect(state().muted).toBe(false);
    shell.emit('hotkey', ['mute', true]);
    await waitFor(() => expect(state().muted).toBe(true));
    stop();
    expect(state().pttGlobal).toBeNull();
    const window = controls.watchHotkeys([['mute', 'F8']], false);
    key('keydown', 'F8');
    key('keydown', 'F8', true);
    key('keyup', 'F8');
    expect(state().muted).toBe(false);
    window();
  });

  it('leaving the window releases a push-to-talk key only when the native side does not watch it', async () => {
    voice.useVoice.setState({ inputMode: 'ptt', pttKey: 'KeyV' });
    shell.handle('hotkeys_watch', (args) =>
      ((args as { bindings: unknown[][] }).bindings ?? []).map((b) => [b[0], 'unsupported']),
    );
    const stop = controls.watchHotkeys([['ptt', 'KeyV']]);
    await waitFor(() => expect(state().pttGlobal).toBe('unsupported'));
    key('keydown', 'KeyV');
    expect(state().pttHeld).toBe(true);
    window.dispatchEvent(new Event('blur'));
    expect(state().pttHeld).toBe(false);
    stop();
  });

  it('a watch stopped before its answer came never empties the list of the watch that replaced it', async () => {
    const lists: unknown[][] = [];
    let firstAnswer = deferred<void>();
    shell.handle('hotkeys_watch', async (args) => {
      const bindings = (args as { bindings: unknown[][] }).bindings;
      if (lists.length === 0) await firstAnswer.promise;
      lists.push(bindings);
      return bindings.map((b) => [b[0], 'ok']);
    });
    const stopFirst = controls.watchHotkeys([['mute', 'F8']]);
    stopFirst();
    controls.watchHotkeys([['mute', 'F9']]);
    firstAnswer.resolve();
    await waitFor(() => expect(state().pttGlobal).toBe('ok'));
    await new Promise((r) => setTimeout(r, 30));
    expect(lists.at(-1)).toEqual([['mute', 'F9']]);
    firstAnswer = deferred<void>();
  });

  // Where the focus is: a text field of this window, the page's body, or another program. The
  // document's focus and the window's may differ: the shell's web view keeps its document focus
  // while another program has the focus.
  const focusOn = (documentFocused: boolean, windowFocused: boolean, tagName: string) => {
    (globalThis as { document?: unknown }).document = {
      hasFocus: () => documentFocused,
      activeElement: { tagName, isContentEditable: false },
    };
    shell.windows.get('main')!.focused = windowFocused;
  };

  it.each([
    ['from the native watcher while typing in the message box', false, true, true, true, 'TEXTAREA'],
    ['from the native watcher while a game has the focus', true, true, false, false, 'TEXTAREA'],
    ['from the native watcher while a game has the focus after typing', true, true, true, false, 'TEXTAREA'],
    ['from the window while typing in a field', false, false, true, true, 'INPUT'],
    ['from the window while no field has the focus', true, false, true, true, 'BODY'],
  ])('mute and deafen keys %s: act %s; push-to-talk always works', async (_name, acts, native, doc, win, tag) => {
    focusOn(doc, win, tag);
    try {
      voice.useVoice.setState({ inputMode: 'ptt', pttKey: 'KeyV' });
      const bindings = [
        ['ptt', 'KeyV'],
        ['mute', 'F8'],
        ['deafen', 'F9'],
      ] as const;
      const stop = controls.watchHotkeys(bindings, native);
      const press = (id: string, code: string, pressed: boolean) => {
        if (native) shell.emit('hotkey', [id, pressed]);
        else key(pressed ? 'keydown' : 'keyup', code);
      };
      if (native) await waitFor(() => expect(state().pttGlobal).toBe('ok'));
      press('ptt', 'KeyV', true);
      await waitFor(() => expect(state().pttHeld).toBe(true));
      press('mute', 'F8', true);
      press('mute', 'F8', false);
      press('deafen', 'F9', true);
      press('deafen', 'F9', false);
      // Delivered in order: once push-to-talk is released, the presses before it have run, and
      // a question to the shell after them is answered after any of theirs.
      press('ptt', 'KeyV', false);
      await waitFor(() => expect(state().pttHeld).toBe(false));
      await shell.bridgeFor('main').invoke('shell:window_is_focused', {});
      expect(state()).toMatchObject({ muted: acts, deafened: acts });
      stop();
    } finally {
      delete (globalThis as { document?: unknown }).document;
    }
  });
});
