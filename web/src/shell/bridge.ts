// Typed access to the desktop shell. Everything here is inert in a plain browser: `inShell` is
// false there, and any call that needs the shell rejects instead of touching `window.__MORVO__`.
//
// Replies: a command resolves with its JSON reply or rejects with a ShellError whose message is
// the native side's error text, unchanged (screen sharing shows it as it is).

import { ShellOp, type ChannelRef, type CloseRequestedEvent, type MorvoBridge, type ShellOpName } from './protocol';

export { ShellOp };
export type { ChannelRef, CloseRequestedEvent, ShellOpName };

/** The program's own commands (the shell's operations are ShellOp). */
export type CommandName =
  | 'tray_update'
  | 'running_game'
  | 'hotkeys_watch'
  | 'voice_connect'
  | 'voice_set_mic'
  | 'voice_set_trim'
  | 'native_mic_stop'
  | 'voice_set_input'
  | 'background_quit'
  | 'native_mic_start'
  | 'voice_disconnect'
  | 'voice_set_output'
  | 'voice_set_volume'
  | 'voice_play_sound'
  | 'screen_audio_stop'
  | 'voice_set_devices'
  | 'native_mic_devices'
  | 'screen_audio_start'
  | 'voice_set_priority'
  | 'screen_capture_pick'
  | 'screen_capture_stop'
  | 'voice_set_attributes'
  | 'voice_output_devices'
  | 'background_supported'
  | 'screen_audio_supported'
  | 'screen_capture_sources'
  | 'screen_capture_preview'
  | 'screen_capture_publish'
  | 'voice_set_sound_volume'
  | 'screen_capture_supported'
  | 'background_started_hidden';

export type CommandArgs = Record<string, unknown> | Uint8Array;

/** A failure reported by the shell or a command: the text is shown or matched verbatim. */
export class ShellError extends Error {
  override readonly name = 'ShellError';
  constructor(readonly text: string) {
    super(text);
  }
}

export const kNotInShell = 'not running inside the desktop shell';

function currentBridge(): MorvoBridge | undefined {
  return typeof window === 'undefined' ? undefined : window.__MORVO__;
}

/** True when the page runs inside the desktop shell; decided once, when this module loads. */
export const inShell: boolean = currentBridge() !== undefined;

/** False where the shell says its web view cannot share a screen of its own (a browser can). */
export function webViewDisplayCapture(): boolean {
  return currentBridge()?.displayCapture !== false;
}

function requireBridge(): MorvoBridge {
  const bridge = currentBridge();
  if (!bridge) throw new ShellError(kNotInShell);
  return bridge;
}

function asShellError(error: unknown): ShellError {
  if (error instanceof ShellError) return error;
  if (typeof error === 'string') return new ShellError(error);
  if (error instanceof Error) return new ShellError(error.message);
  return new ShellError(String(error));
}

async function invokeRaw(name: string, args?: CommandArgs): Promise<unknown> {
  const bridge = requireBridge();
  try {
    return await bridge.invoke(name, args);
  } catch (error) {
    throw asShellError(error);
  }
}

/** Label of this page's window ("main", "mini"), or null in a plain browser. */
export function windowLabel(): string | null {
  return currentBridge()?.windowLabel ?? null;
}

/** The service address the program was started with, or null (also in a plain browser). */
export function launchServerUrl(): string | null {
  const url = currentBridge()?.serverUrl;
  return typeof url === 'string' && url.trim() !== '' ? url.trim() : null;
}

/** Invokes one of the program's commands and yields its reply. */
export function invokeCommand<T = unknown>(name: CommandName, args?: CommandArgs): Promise<T> {
  return invokeRaw(name, args) as Promise<T>;
}

/**
 * For commands whose result nobody awaits: a failure goes to the console under a short tag and
 * is otherwise ignored.
 */
export function fireCommand(tag: string, name: CommandName, args?: CommandArgs): void {
  invokeCommand(name, args).catch((error: unknown) => {
    console.warn(`${tag}: ${asShellError(error).text}`);
  });
}

/** Invokes a shell operation (windows, plugins). */
export function invokeShellOp<T = unknown>(op: ShellOpName, args?: Record<string, unknown>): Promise<T> {
  return invokeRaw(op, args) as Promise<T>;
}

/** Listens to an event sent to all pages; the returned function stops listening. */
export function listenShell(event: string, handler: (payload: unknown) => void): () => void {
  return requireBridge().listen(event, handler);
}

/** A per-call channel: pass `ref` as a command argument; `close` once the call is over. */
export interface ShellChannel {
  readonly ref: ChannelRef;
  close(): void;
}

/** Opens a per-call channel whose messages (JSON values or Uint8Array) reach onMessage in order. */
export function openChannel(onMessage: (message: unknown) => void): ShellChannel {
  return requireBridge().channel(onMessage);
}

/**
 * Runs `handler` when the user asks to close this page's window; calling preventDefault on the
 * event keeps the window open. Returns the function that removes the handler.
 */
export function onCloseRequested(handler: (event: CloseRequestedEvent) => void): () => void {
  return requireBridge().onCloseRequested(handler);
}
