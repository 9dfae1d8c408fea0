// A scriptable stand-in for the desktop shell, for tests in a plain browser or in Node. It keeps
// the native rules rather than giving canned answers: the dispatcher's argument-error texts in
// table order, "Command {name} not found" for unknown names, exactly one reply per call (replies
// arrive asynchronously, like the real message passing), per-call channels that deliver in
// order and go quiet once closed, and window operations checked against the caller's label.
// Bodies are small simulations of a machine with one input and one output device; a test can
// replace any body with `handle`.

import type { ChannelRef, MorvoBridge } from './protocol';
import { ShellOp } from './protocol';
import { FakeUpdater } from './fake_updater';

type ArgKind =
  'text' | 'optText' | 'bool' | 'optBool' | 'number' | 'u32' | 'channel' | 'list' | 'optList' | 'object' | 'optObject';

/** Argument keys of each program command, in the order the dispatcher extracts them. */
const kCommandArgs: Readonly<Record<string, ReadonlyArray<readonly [string, ArgKind]>>> = {
  tray_update: [
    ['state', 'optText'],
    ['tooltip', 'optText'],
    ['entries', 'optList'],
  ],
  running_game: [],
  hotkeys_watch: [['bindings', 'list']],
  voice_connect: [
    ['url', 'text'],
    ['token', 'text'],
    ['device', 'optText'],
    ['speaker', 'optText'],
    ['suppression', 'optText'],
    ['echoCancellation', 'optBool'],
    ['onEvent', 'channel'],
  ],
  voice_set_mic: [['enabled', 'bool']],
  voice_set_trim: [['enabled', 'bool']],
  native_mic_stop: [['owner', 'optText']],
  voice_set_input: [
    ['gain', 'number'],
    ['gateDb', 'number'],
  ],
  background_quit: [],
  native_mic_start: [
    ['onFrame', 'channel'],
    ['device', 'optText'],
    ['suppression', 'optText'],
    ['owner', 'optText'],
  ],
  voice_disconnect: [],
  voice_set_output: [['gain', 'number']],
  voice_set_volume: [
    ['identity', 'text'],
    ['volume', 'number'],
  ],
  voice_play_sound: [],
  screen_audio_stop: [['owner', 'optText']],
  voice_set_devices: [
    ['device', 'optText'],
    ['speaker', 'optText'],
  ],
  native_mic_devices: [],
  screen_audio_start: [
    ['url', 'text'],
    ['token', 'text'],
    ['owner', 'optText'],
  ],
  voice_set_priority: [['enabled', 'bool']],
  screen_capture_pick: [
    ['onEvent', 'channel'],
    ['source', 'optObject'],
  ],
  screen_capture_stop: [],
  voice_set_attributes: [['attributes', 'object']],
  voice_output_devices: [],
  background_supported: [],
  screen_audio_supported: [],
  screen_capture_sources: [],
  screen_capture_preview: [],
  screen_capture_publish: [
    ['url', 'text'],
    ['token', 'text'],
    ['kbps', 'u32'],
  ],
  voice_set_sound_volume: [['volume', 'number']],
  screen_capture_supported: [],
  background_started_hidden: [],
};

export const kFakeShellErrors = {
  notFound: (name: string) => `Command ${name} not found`,
  missingKey: (name: string, key: string) => `command ${name} missing required key ${key}`,
  bytesPayload: (name: string, key: string) =>
    `command ${name} expected a value for key ${key} but the IPC call used a bytes payload`,
  invalidArgs: (name: string, key: string, detail: string) =>
    `invalid args \`${key}\` for command \`${name}\`: ${detail}`,
  rawClip: 'expected the clip as raw samples',
  nothingPicked: 'nothing was picked',
  openUrlScheme: 'only http and https addresses can be opened',
  notPermitted: (op: string) => `${op} not allowed`,
  noWindow: (label: string) => `window not found: ${label}`,
  windowExists: (label: string) => `a window labelled ${label} exists already`,
  notOwnWindow: 'a page may act only on its own window',
} as const;

/** The JSON decoder's description of a value, as in its "invalid type" messages. */
function describeJson(value: unknown): string {
  if (value === null) return 'null';
  if (Array.isArray(value)) return 'sequence';
  switch (typeof value) {
    case 'string':
      return `string ${JSON.stringify(value)}`;
    case 'boolean':
      return `boolean \`${String(value)}\``;
    case 'number':
      return Number.isInteger(value) ? `integer \`${value}\`` : `floating point \`${value}\``;
    case 'object':
      return 'map';
    default:
      return typeof value;
  }
}

const kExpected: Record<ArgKind, string> = {
  text: 'a string',
  optText: 'a string',
  bool: 'a boolean',
  optBool: 'a boolean',
  number: 'f32',
  u32: 'u32',
  channel: 'a channel reference',
  list: 'a sequence',
  optList: 'a sequence',
  object: 'a map',
  optObject: 'a map',
};

function isOptional(kind: ArgKind): boolean {
  return kind === 'optText' || kind === 'optBool' || kind === 'optList' || kind === 'optObject';
}

function matchesKind(kind: ArgKind, value: unknown): string | null {
  const bad = `invalid type: ${describeJson(value)}, expected ${kExpected[kind]}`;
  switch (kind) {
    case 'text':
    case 'optText':
      return typeof value === 'string' ? null : bad;
    case 'bool':
    case 'optBool':
      return typeof value === 'boolean' ? null : bad;
    case 'number':
      return typeof value === 'number' ? null : bad;
    case 'u32':
      if (typeof value !== 'number') return bad;
      if (!Number.isInteger(value)) return bad;
      return value >= 0 && value <= 0xffffffff ? null : `invalid value: ${describeJson(value)}, expected u32`;
    case 'channel':
      return typeof value === 'object' && value !== null && typeof (value as ChannelRef).__channel__ === 'number'
        ? null
        : bad;
    case 'list':
    case 'optList':
      return Array.isArray(value) ? null : bad;
    case 'object':
    case 'optObject':
      return typeof value === 'object' && value !== null && !Array.isArray(value) ? null : bad;
  }
}

export interface FakeCall {
  readonly name: string;
  readonly args: Record<string, unknown> | Uint8Array | undefined;
  readonly window: string;
}

export interface FakeWindow {
  visible: boolean;
  minimized: boolean;
  focused: boolean;
  alwaysOnTop: boolean;
}

/** A command body: returns the reply, or throws a string or Error for a failure reply. */
export type FakeBody = (args: Record<string, unknown> | Uint8Array | undefined, context: { window: string }) => unknown;

export interface FakeShellOptions {
  inputDevices?: string[];
  outputDevices?: string[];
  trayExists?: boolean;
  startedHidden?: boolean;
  appVersion?: string;
}

/** The shared machine behind every page's bridge (one per test). */
export class FakeShell {
  readonly calls: FakeCall[] = [];
  readonly windows = new Map<string, FakeWindow>([
    ['main', { visible: true, minimized: false, focused: true, alwaysOnTop: false }],
  ]);
  readonly openedUrls: string[] = [];
  readonly notifications: Array<{ title: string; body: string }> = [];
  autostart = false;
  priorityRaised = true;
  voiceSession: { url: string; token: string; onEvent: number } | null = null;
  micStream: { device: string; onFrame: number; owner: string } | null = null;
  readonly updater = new FakeUpdater();

  private readonly bodies = new Map<string, FakeBody>();
  private readonly listeners = new Map<string, Set<{ window: string; handler: (payload: unknown) => void }>>();
  private readonly closeHandlers = new Map<string, Set<(event: { preventDefault(): void }) => void>>();
  private readonly channels = new Map<number, (message: unknown) => void>();
  private nextChannel = 1;

  constructor(readonly options: FakeShellOptions = {}) {
    this.installDefaultBodies();
  }

  /** Replaces the body of a command or shell operation. */
  handle(name: string, body: FakeBody): void {
    this.bodies.set(name, body);
  }

  /** Sends a message over an open per-call channel, as the native side would; false if closed. */
  send(ref: ChannelRef | number, message: unknown): boolean {
    const id = typeof ref === 'number' ? ref : ref.__channel__;
    const deliver = this.channels.get(id);
    if (!deliver) return false;
    setTimeout(() => this.channels.get(id)?.(message), 0);
    return true;
  }

  isChannelOpen(id: number): boolean {
    return this.channels.has(id);
  }

  /** Sends an event to every page, or only to the pages of window `target`. */
  emit(event: string, payload: unknown, target?: string): void {
    for (const entry of [...(this.listeners.get(event) ?? [])]) {
      if (target !== undefined && entry.window !== target) continue;
      setTimeout(() => entry.handler(payload), 0);
    }
  }

  /**
   * The user asks to close a window: its page's handlers run in order; unless one of them
   * prevents it, the window closes. Returns whether it closed.
   */
  requestClose(label = 'main'): boolean {
    let prevented = false;
    for (const handler of [...(this.closeHandlers.get(label) ?? [])]) {
      handler({ preventDefault: () => (prevented = true) });
    }
    if (!prevented) this.windows.delete(label);
    return !prevented;
  }

  /** The bridge a page of the given window sees as `window.__MORVO__`. */
  bridgeFor(windowLabel = 'main'): MorvoBridge {
    return {
      windowLabel,
      invoke: (name, args) => this.invoke(windowLabel, name, args),
      listen: (event, handler) => {
        let set = this.listeners.get(event);
        if (!set) this.listeners.set(event, (set = new Set()));
        const own = { window: windowLabel, handler: (payload: unknown) => handler(payload) };
        set.add(own);
        return () => {
          set.delete(own);
        };
      },
      onCloseRequested: (handler) => {
        let set = this.closeHandlers.get(windowLabel);
        if (!set) this.closeHandlers.set(windowLabel, (set = new Set()));
        const own = (event: { preventDefault(): void }) => handler(event);
        set.add(own);
        return () => {
          set.delete(own);
        };
      },
      channel: (onMessage) => {
        const id = this.nextChannel++;
        this.channels.set(id, onMessage);
        return {
          ref: { __channel__: id },
          close: () => {
            this.channels.delete(id);
          },
        };
      },
    };
  }

  private invoke(window: string, name: string, args?: Record<string, unknown> | Uint8Array): Promise<unknown> {
    this.calls.push({ name, args, window });
    return new Promise((resolve, reject) => {
      let replied = false;
      const reply = (ok: boolean, value: unknown) => {
        if (replied) return;
        replied = true;
        setTimeout(() => (ok ? resolve(value) : reject(value)), 0);
      };
      const body = this.bodies.get(name);
      if (!body) {
        reply(false, kFakeShellErrors.notFound(name));
        return;
      }
      const argError = this.checkArgs(name, args);
      if (argError !== null) {
        reply(false, argError);
        return;
      }
      try {
        const result = body(args, { window });
        if (result instanceof Promise) {
          result.then(
            (value: unknown) => reply(true, value ?? null),
            (error: unknown) => reply(false, errorText(error)),
          );
        } else {
          reply(true, result ?? null);
        }
      } catch (error) {
        reply(false, errorText(error));
      }
    });
  }

  private checkArgs(name: string, args: Record<string, unknown> | Uint8Array | undefined): string | null {
    const spec = kCommandArgs[name];
    if (!spec) return null;
    for (const [key, kind] of spec) {
      if (args instanceof Uint8Array) return kFakeShellErrors.bytesPayload(name, key);
      const value = args?.[key];
      if (value === undefined || value === null) {
        if (isOptional(kind)) continue;
        if (value === null) return kFakeShellErrors.invalidArgs(name, key, matchesKind(kind, value) ?? '');
        return kFakeShellErrors.missingKey(name, key);
      }
      const problem = matchesKind(kind, value);
      if (problem !== null) return kFakeShellErrors.invalidArgs(name, key, problem);
    }
    return null;
  }

  private windowFor(args: Record<string, unknown> | Uint8Array | undefined, caller: string): [string, FakeWindow] {
    const label = !(args instanceof Uint8Array) && typeof args?.label === 'string' ? args.label : caller;
    // As in the real shell: only the main window, which opens the others, acts on another one.
    if (label !== caller && caller !== 'main') throw kFakeShellErrors.notOwnWindow;
    const win = this.windows.get(label);
    if (!win) throw kFakeShellErrors.noWindow(label);
    return [label, win];
  }

  private installDefaultBodies(): void {
    const o = this.options;
    const inputs = () => o.inputDevices ?? ['Virtual Mic'];
    const outputs = () => o.outputDevices ?? ['Test Speakers'];
    const obj = (args: Record<string, unknown> | Uint8Array | undefined) =>
      (args instanceof Uint8Array ? {} : (args ?? {})) as Record<string, unknown>;
    const nothing = () => null;

    for (const name of Object.keys(kCommandArgs)) this.bodies.set(name, nothing);
    this.handle('running_game', () => null);
    this.handle('hotkeys_watch', (args) =>
      (obj(args).bindings as unknown[]).map((pair) => [Array.isArray(pair) ? pair[0] : '', 'ok']),
    );
    this.handle('voice_connect', (args) => {
      const a = obj(args);
      this.voiceSession = {
        url: a.url as string,
        token: a.token as string,
        onEvent: (a.onEvent as ChannelRef).__channel__,
      };
      return null;
    });
    this.handle('voice_disconnect', () => {
      this.voiceSession = null;
      return null;
    });
    this.handle('voice_play_sound', (args) => {
      if (!(args instanceof Uint8Array)) throw kFakeShellErrors.rawClip;
      return null;
    });
    this.handle('voice_set_priority', (args) => {
      this.priorityRaised = obj(args).enabled as boolean;
      return null;
    });
    this.handle('native_mic_start', (args) => {
      const a = obj(args);
      const device = typeof a.device === 'string' ? a.device : (inputs()[0] ?? '');
      if (!inputs().includes(device)) throw 'no microphone found';
      const owner = typeof a.owner === 'string' ? a.owner : '';
      this.micStream = { device, onFrame: (a.onFrame as ChannelRef).__channel__, owner };
      return [device, 48000];
    });
    this.handle('native_mic_stop', (args) => {
      // A stop that names an owner ends only a stream that owner started.
      const owner = obj(args).owner;
      if (typeof owner === 'string' && this.micStream?.owner !== owner) return null;
      this.micStream = null;
      return null;
    });
    this.handle('native_mic_devices', () => inputs());
    this.handle('voice_output_devices', () => outputs());
    this.handle('background_supported', () => o.trayExists ?? true);
    this.handle('background_started_hidden', () => o.startedHidden ?? false);
    this.handle('screen_audio_supported', () => true);
    this.handle('screen_capture_supported', () => true);
    this.handle('screen_capture_sources', () => ({ permission: true, sources: [] }));
    this.handle('screen_capture_pick', () => false);
    this.handle('screen_capture_publish', () => {
      throw kFakeShellErrors.nothingPicked;
    });

    const windowFlag =
      (flag: keyof FakeWindow, value: boolean | 'arg') => (args: Parameters<FakeBody>[0], ctx: { window: string }) => {
        const [, win] = this.windowFor(args, ctx.window);
        win[flag] = value === 'arg' ? Boolean(obj(args).value) : value;
        return null;
      };
    this.handle(ShellOp.windowShow, windowFlag('visible', true));
    this.handle(ShellOp.windowHide, windowFlag('visible', false));
    this.handle(ShellOp.windowUnminimize, windowFlag('minimized', false));
    this.handle(ShellOp.windowSetFocus, windowFlag('focused', true));
    this.handle(ShellOp.windowSetAlwaysOnTop, windowFlag('alwaysOnTop', 'arg'));
    this.handle(ShellOp.windowSetSize, (args, ctx) => (this.windowFor(args, ctx.window), null));
    this.handle(ShellOp.windowStartDragging, (args, ctx) => (this.windowFor(args, ctx.window), null));
    this.handle(ShellOp.windowIsVisible, (args, ctx) => this.windowFor(args, ctx.window)[1].visible);
    this.handle(ShellOp.windowIsMinimized, (args, ctx) => this.windowFor(args, ctx.window)[1].minimized);
    this.handle(ShellOp.windowIsFocused, (args, ctx) => this.windowFor(args, ctx.window)[1].focused);
    const remove = (args: Parameters<FakeBody>[0], ctx: { window: string }) => {
      const [label] = this.windowFor(args, ctx.window);
      this.windows.delete(label);
      return null;
    };
    this.handle(ShellOp.windowClose, remove);
    this.handle(ShellOp.windowDestroy, remove);
    this.handle(ShellOp.windowCreate, (args) => {
      const label = obj(args).label;
      if (typeof label !== 'string') throw kFakeShellErrors.missingKey(ShellOp.windowCreate, 'label');
      if (this.windows.has(label)) throw kFakeShellErrors.windowExists(label);
      this.windows.set(label, { visible: true, minimized: false, focused: false, alwaysOnTop: false });
      return null;
    });
    this.handle(ShellOp.windowExists, (args) => this.windows.has(String(obj(args).label)));
    this.handle(ShellOp.emit, (args) => {
      const a = obj(args);
      this.emit(String(a.event), a.payload ?? null, typeof a.target === 'string' ? a.target : undefined);
      return null;
    });
    this.handle(ShellOp.appVersion, () => o.appVersion ?? '0.0.0');
    this.handle(ShellOp.autostartEnable, () => ((this.autostart = true), null));
    this.handle(ShellOp.autostartDisable, () => ((this.autostart = false), null));
    this.handle(ShellOp.autostartIsEnabled, () => this.autostart);
    this.handle(ShellOp.openUrl, (args) => {
      const url = obj(args).url;
      if (typeof url !== 'string') throw kFakeShellErrors.missingKey(ShellOp.openUrl, 'url');
      let scheme = '';
      try {
        scheme = new URL(url).protocol;
      } catch {
        scheme = '';
      }
      if (scheme !== 'http:' && scheme !== 'https:') throw kFakeShellErrors.openUrlScheme;
      this.openedUrls.push(url);
      return null;
    });
    this.handle(ShellOp.updaterCheck, () => {
      const found = this.updater.check();
      return found ? { version: found.version, date: '2026-12-14T10:00:00Z', body: found.body } : null;
    });
    this.handle(ShellOp.updaterDownload, () => this.updater.download().then(() => null));
    this.handle(ShellOp.updaterInstall, () => (this.updater.install(), null));
    this.handle(ShellOp.updaterDownloadAndInstall, (args) => {
      const ref = obj(args).onEvent as ChannelRef;
      return this.updater.downloadAndInstall((event) => this.send(ref, event)).then(() => null);
    });
    this.handle(ShellOp.processRestart, () => null);
    this.handle(ShellOp.processExit, () => {
      throw kFakeShellErrors.notPermitted(ShellOp.processExit);
    });
    this.handle(ShellOp.notificationPermission, () => 'granted');
    this.handle(ShellOp.notificationNotify, (args) => {
      const a = obj(args);
      this.notifications.push({ title: String(a.title ?? ''), body: String(a.body ?? '') });
      return null;
    });
  }
}

function errorText(error: unknown): string {
  if (typeof error === 'string') return error;
  if (error instanceof Error) return error.message;
  return String(error);
}
