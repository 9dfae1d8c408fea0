// A spy injected before the page's own scripts (audio_spy_page.ts) lets a browser test see what
// the page's audio graph does. Every worklet gets a spy module first, which counts how often
// each registered processor renders; buffer sources record what they were given and whether
// they were stopped; connections from a gate node to a gain node (self-monitoring) are counted.
// The test reads it all through window.__audioSpy.

import { pageScript } from './fake_shell_script';

export interface AudioSpyReport {
  /** Render calls so far per processor name. */
  renders: Record<string, number>;
  /** Every buffer played: its RMS, and whether it was stopped before its end. */
  played: Array<{ rms: number; seconds: number; stopped: boolean }>;
  /** Connections of a gate to a gain node (the page's output), and disconnections of the same. */
  monitorConnects: number;
  monitorDisconnects: number;
  /** Oscillators started (tones). */
  oscillators: number;
}

/** The spy bundled into one script for page.addInitScript. */
export const audioSpyScript = (): Promise<string> => pageScript('audio_spy_page.ts');
