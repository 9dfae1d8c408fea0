// The mini window: a small always-on-top window over a game with the call's people and the
// mute, deafen and open buttons. It loads the same page with "?mini=1" and holds no state of its
// own: the main window pushes a view record to it ("mini-view") and carries out the buttons it
// reports ("mini-action"). A view sent before the mini window listens is lost, so the mini window
// says "mini-ready" and gets the current view again. Every shell call here ignores its errors.

import { inShell, invokeShellOp, listenShell, ShellOp } from '../shell/bridge';
import { useMiniWindow } from '../stores/mini_window';
import { usePrefs } from '../stores/prefs';
import { useServersStore } from '../stores/servers';
import { useVoice, type VoiceState } from '../stores/voice';
import { callControls } from './call_controls';
import type { ServerChannel } from './records';

export const kMiniLabel = 'mini';
export const kMiniWindowWidth = 220;

export interface MiniPerson {
  id: string;
  name: string;
  speaking: boolean;
  muted: boolean;
}

export interface MiniViewRecord {
  channel: string;
  rttMs: number | null;
  muted: boolean;
  deafened: boolean;
  people: MiniPerson[];
}

export type MiniAction = 'mute' | 'deafen' | 'close' | 'open';

export const kMiniWindowSettings = {
  label: kMiniLabel,
  url: 'index.html?mini=1',
  title: 'Morvo',
  width: kMiniWindowWidth,
  height: 200,
  x: 24,
  y: 24,
  resizable: false,
  maximizable: false,
  minimizable: false,
  decorations: false,
  alwaysOnTop: true,
  skipTaskbar: true,
  focus: false,
  shadow: true,
} as const;

/** Height of the mini window for n people: header, one row each (1 to 12 counted), controls. */
export function miniWindowHeight(people: number): number {
  return 36 + Math.min(12, Math.max(1, people)) * 32 + 60;
}

export function miniViewState(
  voice: Pick<VoiceState, 'status' | 'channelId' | 'network' | 'muted' | 'deafened' | 'serverMuted' | 'participants'>,
  channels: ReadonlyArray<ServerChannel>,
): MiniViewRecord | null {
  if (voice.status === 'idle') return null;
  return {
    channel: channels.find((c) => c.id === voice.channelId)?.name ?? '',
    rttMs: voice.network?.rttMs ?? null,
    muted: voice.muted || voice.deafened || voice.serverMuted,
    deafened: voice.deafened,
    people: voice.participants.map((p) => ({ id: p.id, name: p.name, speaking: p.speaking, muted: p.muted })),
  };
}

let lastViewText: string | null = null;
let showMainWindow: () => void = () => undefined;

function ignore(): void {}

// Opening and closing are one shell call each, so that they reach the shell in the order they
// were asked for: a call that ends while the window is being opened closes it after its
// creation, never before. (A question first, "does it exist?", let both answers come back "no"
// and the creation land after the close: an always-on-top window with no call.)
export function openMiniWindow(): void {
  if (!inShell || useMiniWindow.getState().open || useVoice.getState().status === 'idle') return;
  useMiniWindow.setState({ open: true });
  usePrefs.setState({ miniWindow: true });
  lastViewText = null;
  // A mini window that exists already stays as it is: the creation is refused and ignored.
  invokeShellOp(ShellOp.windowCreate, { ...kMiniWindowSettings }).catch(ignore);
}

export function closeMiniWindow(clear = false): void {
  if (!inShell) return;
  useMiniWindow.setState({ open: false });
  if (clear) usePrefs.setState({ miniWindow: false });
  // Refused when there is no mini window, which is the same outcome.
  invokeShellOp(ShellOp.windowClose, { label: kMiniLabel }).catch(ignore);
}

export function toggleMiniWindow(): void {
  if (useMiniWindow.getState().open) closeMiniWindow(true);
  else openMiniWindow();
}

export function pushMiniView(force = false): void {
  if (!useMiniWindow.getState().open) return;
  const view = miniViewState(useVoice.getState(), useServersStore.getState().channels);
  if (view === null) {
    // The call ended: the preference stays, so the next call opens the window again.
    closeMiniWindow(false);
    return;
  }
  const text = JSON.stringify(view);
  if (text === lastViewText && !force) return;
  lastViewText = text;
  invokeShellOp(ShellOp.emit, { event: 'mini-view', payload: view, target: kMiniLabel }).catch(ignore);
}

export function handleMiniAction(action: unknown): void {
  switch (action) {
    case 'mute':
      callControls().toggleMute();
      break;
    case 'deafen':
      callControls().toggleDeafen();
      break;
    case 'close':
      closeMiniWindow(true);
      break;
    case 'open':
      showMainWindow();
      break;
    default:
      break;
  }
}

/** `show` brings the main window back (the background service's showWindow). */
export function startMiniWindow(show: () => void): void {
  if (!inShell) return;
  showMainWindow = show;
  try {
    listenShell('mini-ready', () => pushMiniView(true));
    listenShell('mini-action', handleMiniAction);
    let inCall = useVoice.getState().status !== 'idle';
    useVoice.subscribe((state) => {
      const now = state.status !== 'idle';
      if (now && !inCall && usePrefs.getState().miniWindow) openMiniWindow();
      inCall = now;
      pushMiniView();
    });
    useServersStore.subscribe((state, before) => {
      if (state.channels !== before.channels) pushMiniView();
    });
  } catch (error) {
    console.warn(`mini window start failed: ${error instanceof Error ? error.message : String(error)}`);
  }
}
