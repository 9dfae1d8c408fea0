// The sound processing of the page's audio worklets, kept free of the worklet scope so it can be
// tested on its own: the noise gate with its level meter, and the queue that plays the native
// microphone's frames as a steady stream.

export const ATTACK_SECONDS = 0.005;
export const RELEASE_SECONDS = 0.08;
// The gate stays open this long after the level drops, so word endings are not cut.
export const HOLD_SECONDS = 0.25;
export const REPORT_SECONDS = 0.05;
export const kGateOff = -100;
/**
 * The message that ends a processor: its process() returns false from then on, so a node the
 * page has let go of stops running instead of rendering silence for the rest of the page's life.
 */
export const kDestroyMessage = 'destroy';

export interface GateReport {
  db: number;
  open: boolean;
}

/** Noise gate and level meter over render blocks. */
export class GateDsp {
  private gain = 0;
  private hold = 0;
  private peak = -100;
  private counted = 0;
  private readonly attack: number;
  private readonly release: number;

  constructor(private readonly sampleRate: number) {
    this.attack = 1 - Math.exp(-1 / (sampleRate * ATTACK_SECONDS));
    this.release = 1 - Math.exp(-1 / (sampleRate * RELEASE_SECONDS));
  }

  /** Current gain of the gate (0 closed .. 1 open). */
  get currentGain(): number {
    return this.gain;
  }

  /**
   * One render block: gates `input` into `output` and yields a level report once at least 50 ms
   * were counted since the last one (the loudest block level of the period and whether the gate
   * was open in the last block); null otherwise or without input.
   */
  process(
    input: ReadonlyArray<Float32Array> | undefined,
    output: ReadonlyArray<Float32Array>,
    threshold: number,
  ): GateReport | null {
    const first = input?.[0];
    if (!input || !first) return null;
    const length = first.length;
    let squares = 0;
    for (let i = 0; i < length; i++) squares += first[i]! * first[i]!;
    const db = 20 * Math.log10(Math.sqrt(length > 0 ? squares / length : 0) + 1e-10);
    if (threshold <= kGateOff || db >= threshold) this.hold = this.sampleRate * HOLD_SECONDS;
    else this.hold = Math.max(0, this.hold - length);
    const target = this.hold > 0 ? 1 : 0;
    const step = target > this.gain ? this.attack : this.release;
    let reached = this.gain;
    output.forEach((out, c) => {
      const source = input[c] ?? first;
      // A per-sample ramp keeps opening and closing free of clicks.
      let g = this.gain;
      for (let i = 0; i < out.length; i++) {
        g += (target - g) * step;
        out[i] = (source[i] ?? 0) * g;
      }
      if (c === 0) reached = g;
    });
    this.gain = reached;
    this.peak = Math.max(this.peak, db);
    this.counted += length;
    if (this.counted < this.sampleRate * REPORT_SECONDS) return null;
    const report = { db: this.peak, open: target === 1 };
    this.peak = -100;
    this.counted = 0;
    return report;
  }
}

// 40 ms in hand before playing starts, since some headsets deliver in uneven bursts.
export const START_AFTER = 1920;
// More than 100 ms waiting means playback fell behind.
export const MAX_BUFFERED = 4800;

/** The native microphone's 16-bit frames, played out block by block. */
export class NativeSourceQueue {
  private readonly frames: Int16Array[] = [];
  private offset = 0;
  private buffered = 0;
  private started = false;

  get count(): number {
    return this.buffered;
  }

  push(buffer: ArrayBuffer): void {
    const frame = new Int16Array(buffer);
    this.frames.push(frame);
    this.buffered += frame.length;
    while (this.buffered > MAX_BUFFERED && this.frames.length > 1) {
      const dropped = this.frames.shift()!;
      this.buffered -= dropped.length - this.offset;
      this.offset = 0;
    }
  }

  render(out: Float32Array): void {
    if (!this.started) {
      if (this.buffered < START_AFTER) {
        out.fill(0);
        return;
      }
      this.started = true;
    }
    let at = 0;
    while (at < out.length && this.frames.length > 0) {
      const frame = this.frames[0]!;
      const n = Math.min(out.length - at, frame.length - this.offset);
      for (let k = 0; k < n; k++) out[at + k] = frame[this.offset + k]! / 32768;
      at += n;
      this.offset += n;
      this.buffered -= n;
      if (this.offset >= frame.length) {
        this.frames.shift();
        this.offset = 0;
      }
    }
    if (at < out.length) {
      out.fill(0, at);
      this.started = false;
    }
  }
}
