// Background running inside the shell: the window's close button hides the window while a tray
// icon exists (explained once by the close notice), a start at login can keep the window hidden,
// quitting is an explicit step, and the tray follows the call. Inert in a plain browser.

import { registerPageStart } from '../containers/page_start';
import {
  inShell,
  invokeCommand,
  invokeShellOp,
  listenShell,
  onCloseRequested,
  ShellOp,
  fireCommand,
} from '../shell/bridge';
import { useBackground } from '../stores/background';
import { useLanguage } from '../stores/language';
import { useNavigationStore } from '../stores/navigation';
import { usePrefs } from '../stores/prefs';
import { useServersStore } from '../stores/servers';
import { useVoice } from '../stores/voice';
import { callControls } from './call_controls';
import { closeMiniWindow, startMiniWindow } from './mini_window';
import { createTraySender, trayMenuState } from './tray_model';
import { autoUpdateWhenHidden, checkForUpdate } from './updater';
import { useUpdate } from '../stores/update';

export const kTrayCoalesceMs = 200;

function warn(tag: string, error: unknown): void {
  console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`);
}

/** What the window's close does: true when it may close, false when it stays (hidden or noticed). */
export function closeRequested(): boolean {
  const { supported } = useBackground.getState();
  const { closeToTray, closeNoticeSeen } = usePrefs.getState();
  if (!supported || !closeToTray) return true;
  if (closeNoticeSeen) {
    hideWindow();
    return false;
  }
  useBackground.setState({ noticeOpen: true });
  return false;
}

export function hideWindow(): void {
  useBackground.setState({ hidden: true, noticeOpen: false });
  invokeShellOp(ShellOp.windowHide).catch((error: unknown) => warn('hiding the window', error));
  autoUpdateWhenHidden();
}

export function showWindow(): void {
  void (async () => {
    try {
      await invokeShellOp(ShellOp.windowShow, { label: 'main' });
      await invokeShellOp(ShellOp.windowUnminimize, { label: 'main' });
      await invokeShellOp(ShellOp.windowSetFocus, { label: 'main' });
    } catch (error) {
      warn('showing the window', error);
    }
  })();
  useBackground.setState({ hidden: false });
}

export function acceptBackground(): void {
  usePrefs.setState({ closeNoticeSeen: true });
  hideWindow();
}

export function quitApp(): void {
  callControls().leaveVoice();
  closeMiniWindow();
  fireCommand('quitting', 'background_quit');
}

export function autostartEnabled(): Promise<boolean> {
  if (!inShell) return Promise.resolve(false);
  return invokeShellOp<boolean>(ShellOp.autostartIsEnabled);
}

export async function setAutostart(enabled: boolean): Promise<void> {
  if (!inShell) return;
  await invokeShellOp(enabled ? ShellOp.autostartEnable : ShellOp.autostartDisable);
}

export function currentTrayModel() {
  return trayMenuState(useVoice.getState(), useServersStore.getState().channels);
}

/**
 * Coalesces tray updates: the first call starts a 200 ms timer and later calls within it add
 * nothing; when it fires the tray gets only the fields that changed since the last update.
 */
export function createTrayUpdater(
  send: (args: Record<string, unknown>) => Promise<unknown>,
  model: () => ReturnType<typeof currentTrayModel> = currentTrayModel,
) {
  const diff = createTraySender();
  let timer: ReturnType<typeof setTimeout> | null = null;
  return () => {
    if (timer !== null) return;
    timer = setTimeout(() => {
      timer = null;
      const args = diff(model());
      if (args === null) return;
      send({ ...args }).catch((error: unknown) => warn('tray update failed', error));
    }, kTrayCoalesceMs);
  };
}

export const updateTray = createTrayUpdater((args) => invokeCommand('tray_update', args));

export function handleTrayAction(id: string): void {
  const controls = callControls();
  switch (id) {
    case 'mute':
      controls.toggleMute();
      break;
    case 'deafen':
      controls.toggleDeafen();
      break;
    case 'leave':
      controls.leaveVoice();
      break;
    case 'update':
      showWindow();
      useNavigationStore.getState().showSettings('about');
      void checkForUpdate(true);
      break;
    case 'settings':
      showWindow();
      useNavigationStore.getState().showSettings('app');
      break;
    default:
      break;
  }
}

async function askBool(name: 'background_supported' | 'background_started_hidden'): Promise<boolean> {
  try {
    return (await invokeCommand<boolean>(name)) === true;
  } catch {
    return false;
  }
}

export async function startBackground(): Promise<void> {
  if (!inShell) return;
  try {
    const supported = await askBool('background_supported');
    useBackground.setState({ supported });
    if (await askBool('background_started_hidden')) {
      if (supported && usePrefs.getState().startHidden) useBackground.setState({ hidden: true });
      else showWindow();
    }
    onCloseRequested((event) => {
      if (!closeRequested()) {
        event.preventDefault();
        return;
      }
      // The main window really closes: no always-on-top mini window may stay behind it.
      closeMiniWindow();
    });
    window.addEventListener('focus', () => useBackground.setState({ hidden: false }));
    listenShell('tray-action', (payload) => {
      if (typeof payload === 'string') handleTrayAction(payload);
    });
    useVoice.subscribe(updateTray);
    useServersStore.subscribe((state, before) => {
      if (state.channels !== before.channels) updateTray();
    });
    useLanguage.subscribe(updateTray);
    updateTray();
    useUpdate.subscribe(autoUpdateWhenHidden);
    useVoice.subscribe(autoUpdateWhenHidden);
  } catch (error) {
    warn('background start failed', error);
  }
}

registerPageStart('background', () => void startBackground());

registerPageStart('miniWindow', () => startMiniWindow(showWindow));
