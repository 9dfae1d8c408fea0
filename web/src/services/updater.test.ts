// The update flow against a scripted updater that stands in for the shell's updater plugin.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bannerCard } from '../components/periphery/UpdateCards';
import { useBackground } from '../stores/background';
import { defaultPrefs, usePrefs } from '../stores/prefs';
import { initialUpdateState, useUpdate, type UpdateState } from '../stores/update';
import { defaultVoiceLive, useVoice } from '../stores/voice';
import {
  autoUpdateWhenHidden,
  checkForUpdate,
  installUpdate,
  kInstallAtStartMs,
  kPostponeMs,
  postponeUpdate,
  resetUpdaterForTest,
  type InstallEvent,
  type UpdateOffer,
} from './updater';
import { FakeUpdater } from '../shell/fake_updater';

interface ScriptedOffer extends UpdateOffer {
  downloads: number;
}

// The shell's updater as the page sees it: every offer object works on the one native updater
// (the fake keeps its rules: one transfer at a time, install only what a download kept), and
// every call is logged in order.
class ScriptedUpdater {
  readonly machine = new FakeUpdater();
  log: string[] = [];
  offer: ScriptedOffer | null = null;
  checkFails = false;
  clock = 1_000_000;
  progressSeen: Array<number | null> = [];
  releaseDownload: (() => void) | null = null;
  holdDownloads = false;

  constructor() {
    this.machine.events = [
      { event: 'Started', contentLength: 100 },
      { event: 'Progress', chunkLength: 40 },
      { event: 'Finished' },
    ];
    this.machine.pace = () =>
      this.holdDownloads ? new Promise<void>((r) => (this.releaseDownload = r)) : Promise.resolve();
  }

  set installError(error: string | null) {
    this.machine.refusal = error;
  }

  set events(events: InstallEvent[]) {
    this.machine.events = events;
  }

  makeOffer(version: string, body = '  Notes \n'): ScriptedOffer {
    const { machine, progressSeen } = this;
    const log = { push: (line: string) => this.log.push(line) };
    const offer: ScriptedOffer = {
      version,
      body,
      downloads: 0,
      async download() {
        offer.downloads += 1;
        log.push(`download ${version}`);
        await machine.download();
      },
      async install() {
        log.push(`install ${machine.kept?.version ?? 'nothing'}`);
        machine.install();
      },
      async downloadAndInstall(onEvent) {
        log.push(`downloadAndInstall ${version}`);
        await machine.downloadAndInstall((event) => {
          onEvent(event);
          progressSeen.push(useUpdate.getState().progress);
        });
      },
    };
    return offer;
  }

  shell() {
    return {
      check: async () => {
        this.log.push('check');
        if (this.checkFails) throw new Error('offline');
        this.machine.available = this.offer;
        this.machine.check();
        return this.offer;
      },
      disconnectVoice: async () => {
        this.log.push('voice_disconnect');
        throw new Error('no call');
      },
      relaunch: async () => {
        this.log.push('relaunch');
      },
      now: () => this.clock,
    };
  }
}

let updater: ScriptedUpdater;

beforeEach(() => {
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  updater = new ScriptedUpdater();
  resetUpdaterForTest(updater.shell());
  useUpdate.setState(initialUpdateState());
  useVoice.setState({ ...defaultVoiceLive });
  usePrefs.setState({ ...defaultPrefs });
  useBackground.setState({ supported: true, noticeOpen: false, hidden: false });
});
afterEach(() => vi.restoreAllMocks());

function card(inVoice = false, now = updater.clock): string {
  return bannerCard(useUpdate.getState(), inVoice, now);
}

describe('checking', () => {
  it('installs at once when an automatic check finds an update within 20 s of start and no call runs', async () => {
    updater.offer = updater.makeOffer('2.6.0');
    await checkForUpdate(false);
    expect(updater.log).toEqual(['check', 'check', 'voice_disconnect', 'downloadAndInstall 2.6.0', 'relaunch']);
    expect(updater.progressSeen).toEqual([0, 0.4, 1]);
  });

  it('downloads in the background during a call: the waiting card, then the ready card after the call', async () => {
    useVoice.setState({ status: 'connected' });
    updater.offer = updater.makeOffer('2.6.0');
    await checkForUpdate(false);
    expect(updater.log).toEqual(['check', 'download 2.6.0']);
    expect(useUpdate.getState()).toMatchObject({ version: '2.6.0', notes: 'Notes', ready: true, lastCheck: 'found' });
    expect(card(true)).toBe('waiting');
    useVoice.setState({ status: 'idle' });
    expect(card(false)).toBe('ready');
  });

  it('after the start window an automatic check only downloads; a manual one never installs and clears a postponement', async () => {
    updater.clock += kInstallAtStartMs;
    updater.offer = updater.makeOffer('2.6.0');
    await checkForUpdate(false);
    expect(updater.log).toEqual(['check', 'download 2.6.0']);
    postponeUpdate();
    expect(card()).toBe('none');
    expect(card(false, updater.clock + kPostponeMs)).toBe('ready');
    resetUpdaterForTest(updater.shell(), updater.clock);
    await checkForUpdate(true);
    expect(useUpdate.getState().postponedUntil).toBe(0);
    expect(updater.log.filter((l) => l.startsWith('install') || l.startsWith('downloadAndInstall'))).toEqual([]);
  });

  it('keeps a ready version found again and starts no second download', async () => {
    updater.clock += kInstallAtStartMs;
    const offer = updater.makeOffer('2.6.0');
    updater.offer = offer;
    await checkForUpdate(false);
    updater.offer = updater.makeOffer('2.6.0');
    await checkForUpdate(false);
    expect(useUpdate.getState().ready).toBe(true);
    expect(updater.log.filter((l) => l.startsWith('download'))).toEqual(['download 2.6.0']);
  });

  it('downloads a result found again mid-download once the first download ends; only its completion marks ready', async () => {
    updater.clock += kInstallAtStartMs;
    updater.holdDownloads = true;
    updater.offer = updater.makeOffer('2.6.0');
    const first = checkForUpdate(false);
    await vi.waitFor(() => expect(updater.releaseDownload).not.toBeNull());
    const releaseFirst = updater.releaseDownload!;
    updater.releaseDownload = null;
    const second = updater.makeOffer('2.6.0');
    updater.offer = second;
    const again = checkForUpdate(true);
    await new Promise((r) => setTimeout(r, 10));
    expect(second.downloads).toBe(0);
    releaseFirst();
    await first;
    expect(useUpdate.getState().ready).toBe(false);
    await vi.waitFor(() => expect(updater.releaseDownload).not.toBeNull());
    expect(second.downloads).toBe(1);
    updater.releaseDownload!();
    await again;
    expect(useUpdate.getState().ready).toBe(true);
    expect(console.warn).not.toHaveBeenCalled();
  });

  it('a failed check keeps what was known and says so', async () => {
    useUpdate.setState({ version: '2.6.0', ready: true });
    updater.checkFails = true;
    await checkForUpdate(true);
    expect(useUpdate.getState()).toMatchObject({ version: '2.6.0', ready: true, checking: false, lastCheck: 'failed' });
    expect(console.warn).toHaveBeenCalledWith('update check failed');
  });

  it('a check that finds nothing clears the version and the cards', async () => {
    useUpdate.setState({ version: '2.6.0', ready: true });
    await checkForUpdate(true);
    expect(useUpdate.getState()).toMatchObject({ version: null, ready: false, lastCheck: 'current' });
    expect(card()).toBe('none');
  });
});

describe('installing', () => {
  async function readyUpdate(version = '2.6.0'): Promise<ScriptedOffer> {
    updater.clock += kInstallAtStartMs;
    const offer = updater.makeOffer(version);
    updater.offer = offer;
    await checkForUpdate(false);
    updater.log = [];
    return offer;
  }

  it('installs the downloaded package after ending the call, then restarts', async () => {
    await readyUpdate();
    await installUpdate();
    expect(updater.log).toEqual(['check', 'voice_disconnect', 'install 2.6.0', 'relaunch']);
    expect(useUpdate.getState().progress).toBe(1);
  });

  it('an installation asked for during the background download waits for it and installs the package it kept', async () => {
    updater.clock += kInstallAtStartMs;
    updater.holdDownloads = true;
    updater.offer = updater.makeOffer('2.6.0');
    const check = checkForUpdate(false);
    await vi.waitFor(() => expect(updater.releaseDownload).not.toBeNull());
    const install = installUpdate();
    await new Promise((r) => setTimeout(r, 10));
    expect(updater.log).toEqual(['check', 'download 2.6.0']);
    updater.releaseDownload!();
    await Promise.all([check, install]);
    expect(updater.log).toEqual(['check', 'download 2.6.0', 'check', 'voice_disconnect', 'install 2.6.0', 'relaunch']);
    expect(useUpdate.getState()).toMatchObject({ error: null, progress: 1 });
    expect(updater.machine.installed.map((r) => r.version)).toEqual(['2.6.0']);
  });

  it('a check that finds an update while the window is hidden installs it, with no background download beside it', async () => {
    updater.clock += kInstallAtStartMs;
    usePrefs.setState({ autoUpdate: true });
    useBackground.setState({ hidden: true });
    const unsubscribe = useUpdate.subscribe(autoUpdateWhenHidden);
    try {
      updater.offer = updater.makeOffer('2.6.0');
      await checkForUpdate(false);
      await vi.waitFor(() => expect(updater.log.at(-1)).toBe('relaunch'));
      expect(updater.log).toEqual(['check', 'check', 'voice_disconnect', 'downloadAndInstall 2.6.0', 'relaunch']);
      expect(useUpdate.getState().error).toBeNull();
      expect(updater.machine.installed.map((r) => r.version)).toEqual(['2.6.0']);
    } finally {
      unsubscribe();
    }
  });

  it('shows 0 % for a download without a known total until it finishes', async () => {
    await readyUpdate();
    updater.offer = updater.makeOffer('2.7.0');
    updater.events = [{ event: 'Started' }, { event: 'Progress', chunkLength: 10 }, { event: 'Finished' }];
    await installUpdate();
    expect(updater.log).toEqual(['check', 'voice_disconnect', 'downloadAndInstall 2.7.0', 'relaunch']);
    expect(updater.progressSeen).toEqual([0, 0, 1]);
  });

  it('a refused package leaves the error on the ready card, even while postponed, and no restart', async () => {
    await readyUpdate();
    postponeUpdate();
    updater.installError = 'The signature verification failed';
    await installUpdate();
    expect(updater.log).not.toContain('relaunch');
    expect(useUpdate.getState()).toMatchObject({ progress: null, error: 'The signature verification failed' });
    expect(card()).toBe('ready');
  });

  it('a failed installation while hidden is not retried on its own; the user can retry', async () => {
    await readyUpdate();
    usePrefs.setState({ autoUpdate: true });
    useBackground.setState({ hidden: true });
    updater.installError = 'The signature verification failed';
    const unsubscribe = useUpdate.subscribe(autoUpdateWhenHidden);
    try {
      autoUpdateWhenHidden();
      await vi.waitFor(() => expect(useUpdate.getState().error).not.toBeNull());
      await new Promise((r) => setTimeout(r, 20));
      expect(updater.log.filter((l) => l.startsWith('install'))).toEqual(['install 2.6.0']);
      updater.installError = null;
      await installUpdate();
      expect(updater.log.filter((l) => l.startsWith('install'))).toEqual(['install 2.6.0', 'install 2.6.0']);
      expect(updater.log.at(-1)).toBe('relaunch');
    } finally {
      unsubscribe();
    }
  });

  it.each<[string, Partial<UpdateState>, boolean, boolean, boolean]>([
    ['hidden, allowed, idle', {}, true, true, true],
    ['window shown', {}, false, true, false],
    ['preference off', {}, true, false, false],
    ['installing already', { progress: 0.5 }, true, true, false],
  ])('installs by itself while hidden: %s', async (_name, patch, hidden, auto, installs) => {
    await readyUpdate();
    useUpdate.setState(patch);
    usePrefs.setState({ autoUpdate: auto });
    useBackground.setState({ hidden });
    autoUpdateWhenHidden();
    await new Promise((r) => setTimeout(r, 10));
    expect(updater.log.includes('install 2.6.0')).toBe(installs);
  });

  it('never installs by itself during a call', async () => {
    await readyUpdate();
    usePrefs.setState({ autoUpdate: true });
    useBackground.setState({ hidden: true });
    useVoice.setState({ status: 'connected' });
    autoUpdateWhenHidden();
    await new Promise((r) => setTimeout(r, 10));
    expect(updater.log).toEqual([]);
  });
});
