// The sound check of the voice settings: record-and-listen and self-monitoring over the page's
// microphone pipelines. It lives as long as the section is shown; leaving the section disposes
// it, which switches self-monitoring off and stops every playback and capture it began, also
// those still waiting for the microphone at that moment (a check that finishes its wait after
// the section closed must not start playing or monitoring for the rest of the page's life).

import { translate } from '../i18n/translate';
import { kRecordMs } from './voice_settings';

export type CheckState = 'idle' | 'opening' | 'recording' | 'playing';

export const kRecordFailed = 'Kayıt alınamadı. Mikrofonun açık olduğundan emin ol.';
export const kMicTestFailed = 'Mikrofon testi başlatılamadı. Mikrofon iznini kontrol et.';

export interface SoundCheckHooks {
  /** Resumes the page's audio context (from the user's click). */
  resume(): void;
  /** Makes sure a microphone pipeline runs; yields its release (`ensureCapture`). */
  capture(): Promise<() => void>;
  record(ms: number): Promise<AudioBuffer>;
  /** Plays a buffer through the page's output; yields the function that stops it. */
  play(buffer: AudioBuffer, onEnded: () => void): () => void;
  setSelfMonitor(on: boolean): void;
}

export interface SoundCheckView {
  state: CheckState;
  monitoring: boolean;
}

export class SoundCheck {
  private view: SoundCheckView = { state: 'idle', monitoring: false };
  private disposed = false;
  private releaseRecord: (() => void) | null = null;
  private releaseMonitor: (() => void) | null = null;
  private stopPlayback: (() => void) | null = null;
  private monitorBusy = false;

  constructor(
    private readonly hooks: SoundCheckHooks,
    private readonly onView: (view: SoundCheckView) => void,
    private readonly onError: (text: string) => void,
  ) {}

  private show(change: Partial<SoundCheckView>): void {
    if (this.disposed) return;
    this.view = { ...this.view, ...change };
    this.onView(this.view);
  }

  /** Records five seconds and plays them back; a failure shows the record error. */
  async recordAndListen(): Promise<void> {
    if (this.disposed || this.view.state !== 'idle') return;
    this.show({ state: 'opening' });
    try {
      this.hooks.resume();
      const release = await this.hooks.capture();
      if (this.disposed) return release();
      this.releaseRecord = release;
      this.show({ state: 'recording' });
      const buffer = await this.hooks.record(kRecordMs);
      if (this.disposed) return;
      this.show({ state: 'playing' });
      this.stopPlayback = this.hooks.play(buffer, () => {
        this.stopPlayback = null;
        this.endRecording();
        this.show({ state: 'idle' });
      });
    } catch {
      this.endRecording();
      this.show({ state: 'idle' });
      if (!this.disposed) this.onError(translate(kRecordFailed));
    }
  }

  private endRecording(): void {
    this.releaseRecord?.();
    this.releaseRecord = null;
  }

  /** Switches self-monitoring on (borrowing or starting the microphone) or off. */
  async toggleMonitor(): Promise<void> {
    if (this.disposed || this.monitorBusy) return;
    if (this.view.monitoring) {
      this.endMonitor();
      this.show({ monitoring: false });
      return;
    }
    this.monitorBusy = true;
    try {
      this.hooks.resume();
      const release = await this.hooks.capture();
      if (this.disposed) return release();
      this.releaseMonitor = release;
      this.hooks.setSelfMonitor(true);
      this.show({ monitoring: true });
    } catch {
      if (!this.disposed) this.onError(translate(kMicTestFailed));
    } finally {
      this.monitorBusy = false;
    }
  }

  private endMonitor(): void {
    this.hooks.setSelfMonitor(false);
    this.releaseMonitor?.();
    this.releaseMonitor = null;
  }

  /** The section closes: nothing of the check may go on. */
  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopPlayback?.();
    this.stopPlayback = null;
    this.endRecording();
    this.endMonitor();
  }
}
