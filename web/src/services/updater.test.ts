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

interface ScriptedOffer extends UpdateOffer {
  downloads: number;
  installs: number;
}

class ScriptedUpdater {
  log: string[] = [];
  offer: ScriptedOffer | null = null;
  checkFails = false;
  clock = 1_000_000;
  installError: string | null = null;
  events: InstallEvent[] = [
    { event: 'Started', contentLength: 100 },
    { event: 'Progress', chunkLength: 40 },
    { event: 'Finished' },
  ];
  progressSeen: Array<number | null> = [];
  releaseDownload: (() => void) | null = null;
  holdDownloads = false;

  makeOffer(version: string, body = '  Notes \n'): ScriptedOffer {
    const log = (line: string) => this.log.push(line);
    const script = () => this;
    const offer: ScriptedOffer = {
      version,
      body,
      downloads: 0,
      installs: 0,
      async download() {
        offer.downloads += 1;
        log(`download ${version}`);
        if (script().holdDownloads) await new Promise<void>((r) => (script().releaseDownload = r));
      },
      async install() {
        offer.installs += 1;
        log(`install ${version}`);
        const error = script().installError;
        if (error) throw new Error(error);
      },
      async downloadAndInstall(onEvent) {
        log(`downloadAndInstall ${version}`);
        for (const event of script().events) {
          onEvent(event);
          script().progressSeen.push(useUpdate.getState().progress);
        }
        const error = script().installError;
        if (error) throw new Error(error);
      },
    };
    return offer;
  }

  shell() {
    return {
      check: async () => {
        this.log.push('check');
        if (this.checkFails) throw new Error('offline');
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

  it('lets only the newest result of a check mark the update ready when found again mid-download', async () => {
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
    await vi.waitFor(() => expect(second.downloads).toBe(1));
    releaseFirst();
    await first;
    expect(useUpdate.getState().ready).toBe(false);
    updater.releaseDownload!();
    await again;
    expect(useUpdate.getState().ready).toBe(true);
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
