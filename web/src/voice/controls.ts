// The user's own switches in a call: mute, deafen, the moderator's mute, push-to-talk and the
// keyboard shortcuts, inside the window and, through the native key watcher, while another
// program has the focus. Every change ends in a microphone update and, where the sound
// changes, in the output levels.

import { translate } from '../i18n/translate';
import { playTone, type ToneName } from '../services/tones';
import { invokeCommand, invokeShellOp, listenShell, ShellOp } from '../shell/bridge';
import { useVoice, type InputMode } from '../stores/voice';
import { applyMicState, applyOutputLevels } from './call';
import type { HotkeyId } from './rules';

export const kModeratorMuted = 'Bir moderatör seni herkes için susturdu.';
export const kModeratorOnly = 'Bir moderatör seni herkes için susturdu. Mikrofonunu o açabilir.';

// The tone plays in a task of its own, after the microphone command (sent from a microtask) has
// gone out: the first tone opens the page's audio output, which holds the page for a few hundred
// milliseconds, and a mute must silence the call at once.
function toneAfterwards(name: ToneName): void {
  setTimeout(() => playTone(name), 0);
}

export function toggleMute(): void {
  const s = useVoice.getState();
  if (s.serverMuted) {
    useVoice.setState({ error: translate(kModeratorOnly) });
    return;
  }
  // Unmuting also undeafens: a user who wants to talk wants to hear too.
  useVoice.setState(s.muted ? { muted: false, deafened: false } : { muted: true });
  applyOutputLevels();
  void applyMicState();
  toneAfterwards(s.muted ? 'unmute' : 'mute');
}

export function toggleDeafen(): void {
  const deafened = !useVoice.getState().deafened;
  useVoice.setState({ deafened });
  applyOutputLevels();
  void applyMicState();
  toneAfterwards(deafened ? 'deafen' : 'undeafen');
}

/** The moderator's mute of this user in the joined channel; the user's own mute is left alone. */
export function updateServerMute(muted: boolean): void {
  if (useVoice.getState().serverMuted === muted) return;
  useVoice.setState({ serverMuted: muted, error: muted ? translate(kModeratorMuted) : null });
  void applyMicState();
}

export function setPttHeld(held: boolean): void {
  const s = useVoice.getState();
  if (s.pttHeld === held) return;
  useVoice.setState({ pttHeld: held });
  if (s.inputMode === 'ptt') void applyMicState();
}

export function setInputMode(mode: InputMode): void {
  useVoice.setState({ inputMode: mode, pttHeld: false });
  void applyMicState();
}

export function setPttKey(code: string | null): void {
  useVoice.setState({ pttKey: code, pttHeld: false });
  void applyMicState();
}

export function setMuteKey(code: string | null): void {
  useVoice.setState({ muteKey: code });
}

export function setDeafenKey(code: string | null): void {
  useVoice.setState({ deafenKey: code });
}

/** The focused element takes text, in a window that has the focus. */
export function isTyping(doc: Document | undefined = typeof document === 'undefined' ? undefined : document): boolean {
  if (!doc || !doc.hasFocus()) return false;
  const el = doc.activeElement as HTMLElement | null;
  if (!el) return false;
  const tag = el.tagName;
  return tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT' || el.isContentEditable;
}

/**
 * A shortcut went down or up. Mute and deafen keys do nothing while the user types here, from
 * the window or from the native watcher alike; a press while another program has the focus is
 * never typing. Push-to-talk works regardless.
 */
export function runHotkey(id: HotkeyId, pressed: boolean, typing: boolean = isTyping()): void {
  if (id === 'ptt') {
    setPttHeld(pressed);
    return;
  }
  if (!pressed || typing) return;
  if (id === 'mute') toggleMute();
  else toggleDeafen();
}

/**
 * A press from the native watcher. The web view keeps its document focus, and so its active
 * field, while another program has the focus: with a field active the window itself is asked.
 */
function runNativeHotkey(id: HotkeyId, pressed: boolean): void {
  if (id === 'ptt' || !pressed || !isTyping()) {
    runHotkey(id, pressed, false);
    return;
  }
  invokeShellOp<boolean>(ShellOp.windowIsFocused).then(
    (focused) => runHotkey(id, pressed, focused),
    () => runHotkey(id, pressed, false),
  );
}

export type HotkeyStatus = 'ok' | 'unsupported';

// Every change of the native watch list goes through this chain, and a stop empties the list
// only while its watch is still the newest: a late stop of an old watch must never wipe the
// keys a newer watch has just handed over.
let watchQueue: Promise<unknown> = Promise.resolve();
let newestWatch = 0;

function inWatchOrder<T>(run: () => Promise<T>): Promise<T> {
  const next = watchQueue.then(run, run);
  watchQueue = next.catch(() => undefined);
  return next;
}

/** Hands the keys to the native watcher; its "hotkey" events run the shortcuts. */
export async function watchGlobalHotkeys(
  pairs: ReadonlyArray<readonly [HotkeyId, string]>,
): Promise<{ statuses: Array<[HotkeyId, HotkeyStatus]>; stop(): void }> {
  const mine = ++newestWatch;
  const unlisten = listenShell('hotkey', (payload) => {
    if (!Array.isArray(payload)) return;
    const [id, pressed] = payload as [unknown, unknown];
    if (id === 'ptt' || id === 'mute' || id === 'deafen') runNativeHotkey(id, pressed === true);
  });
  let statuses: Array<[HotkeyId, HotkeyStatus]>;
  try {
    statuses = await inWatchOrder(() =>
      invokeCommand<Array<[HotkeyId, HotkeyStatus]>>('hotkeys_watch', { bindings: pairs.map((p) => [...p]) }),
    );
  } catch (error) {
    unlisten();
    throw error;
  }
  let stopped = false;
  return {
    statuses,
    stop() {
      if (stopped) return;
      stopped = true;
      unlisten();
      void inWatchOrder(async () => {
        if (mine === newestWatch) await invokeCommand('hotkeys_watch', { bindings: [] });
      }).catch((error: unknown) => console.warn(`hotkeys: ${String(error)}`));
    },
  };
}

/**
 * Runs the shortcuts while signed in: window key handlers for every binding, and the native
 * watcher for those it can watch (those then run only from the watcher, so one press toggles
 * once). Returns the cleanup.
 */
export function watchHotkeys(bindings: ReadonlyArray<readonly [HotkeyId, string]>, globalKeys = true): () => void {
  const kept = bindings.filter((b) => b[1] !== '');
  if (kept.length === 0) return () => undefined;
  const watchedGlobally = new Set<HotkeyId>();
  let done = false;
  let stopGlobal: (() => void) | null = null;

  const onKey = (pressed: boolean) => (event: KeyboardEvent) => {
    if (event.repeat) return;
    for (const [id, code] of kept) {
      if (code === event.code && !watchedGlobally.has(id)) runHotkey(id, pressed);
    }
  };
  const down = onKey(true);
  const up = onKey(false);
  const blur = () => {
    if (!watchedGlobally.has('ptt')) setPttHeld(false);
  };
  window.addEventListener('keydown', down);
  window.addEventListener('keyup', up);
  window.addEventListener('blur', blur);

  if (globalKeys) {
    watchGlobalHotkeys(kept).then(
      ({ statuses, stop }) => {
        if (done) {
          stop();
          return;
        }
        stopGlobal = stop;
        for (const [id, status] of statuses) if (status === 'ok') watchedGlobally.add(id);
        useVoice.setState({ pttGlobal: statuses.every((s) => s[1] === 'ok') ? 'ok' : 'unsupported' });
      },
      (error: unknown) => {
        console.warn(`Could not watch the hotkeys: ${String(error)}`);
        if (!done) useVoice.setState({ pttGlobal: 'unsupported' });
      },
    );
  }

  return () => {
    done = true;
    window.removeEventListener('keydown', down);
    window.removeEventListener('keyup', up);
    window.removeEventListener('blur', blur);
    stopGlobal?.();
    useVoice.setState({ pttGlobal: null });
    setPttHeld(false);
  };
}
