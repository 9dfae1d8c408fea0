import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell } from '../shell/fake_shell';
import { ShellOp } from '../shell/protocol';
import { miniViewState, miniWindowHeight } from './mini_window';
import type { ServerChannel } from './records';
import type { VoiceParticipant } from '../stores/voice';

const lobby: ServerChannel = { id: 'v1', server_id: 's1', name: 'Lobi', type: 'voice', members: [], screen: null };
const ada: VoiceParticipant = { id: 'u1', name: 'Ada', isLocal: true, muted: false, speaking: false };
const bob: VoiceParticipant = { id: 'u2', name: 'Bob', isLocal: false, muted: true, speaking: true };

describe('the view record', () => {
  it('is null outside a call and shows muted for any kind of silence', () => {
    const call = {
      status: 'connected',
      channelId: 'v1',
      network: { rttMs: 41.6, transport: 'UDP' as const, jitterBufferMs: null },
      muted: false,
      deafened: false,
      serverMuted: true,
      participants: [ada, bob],
    };
    expect(miniViewState({ ...call, status: 'idle' }, [lobby])).toBeNull();
    expect(miniViewState(call, [lobby])).toEqual({
      channel: 'Lobi',
      rttMs: 41.6,
      muted: true,
      deafened: false,
      people: [
        { id: 'u1', name: 'Ada', speaking: false, muted: false },
        { id: 'u2', name: 'Bob', speaking: true, muted: true },
      ],
    });
    expect(miniViewState({ ...call, channelId: 'x', network: null }, [lobby])).toMatchObject({
      channel: '',
      rttMs: null,
    });
  });

  it.each([
    [0, 128],
    [1, 128],
    [2, 160],
    [12, 480],
    [20, 480],
  ])('%i people make the window %i high', (people, height) => {
    expect(miniWindowHeight(people)).toBe(height);
  });
});

describe('inside the shell', () => {
  afterEach(() => {
    vi.resetModules();
    delete (globalThis as { window?: unknown }).window;
  });

  async function start(shell: FakeShell) {
    vi.resetModules();
    (globalThis as { window?: unknown }).window = { __MORVO__: shell.bridgeFor('main') };
    const mini = await import('./mini_window');
    const { useVoice } = await import('../stores/voice');
    const { usePrefs } = await import('../stores/prefs');
    const { useServersStore } = await import('../stores/servers');
    const { setCallControls } = await import('./call_controls');
    useServersStore.setState({ channels: [lobby] });
    const shown: string[] = [];
    mini.startMiniWindow(() => shown.push('main'));
    return { mini, useVoice, usePrefs, setCallControls, shown };
  }

  function views(shell: FakeShell) {
    return shell.calls.filter((c) => c.name === ShellOp.emit).map((c) => (c.args as { payload: unknown }).payload);
  }

  it('opens on top without the focus when a call starts with the preference on, and closes when it ends', async () => {
    const shell = new FakeShell();
    const { useVoice, usePrefs } = await start(shell);
    usePrefs.setState({ miniWindow: true });
    useVoice.setState({ status: 'connected', channelId: 'v1', participants: [ada] });
    await vi.waitFor(() => expect(shell.windows.has('mini')).toBe(true));
    const create = shell.calls.find((c) => c.name === ShellOp.windowCreate);
    expect(create?.args).toMatchObject({ url: 'index.html?mini=1', x: 24, y: 24, alwaysOnTop: true, focus: false });
    useVoice.setState({ status: 'idle', channelId: null, participants: [] });
    await vi.waitFor(() => expect(shell.windows.has('mini')).toBe(false));
    expect(usePrefs.getState().miniWindow).toBe(true);
    useVoice.setState({ status: 'connected', channelId: 'v1', participants: [ada] });
    await vi.waitFor(() => expect(shell.windows.has('mini')).toBe(true));
  });

  it('sends a view only when it changed, and again on "mini-ready"', async () => {
    const shell = new FakeShell();
    const { mini, useVoice } = await start(shell);
    useVoice.setState({ status: 'connected', channelId: 'v1', participants: [ada] });
    mini.openMiniWindow();
    mini.pushMiniView();
    await vi.waitFor(() => expect(views(shell)).toHaveLength(1));
    useVoice.setState({ pttHeld: true });
    useVoice.setState({ participants: [{ ...ada, speaking: true }] });
    await vi.waitFor(() => expect(views(shell)).toHaveLength(2));
    expect(views(shell)[1]).toMatchObject({ people: [{ id: 'u1', speaking: true }] });
    shell.emit('mini-ready', null);
    await vi.waitFor(() => expect(views(shell)).toHaveLength(3));
  });

  it('carries out the mini window’s buttons; its close turns the preference off', async () => {
    const shell = new FakeShell();
    const { mini, useVoice, usePrefs, setCallControls, shown } = await start(shell);
    const calls: string[] = [];
    setCallControls({ toggleMute: () => calls.push('mute'), toggleDeafen: () => calls.push('deafen') });
    useVoice.setState({ status: 'connected', channelId: 'v1', participants: [ada] });
    mini.openMiniWindow();
    for (const action of ['mute', 'deafen', 'open']) shell.emit('mini-action', action);
    await vi.waitFor(() => expect(shown).toEqual(['main']));
    expect(calls).toEqual(['mute', 'deafen']);
    shell.emit('mini-action', 'close');
    await vi.waitFor(() => expect(shell.windows.has('mini')).toBe(false));
    expect(usePrefs.getState().miniWindow).toBe(false);
    useVoice.setState({ status: 'idle' });
    useVoice.setState({ status: 'connected' });
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.windows.has('mini')).toBe(false);
  });

  it('leaves no mini window behind a call that ends while it opens, one shell call each way', async () => {
    const shell = new FakeShell();
    const { mini, useVoice } = await start(shell);
    const windowCalls = () => shell.calls.filter((c) => c.name.startsWith('shell:window_')).map((c) => c.name);
    useVoice.setState({ status: 'connecting', channelId: 'v1', participants: [] });
    mini.openMiniWindow();
    // The call ends before the shell answered the opening.
    useVoice.setState({ status: 'idle', channelId: null });
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.windows.has('mini')).toBe(false);
    expect(windowCalls()).toEqual([ShellOp.windowCreate, ShellOp.windowClose]);

    // Open while it is open already (another call): the existing window stays, nothing breaks.
    useVoice.setState({ status: 'connected', channelId: 'v1', participants: [ada] });
    mini.openMiniWindow();
    await vi.waitFor(() => expect(shell.windows.has('mini')).toBe(true));
    mini.closeMiniWindow();
    mini.openMiniWindow();
    mini.closeMiniWindow();
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.windows.has('mini')).toBe(false);
  });

  it('opens only during a call', async () => {
    const shell = new FakeShell();
    const { mini } = await start(shell);
    mini.toggleMiniWindow();
    await new Promise((r) => setTimeout(r, 20));
    expect(shell.windows.has('mini')).toBe(false);
  });
});
