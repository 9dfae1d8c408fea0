// When and how the program updates itself. The shell's updater does the network work and the
// signature check; this decides the timing and the order: look 8 s after start and every three
// hours, download in the background, install only outside a call (ending the native call first),
// then restart. A failed installation is shown and waits for the user: nothing retries it on its
// own, so a refused package cannot start an install loop.
//
// The shell's updater runs one transfer at a time and refuses a second one while the first runs
// ("an update is being installed already"). So every transfer (a background download, or the
// download and installation) waits its turn in one queue: an installation asked for during a
// background download waits for it and then installs the package it kept, and a newer result
// found mid-download is downloaded once the earlier download ends.

import { registerPageStart } from '../containers/page_start';
import { inShell, invokeCommand, invokeShellOp, openChannel, ShellOp } from '../shell/bridge';
import type { InstallEvent } from '../shell/protocol';
import { useBackground } from '../stores/background';
import { usePrefs } from '../stores/prefs';
import { useUpdate } from '../stores/update';
import { useVoice } from '../stores/voice';

export const kFirstCheckMs = 8_000;
export const kCheckEveryMs = 10_800_000;
export const kInstallAtStartMs = 20_000;
export const kPostponeMs = 3_600_000;

export type { InstallEvent };

/** An update offered by the updater. */
export interface UpdateOffer {
  version: string;
  body: string;
  /** Fetches and keeps the package (verified). */
  download(): Promise<void>;
  /** Installs the kept package. */
  install(): Promise<void>;
  /** Fetches and installs in one go, reporting progress. */
  downloadAndInstall(onEvent: (event: InstallEvent) => void): Promise<void>;
}

/** The shell's side of updating, replaceable in tests. */
export interface UpdaterShell {
  check(): Promise<UpdateOffer | null>;
  disconnectVoice(): Promise<unknown>;
  relaunch(): Promise<unknown>;
  now(): number;
}

function shellOffer(found: { version: string; body?: string | null }): UpdateOffer {
  return {
    version: found.version,
    body: found.body ?? '',
    download: async () => {
      await invokeShellOp(ShellOp.updaterDownload);
    },
    install: async () => {
      await invokeShellOp(ShellOp.updaterInstall);
    },
    downloadAndInstall: async (onEvent) => {
      const channel = openChannel((message) => onEvent(message as InstallEvent));
      try {
        await invokeShellOp(ShellOp.updaterDownloadAndInstall, { onEvent: channel.ref });
      } finally {
        channel.close();
      }
    },
  };
}

const realShell: UpdaterShell = {
  check: async () => {
    const found = await invokeShellOp<{ version: string; body?: string | null } | null>(ShellOp.updaterCheck);
    return found ? shellOffer(found) : null;
  },
  disconnectVoice: () => invokeCommand('voice_disconnect'),
  relaunch: () => invokeShellOp(ShellOp.processRestart),
  now: () => Date.now(),
};

let shell: UpdaterShell = realShell;
let enabled = inShell;
let pendingUpdate: UpdateOffer | null = null;
let downloadingUpdate: UpdateOffer | null = null;
let appStartTime = Date.now();
let inVoice: () => boolean = () => false;
/** The end of the last transfer asked for; the next one starts after it settles. */
let transfers: Promise<void> = Promise.resolve();

/** Runs `job` once every earlier transfer has ended, so that two never overlap in the shell. */
function queueTransfer<T>(job: () => Promise<T>): Promise<T> {
  const run = transfers.then(job);
  transfers = run.then(
    () => undefined,
    () => undefined,
  );
  return run;
}

function message(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}

/** Replaces the shell and clears the module's state (tests). */
export function resetUpdaterForTest(replacement: UpdaterShell, startTime = replacement.now()): void {
  shell = replacement;
  enabled = true;
  pendingUpdate = null;
  downloadingUpdate = null;
  transfers = Promise.resolve();
  appStartTime = startTime;
  inVoice = () => useVoice.getState().status !== 'idle';
}

export async function checkForUpdate(manual = false): Promise<void> {
  const state = useUpdate.getState();
  if (!enabled || state.progress !== null || state.checking) return;
  useUpdate.setState({ checking: true });
  let result: UpdateOffer | null;
  try {
    result = await shell.check();
  } catch {
    console.warn('update check failed');
    useUpdate.setState({ checking: false, lastCheck: 'failed' });
    return;
  }
  const before = useUpdate.getState();
  const same = result !== null && result.version === before.version && before.ready;
  if (!same) pendingUpdate = result;
  const notes = result?.body.trim() || null;
  useUpdate.setState({
    version: result?.version ?? null,
    notes,
    error: null,
    checking: false,
    lastCheck: result ? 'found' : 'current',
    ...(same ? {} : { ready: false }),
    ...(manual ? { postponedUntil: 0 } : {}),
  });
  // An installation started by this very result (the window is hidden and updates install on
  // their own) fetches the package itself: a background download beside it would only be refused.
  if (result === null || same || useUpdate.getState().progress !== null) return;
  if (!manual && shell.now() - appStartTime < kInstallAtStartMs && !inVoice()) {
    await installUpdate();
    return;
  }
  await downloadUpdate(result);
}

export async function downloadUpdate(update: UpdateOffer): Promise<void> {
  if (downloadingUpdate === update) return;
  downloadingUpdate = update;
  try {
    await queueTransfer(async () => {
      // Superseded while it waited: a newer result or an installation, which fetches its own.
      if (pendingUpdate !== update || useUpdate.getState().progress !== null) return;
      await update.download();
      if (pendingUpdate === update) useUpdate.setState({ ready: true });
    });
  } catch {
    console.warn('update download failed');
  } finally {
    if (downloadingUpdate === update) downloadingUpdate = null;
  }
}

export async function installUpdate(): Promise<void> {
  if (pendingUpdate === null || useUpdate.getState().progress !== null) return;
  useUpdate.setState({ progress: 0, error: null });
  try {
    // A background download still running ends first; when it kept the pending version, that
    // package is installed without fetching it again.
    if (await queueTransfer(installPending)) await shell.relaunch();
    else useUpdate.setState({ progress: null });
  } catch (error) {
    console.warn(`update install failed: ${message(error)}`);
    useUpdate.setState({ progress: null, error: message(error) });
  }
}

/** Installs the pending update (or the one the check here finds); false when none is known. */
async function installPending(): Promise<boolean> {
  let fresh: UpdateOffer | null = null;
  try {
    fresh = await shell.check();
  } catch {
    fresh = null;
  }
  const update = pendingUpdate ?? fresh;
  if (update === null) return false;
  const sameReady = useUpdate.getState().ready && fresh?.version === update.version;
  if (fresh && !sameReady) {
    pendingUpdate = fresh;
    useUpdate.setState({ version: fresh.version, notes: fresh.body.trim() || null, ready: false });
  }
  // The native call always ends before anything is installed; its failure does not stop us.
  await shell.disconnectVoice().catch(() => undefined);
  if (sameReady) {
    useUpdate.setState({ progress: 1 });
    await update.install();
    return true;
  }
  let total = 0;
  let received = 0;
  await (fresh ?? update).downloadAndInstall((event) => {
    if (event.event === 'Started') total = event.contentLength ?? 0;
    else if (event.event === 'Progress') {
      received += event.chunkLength;
      useUpdate.setState({ progress: total > 0 ? Math.min(1, received / total) : 0 });
    } else if (event.event === 'Finished') useUpdate.setState({ progress: 1 });
  });
  return true;
}

export function postponeUpdate(): void {
  useUpdate.setState({ postponedUntil: shell.now() + kPostponeMs });
}

/**
 * Installs while the window is hidden, the preference allows it and no call runs. A failed
 * installation leaves `error` set and is not tried again from here until the user retries or a
 * later check finds the update anew (a check clears the error).
 */
export function autoUpdateWhenHidden(): void {
  const update = useUpdate.getState();
  if (!usePrefs.getState().autoUpdate || !useBackground.getState().hidden) return;
  if (update.version === null || update.progress !== null || update.error !== null) return;
  if (useVoice.getState().status !== 'idle') return;
  void installUpdate();
}

export function startUpdater(isInVoice: () => boolean): void {
  if (!enabled) return;
  inVoice = isInVoice;
  setTimeout(() => {
    void checkForUpdate(false);
    setInterval(() => void checkForUpdate(false), kCheckEveryMs);
  }, kFirstCheckMs);
}

/** Whether the program's updater runs in this page (inside the shell). */
export function updatesAvailable(): boolean {
  return enabled;
}

registerPageStart('updater', () => startUpdater(() => useVoice.getState().status !== 'idle'));
