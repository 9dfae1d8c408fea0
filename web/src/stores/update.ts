// The program's own updates, inside the shell: what the last check found, the background
// download's readiness, a running installation's progress and its failure. Volatile.

import { create } from 'zustand';

export type LastCheck = null | 'found' | 'current' | 'failed';

export interface UpdateState {
  /** Version of the update found by the last check; null when none is known. */
  version: string | null;
  /** Its release text, trimmed; null when empty. */
  notes: string | null;
  /** Null: no installation runs; else its progress 0..1. */
  progress: number | null;
  /** The last installation failure. */
  error: string | null;
  /** The ready card is hidden until this time (ms). */
  postponedUntil: number;
  /** Downloaded: can be installed at once. */
  ready: boolean;
  checking: boolean;
  lastCheck: LastCheck;
}

export function initialUpdateState(): UpdateState {
  return {
    version: null,
    notes: null,
    progress: null,
    error: null,
    postponedUntil: 0,
    ready: false,
    checking: false,
    lastCheck: null,
  };
}

export const useUpdate = create<UpdateState>()(() => initialUpdateState());
