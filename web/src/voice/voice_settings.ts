// The rules behind the voice settings: how the sensitivity slider maps onto the stored gate,
// what the device choices offer, how a check borrows the microphone, and where the speaker test
// plays. The views in the settings dialog only draw what these return.

import { anyMicPipeline, audioContext } from '../audio/graph';
import { playTestToneOn } from '../audio/tone_synth';
import { formatPercent, translate } from '../i18n/translate';
import { playTone } from '../services/tones';
import type { VoiceState } from '../stores/voice';

/** The slider's left end; a threshold there or below stores the gate as off. */
export const kSliderMinDb = -80;
export const kSliderMaxDb = -20;
export const kGateOffDb = -100;

/**
 * How long a check waits for the microphone test to deliver a live pipeline. The native
 * microphone may take its whole start limit (5 s) before the page builds its pipeline on it.
 */
export const kCaptureWaitMs = 6000;
export const kCaptureStepMs = 50;
/** The meter and the recording need a moment after the pipeline appears. */
export const kCaptureSettleMs = 1500;
export const kRecordMs = 5000;

export const kNoMicrophone = 'The microphone did not start';

export function thresholdFromSlider(value: number): number {
  return value <= kSliderMinDb ? kGateOffDb : value;
}

export function sliderFromThreshold(db: number): number {
  return Math.min(kSliderMaxDb, Math.max(kSliderMinDb, db));
}

type GateFields = Pick<VoiceState, 'gateAuto' | 'nativeEngine' | 'gateThresholdDb'>;

export function automaticGate(s: GateFields): boolean {
  return s.gateAuto && s.nativeEngine;
}

export function gateOff(s: GateFields): boolean {
  return s.gateThresholdDb <= kGateOffDb;
}

/** The sensitivity header: automatic, off, or the threshold in dB. */
export function sensitivityLabel(s: GateFields): string {
  if (automaticGate(s)) return translate('Otomatik');
  if (gateOff(s)) return translate('Kapalı');
  return `${s.gateThresholdDb} dB`;
}

/** The rounded percentage of a 0..2 level, written as the interface's language does ("%150", "150%"). */
export function percentLabel(level: number): string {
  return formatPercent(Math.round(level * 100));
}

export interface DeviceOption {
  /** What the choice stores; the empty string stands for none (the system default). */
  value: string;
  label: string;
}

/** Native names: the system default first, a stored name that is gone under its own name, then the list. */
export function namedDeviceOptions(names: ReadonlyArray<string>, stored: string | null): DeviceOption[] {
  const options: DeviceOption[] = [{ value: '', label: translate('Sistem varsayılanı') }];
  if (stored !== null && !names.includes(stored)) options.push({ value: stored, label: stored });
  for (const name of names) options.push({ value: name, label: name });
  return options;
}

export interface WebDevice {
  deviceId: string;
  label: string;
}

/** Web devices with a label; "default" unless a labelled device has that id; an unknown stored id as the earlier pick. */
export function webDeviceOptions(
  devices: ReadonlyArray<WebDevice>,
  stored: string | null,
): { options: DeviceOption[]; unlabelled: boolean } {
  const labelled = devices.filter((d) => d.label !== '');
  const options: DeviceOption[] = [];
  if (!labelled.some((d) => d.deviceId === 'default')) {
    options.push({ value: 'default', label: translate('Sistem varsayılanı') });
  }
  if (stored !== null && stored !== 'default' && !labelled.some((d) => d.deviceId === stored)) {
    options.push({ value: stored, label: translate('Daha önce seçtiğin cihaz') });
  }
  for (const d of labelled) options.push({ value: d.deviceId, label: d.label });
  return { options, unlabelled: labelled.length < devices.length };
}

/** The web view's audio devices, listed without asking for the microphone. */
export async function listWebDevices(): Promise<{ inputs: WebDevice[]; outputs: WebDevice[] }> {
  const all = await navigator.mediaDevices.enumerateDevices();
  const pick = (kind: MediaDeviceKind) =>
    all.filter((d) => d.kind === kind).map((d) => ({ deviceId: d.deviceId, label: d.label }));
  return { inputs: pick('audioinput'), outputs: pick('audiooutput') };
}

export interface CaptureHooks {
  pipelineLive(): boolean;
  setTesting(on: boolean): void;
  sleep(ms: number): Promise<void>;
}

const liveHooks = (setTesting: (on: boolean) => void): CaptureHooks => ({
  pipelineLive: anyMicPipeline,
  setTesting,
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
});

/**
 * Makes sure a microphone pipeline runs for a check and returns its release. A running call's
 * or test's pipeline is borrowed as it is; otherwise the microphone test is switched on and
 * given up to `kCaptureWaitMs` to start.
 */
export async function ensureCapture(
  setTesting: (on: boolean) => void,
  hooks: CaptureHooks = liveHooks(setTesting),
): Promise<() => void> {
  if (hooks.pipelineLive()) return () => undefined;
  hooks.setTesting(true);
  for (let waited = 0; !hooks.pipelineLive(); waited += kCaptureStepMs) {
    if (waited >= kCaptureWaitMs) {
      hooks.setTesting(false);
      throw new Error(kNoMicrophone);
    }
    await hooks.sleep(kCaptureStepMs);
  }
  await hooks.sleep(kCaptureSettleMs);
  return () => hooks.setTesting(false);
}

/**
 * Where the speaker test plays: the web output the call uses. With the native engine that is
 * the web device named like the chosen native speaker (both come from the same sound server);
 * null is the page's own output.
 */
export function speakerTestDevice(
  s: Pick<VoiceState, 'nativeEngine' | 'nativeSpeakerDevice' | 'speakerId'>,
  outputs: ReadonlyArray<WebDevice>,
): string | null {
  if (s.nativeEngine) {
    if (s.nativeSpeakerDevice === null) return null;
    return outputs.find((d) => d.label === s.nativeSpeakerDevice)?.deviceId ?? null;
  }
  return s.speakerId === null || s.speakerId === 'default' ? null : s.speakerId;
}

/** Plays the test tone on the call's speaker; the page's own output when it has none. */
export async function testSpeakers(
  s: Pick<VoiceState, 'nativeEngine' | 'nativeSpeakerDevice' | 'speakerId'>,
): Promise<void> {
  let outputs: WebDevice[] = [];
  if (s.nativeEngine && s.nativeSpeakerDevice !== null) {
    outputs = await listWebDevices().then(
      (d) => d.outputs,
      () => [],
    );
  }
  const device = speakerTestDevice(s, outputs);
  if (device === null) {
    void audioContext().resume();
    playTone('test');
    return;
  }
  await playTestToneOn(device);
}
