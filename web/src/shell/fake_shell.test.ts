// The fake shell keeps the native dispatcher's rules, and the bridge helpers pass its answers
// through unchanged; so browser tests that use it see what the real program would answer.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { FakeShell, kFakeShellErrors } from './fake_shell';
import { ShellOp } from './protocol';
import { kUpdaterErrors } from './fake_updater';
import { waitFor } from '../test/wait';

afterEach(() => {
  vi.resetModules();
  delete (globalThis as { window?: unknown }).window;
});

async function bridgeModule(shell: FakeShell | null, label = 'main') {
  if (shell) (globalThis as { window?: unknown }).window = { __MORVO__: shell.bridgeFor(label) };
  return import('./bridge');
}

describe('dispatch rules', () => {
  const ch = { __channel__: 1 };
  it.each([
    ['unknown name', 'voice_set_Priority', { enabled: true }, 'Command voice_set_Priority not found'],
    ['missing key', 'voice_set_priority', {}, 'command voice_set_priority missing required key enabled'],
    [
      'wrong type',
      'voice_set_priority',
      { enabled: 'yes' },
      'invalid args `enabled` for command `voice_set_priority`: invalid type: string "yes", expected a boolean',
    ],
    [
      'null for a required key',
      'voice_set_mic',
      { enabled: null },
      'invalid args `enabled` for command `voice_set_mic`: invalid type: null, expected a boolean',
    ],
    [
      'bytes where keys are needed',
      'voice_set_priority',
      new Uint8Array([1]),
      'command voice_set_priority expected a value for key enabled but the IPC call used a bytes payload',
    ],
    [
      'first failing key in table order',
      'voice_connect',
      { token: 5, onEvent: ch },
      'command voice_connect missing required key url',
    ],
    [
      'u32 out of range',
      'screen_capture_publish',
      { url: 'u', token: 't', kbps: -1 },
      'invalid args `kbps` for command `screen_capture_publish`: invalid value: integer `-1`, expected u32',
    ],
    ['JSON instead of a raw clip', 'voice_play_sound', { samples: [] }, kFakeShellErrors.rawClip],
  ] as const)('%s', async (_name, command, args, error) => {
    const bridge = await bridgeModule(new FakeShell());
    await expect(bridge.invokeCommand(command as never, args as never)).rejects.toMatchObject({
      name: 'ShellError',
      text: error,
    });
  });

  it.each([
    ['optional keys may be null or missing', 'tray_update', { state: null }, null],
    ['undeclared keys are ignored', 'voice_set_priority', { enabled: false, extra: 1 }, null],
    ['device lists', 'native_mic_devices', undefined, ['Virtual Mic']],
    ['a raw clip', 'voice_play_sound', new Uint8Array(960), null],
  ] as const)('%s', async (_name, command, args, reply) => {
    const bridge = await bridgeModule(new FakeShell());
    await expect(bridge.invokeCommand(command as never, args as never)).resolves.toEqual(reply);
  });

  it('replies exactly once, even when a body answers twice', async () => {
    const shell = new FakeShell();
    shell.handle('running_game', () => Promise.reject('first'));
    const bridge = await bridgeModule(shell);
    const settled = vi.fn();
    await bridge.invokeCommand('running_game').then(settled, settled);
    await new Promise((r) => setTimeout(r, 10));
    expect(settled).toHaveBeenCalledTimes(1);
    expect(settled.mock.calls[0]![0]).toMatchObject({ text: 'first' });
  });
});

describe('channels and events', () => {
  it('delivers channel messages in order and nothing after close', async () => {
    const shell = new FakeShell();
    const bridge = await bridgeModule(shell);
    const got: unknown[] = [];
    const channel = bridge.openChannel((m) => got.push(m));
    await bridge.invokeCommand('voice_connect', { url: 'wss://x', token: 't', onEvent: channel.ref });
    expect(shell.voiceSession?.onEvent).toBe(channel.ref.__channel__);
    shell.send(channel.ref, { type: 'status', status: 'connected' });
    shell.send(channel.ref, new Uint8Array([1, 2]));
    await waitFor(() => expect(got).toHaveLength(2));
    expect(got[1]).toBeInstanceOf(Uint8Array);
    shell.send(channel.ref, { type: 'late' });
    channel.close();
    expect(shell.send(channel.ref, { type: 'after' })).toBe(false);
    await new Promise((r) => setTimeout(r, 10));
    expect(got).toHaveLength(2);
  });

  it('each call gets its own channel', async () => {
    const bridge = await bridgeModule(new FakeShell());
    const a = bridge.openChannel(() => undefined);
    const b = bridge.openChannel(() => undefined);
    expect(a.ref.__channel__).not.toBe(b.ref.__channel__);
  });

  it('events reach every page, or only the target window; close requests can be cancelled', async () => {
    const shell = new FakeShell();
    const main = shell.bridgeFor('main');
    const mini = shell.bridgeFor('mini');
    const seen: string[] = [];
    main.listen('mini-ready', () => seen.push('main'));
    mini.listen('mini-ready', () => seen.push('mini'));
    await mini.invoke(ShellOp.emit, { event: 'mini-ready', payload: null, target: 'main' });
    await waitFor(() => expect(seen).toEqual(['main']));
    const stop = main.onCloseRequested((event) => event.preventDefault());
    expect(shell.requestClose('main')).toBe(false);
    stop();
    expect(shell.requestClose('main')).toBe(true);
    await expect(main.invoke(ShellOp.windowShow, {})).rejects.toBe('window not found: main');
  });

  it('opens only http(s) addresses', async () => {
    const shell = new FakeShell();
    const bridge = await bridgeModule(shell);
    await expect(bridge.invokeShellOp(ShellOp.openUrl, { url: 'file:///etc/passwd' })).rejects.toMatchObject({
      text: kFakeShellErrors.openUrlScheme,
    });
    await bridge.invokeShellOp(ShellOp.openUrl, { url: 'https://x.test/' });
    expect(shell.openedUrls).toEqual(['https://x.test/']);
  });
});

describe('the updater', () => {
  it('keeps the native rules: one transfer at a time, install only what a download kept', async () => {
    const shell = new FakeShell();
    const { invokeShellOp } = await bridgeModule(shell);
    await expect(invokeShellOp(ShellOp.updaterDownload)).rejects.toThrow(kUpdaterErrors.noOffer);
    shell.updater.available = { version: '2.6.0', body: 'Notes' };
    expect(await invokeShellOp(ShellOp.updaterCheck)).toMatchObject({ version: '2.6.0', body: 'Notes' });
    await expect(invokeShellOp(ShellOp.updaterInstall)).rejects.toThrow(kUpdaterErrors.nothingKept);
    let release: () => void = () => undefined;
    shell.updater.pace = () => new Promise<void>((r) => (release = r));
    const download = invokeShellOp(ShellOp.updaterDownload);
    await waitFor(() => expect(shell.updater.transferring).toBe(true));
    const channel = { __channel__: 0 };
    await expect(invokeShellOp(ShellOp.updaterDownloadAndInstall, { onEvent: channel })).rejects.toThrow(
      kUpdaterErrors.busy,
    );
    await expect(invokeShellOp(ShellOp.updaterInstall)).rejects.toThrow(kUpdaterErrors.nothingKept);
    release();
    await download;
    await invokeShellOp(ShellOp.updaterInstall);
    expect(shell.updater.installed).toEqual([{ version: '2.6.0', body: 'Notes' }]);
  });
});

describe('in a plain browser', () => {
  it('inShell is false and every shell call rejects without touching the page', async () => {
    const bridge = await bridgeModule(null);
    expect(bridge.inShell).toBe(false);
    expect(bridge.windowLabel()).toBeNull();
    await expect(bridge.invokeCommand('running_game')).rejects.toMatchObject({ text: bridge.kNotInShell });
    expect(() => bridge.openChannel(() => undefined)).toThrow(bridge.kNotInShell);
  });

  it('fireCommand logs a failure under its tag and goes on', async () => {
    const bridge = await bridgeModule(new FakeShell());
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    bridge.fireCommand('priority', 'voice_set_priority', {});
    await waitFor(() =>
      expect(warn).toHaveBeenCalledWith('priority: command voice_set_priority missing required key enabled'),
    );
  });
});
