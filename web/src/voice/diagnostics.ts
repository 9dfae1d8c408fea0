// Call-quality numbers and the running game, reported to the service. The native engine's
// "network" events (every 2 s) are folded into 30-second samples, posted about once a minute
// and at the end of every call, when the user allows it. Nothing here is ever shown as an error.

import { api, type DiagnosticsSample } from '../services/api';
import { currentPlatform } from '../services/platform';
import { invokeCommand } from '../shell/bridge';
import { usePrefs } from '../stores/prefs';
import { useSessionStore } from '../stores/session';
import type { VoiceState } from '../stores/voice';

export const kWindowMs = 30_000;
export const kFlushEveryMs = 60_000;
export const kMaxSamplesPerPost = 30;
export const kAppVersion = '2.5.1';
const kTurnedDownMax = 160;

const kMaxNames = new Set(['deliveryWaitMs', 'cleanupMs', 'playbackQueueMs', 'rttMs', 'jitterBufferMs']);
const kSumNames = new Set(['playbackTrimmedMs', 'slowFrames']);

export const kEventNumberNames = [
  'rttMs',
  'jitterBufferMs',
  'playbackGaps',
  'playbackQueueMs',
  'deliveryWaitMs',
  'sendCushionMs',
  'sendGaps',
  'cleanupMs',
  'agcGainDb',
  'gateOpenPct',
  'playbackTrimmedMs',
  'slowFrames',
  'playbackGapsAfterTrim',
] as const;

export type Numbers = Record<string, number | null>;
export type Setup = Record<string, unknown>;

let samples: DiagnosticsSample[] = [];
let openWindow: Record<string, number> = {};
let windowStart = 0;
let lastFlush = 0;
let clock: () => number = () => Date.now();

/** Tests drive time themselves. */
export function setDiagnosticsClock(now: () => number): void {
  clock = now;
  samples = [];
  openWindow = {};
  windowStart = 0;
  lastFlush = 0;
}

/** Folds one number into the open window: maxima, sums, or the last value. */
export function foldNumber(into: Record<string, number>, name: string, value: number | null | undefined): void {
  if (typeof value !== 'number' || !Number.isFinite(value)) return;
  const had = into[name];
  if (had === undefined) into[name] = value;
  else if (kMaxNames.has(name)) into[name] = Math.max(had, value);
  else if (kSumNames.has(name)) into[name] = had + value;
  else into[name] = value;
}

/** "Ayşe 50%, Can 0%": remote people turned away from 100 %, cut to 160 characters. */
export function turnedDownList(state: Pick<VoiceState, 'participants' | 'volumes'>): string {
  const parts: string[] = [];
  for (const p of state.participants) {
    if (p.isLocal) continue;
    const volume = state.volumes[p.id];
    if (volume === undefined || volume === 1) continue;
    parts.push(`${p.name} ${Math.round(volume * 100)}%`);
  }
  return parts.join(', ').slice(0, kTurnedDownMax);
}

export function numbersOfEvent(event: Record<string, unknown>, people: number): Numbers {
  const out: Numbers = {};
  for (const name of kEventNumberNames) {
    const value = event[name];
    out[name] = typeof value === 'number' ? value : null;
  }
  out.people = people;
  return out;
}

export function setupOfCall(event: Record<string, unknown>, s: VoiceState): Setup {
  return {
    transport: event.transport ?? null,
    // Samples come from the native engine, so its own devices are the ones in use.
    microphone: s.nativeMicDevice ?? 'default',
    speaker: s.nativeSpeakerDevice ?? 'default',
    inputMode: s.inputMode,
    noiseMode: s.noiseMode,
    gateAuto: s.gateAuto,
    gateThresholdDb: s.gateThresholdDb,
    inputGain: s.inputGain,
    muted: s.muted,
    deafened: s.deafened,
    trimDelay: s.trimDelay,
    raisePriority: s.raisePriority,
    outputVolume: Math.round(s.outputVolume * 100),
    turnedDown: turnedDownList(s),
    priorityRaised: typeof event.priorityRaised === 'boolean' ? event.priorityRaised : null,
  };
}

export function recordDiagnostics(channelId: string, engine: boolean, numbers: Numbers, setup: Setup): void {
  if (!usePrefs.getState().diagnostics) return;
  const now = clock();
  if (windowStart === 0) windowStart = now;
  for (const [name, value] of Object.entries(numbers)) foldNumber(openWindow, name, value);
  if (now - windowStart < kWindowMs) return;
  samples.push({
    at: now,
    channelId,
    version: kAppVersion,
    platform: currentPlatform(),
    engine,
    setup,
    numbers: openWindow,
  });
  openWindow = {};
  windowStart = now;
  if (now - lastFlush >= kFlushEveryMs) flushDiagnostics();
}

/** Posts the finished samples (at most 30) and drops the open window; nothing is retried. */
export function flushDiagnostics(): void {
  lastFlush = clock();
  openWindow = {};
  windowStart = 0;
  if (samples.length === 0) return;
  const batch = samples.slice(0, kMaxSamplesPerPost);
  samples = [];
  api.reportDiagnostics(batch).catch(() => undefined);
}

let lastReportedGame: string | null = null;

/** Sends the running game (or null) when it changed since the last successful report. */
export async function reportActivity(): Promise<void> {
  if (!useSessionStore.getState().token) return;
  let game: string | null = null;
  if (usePrefs.getState().shareGame) {
    try {
      const found = await invokeCommand<string | null>('running_game');
      game = typeof found === 'string' ? found : null;
    } catch {
      game = null;
    }
  }
  if (game === lastReportedGame) return;
  await api.setActivity(game);
  lastReportedGame = game;
}

export const kFirstReportMs = 5000;
export const kReportEveryMs = 60_000;

/** Reports 5 s after the start, then every minute, and at once when the switch or the session changes. */
export function startActivityReporting(): () => void {
  const report = () => void reportActivity().catch(() => undefined);
  const first = setTimeout(report, kFirstReportMs);
  const every = setInterval(report, kReportEveryMs);
  const stopPrefs = usePrefs.subscribe((s, before) => {
    if (s.shareGame !== before.shareGame) report();
  });
  const stopSession = useSessionStore.subscribe((s, before) => {
    if (s.token === before.token) return;
    lastReportedGame = null;
    report();
  });
  return () => {
    clearTimeout(first);
    clearInterval(every);
    stopPrefs();
    stopSession();
  };
}

/** Forgets the last report (tests). */
export function resetActivity(): void {
  lastReportedGame = null;
}
