// The native updater's rules for fakes of the shell: one offer (the last check's), one kept
// package, and one transfer at a time. A download, or a download-and-install, asked for while
// another transfer runs is refused with the native text, and installing needs a kept package.
// The flow above it must therefore never start two transfers at once.

import type { InstallEvent } from './protocol';

export const kUpdaterErrors = {
  busy: 'an update is being installed already',
  noOffer: 'no update was found; check for one first',
  nothingKept: 'no update was downloaded; download one first',
} as const;

export interface FakeRelease {
  version: string;
  body: string;
}

export class FakeUpdater {
  /** What the next check answers (null: nothing newer). */
  available: FakeRelease | null = null;
  /** The last check's offer, which the next transfer fetches. */
  offered: FakeRelease | null = null;
  kept: FakeRelease | null = null;
  readonly installed: FakeRelease[] = [];
  /** Ends each transfer; replace it to hold transfers open or make them fail. */
  pace: (release: FakeRelease) => Promise<void> = () => Promise.resolve();
  /** What a download-and-install reports, in order. */
  events: InstallEvent[] = [
    { event: 'Started', contentLength: 100 },
    { event: 'Progress', chunkLength: 100 },
    { event: 'Finished' },
  ];
  /** Set: every package fails its check with this text (a bad signature). */
  refusal: string | null = null;
  private busy = false;

  check(): FakeRelease | null {
    this.offered = this.available;
    return this.offered;
  }

  get transferring(): boolean {
    return this.busy;
  }

  /** Runs one transfer of the offered package under the native refusals. */
  async transfer<T>(body: (release: FakeRelease) => Promise<T>): Promise<T> {
    const release = this.offered;
    if (release === null) throw new Error(kUpdaterErrors.noOffer);
    if (this.busy) throw new Error(kUpdaterErrors.busy);
    this.busy = true;
    try {
      await this.pace(release);
      return await body(release);
    } finally {
      this.busy = false;
    }
  }

  download(): Promise<void> {
    return this.transfer(async (release) => {
      this.refuseBadPackage();
      this.kept = release;
    });
  }

  install(): void {
    if (this.kept === null) throw new Error(kUpdaterErrors.nothingKept);
    if (this.busy) throw new Error(kUpdaterErrors.busy);
    this.refuseBadPackage();
    this.installed.push(this.kept);
  }

  downloadAndInstall(onEvent: (event: InstallEvent) => void): Promise<void> {
    return this.transfer(async (release) => {
      for (const event of this.events) onEvent(event);
      this.refuseBadPackage();
      this.installed.push(release);
    });
  }

  private refuseBadPackage(): void {
    if (this.refusal !== null) throw new Error(this.refusal);
  }
}
