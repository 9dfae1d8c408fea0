// The microphone level every meter shows: written by the gate of each live in-page pipeline, or
// by the native engine's "level" events while no pipeline runs. Not persisted.

import { create } from 'zustand';

export interface MicLevel {
  /** Loudest block level of the last report, dBFS; -100 is silence. */
  db: number;
  /** The noise gate let the sound through. */
  open: boolean;
}

export const kSilentLevel: MicLevel = { db: -100, open: false };

export const useMicLevel = create<MicLevel>()(() => ({ ...kSilentLevel }));

export function resetMicLevel(): void {
  useMicLevel.setState({ ...kSilentLevel });
}

/** Meter position 0..100: -80 dB and below is empty, -10 dB and above full. */
export function meterPercent(db: number): number {
  return Math.min(100, Math.max(0, ((db + 80) / 70) * 100));
}
