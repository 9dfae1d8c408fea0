// The page's one audio graph: a single audio context with a shared output gain that everything
// the page plays goes through, the microphone pipelines (input gain, RNNoise in the enhanced
// mode, noise gate, level meter)
// that feed the microphone test, self-monitoring and record-and-listen, and the native
// microphone's frames played into the page for those tests.

import { inShell, invokeCommand, openChannel } from '../shell/bridge';
import { resetMicLevel, useMicLevel } from '../stores/mic_level';
import { useVoice } from '../stores/voice';
import { kDestroyMessage } from './gate_dsp';
import gateWorkletUrl from './gate_worklet.ts?worker&url';
import rnnoiseWorkletUrl from './rnnoise_worklet.ts?worker&url';
import { wasmSimdSupported } from './wasm_simd';
import rnnoisePlainUrl from '@sapphi-red/web-noise-suppressor/rnnoise.wasm?url';
import rnnoiseSimdUrl from '@sapphi-red/web-noise-suppressor/rnnoise_simd.wasm?url';

export const kSampleRate = 48000;
const kOutputScale = 0.5;

export interface MicSettings {
  enhancedNoiseSuppression: boolean;
  gateThresholdDb: number;
  inputGain: number;
  echoCancellation: boolean;
  nativeCapture: boolean;
  nativeDevice: string | null;
}

/**
 * The microphone settings as the pipelines need them, read fresh from the voice store. Outside
 * the shell there is no native microphone, whatever the stored engine choice says.
 */
export function micSettings(s = useVoice.getState(), shell: boolean = inShell): MicSettings {
  const native = shell && s.nativeEngine;
  return {
    enhancedNoiseSuppression: s.noiseMode === 'enhanced',
    // The native chain gates on its own when the automatic gate is on.
    gateThresholdDb: s.gateAuto && native ? -100 : s.gateThresholdDb,
    inputGain: s.inputGain,
    echoCancellation: s.echoCancellation,
    nativeCapture: native,
    nativeDevice: s.nativeMicDevice,
  };
}

/** What to ask the web view for: its own suppression stays off while the stronger one runs. */
export function captureConstraints(deviceId: string | null, settings: MicSettings): MediaTrackConstraints {
  return {
    ...(deviceId ? { deviceId } : {}),
    echoCancellation: settings.echoCancellation,
    autoGainControl: true,
    noiseSuppression: !settings.enhancedNoiseSuppression,
  };
}

let context: AudioContext | null = null;
let output: GainNode | null = null;
let outputLevel = kOutputScale;
let outputDevice: string | null = null;
let modules: Promise<ArrayBuffer> | null = null;
let selfMonitor = false;
const livePipelines = new Set<MicPipeline>();

export function audioContext(): AudioContext {
  context ??= new AudioContext({ sampleRate: kSampleRate, latencyHint: 'interactive' });
  return context;
}

export function outputGain(): GainNode {
  if (!output) {
    const ctx = audioContext();
    output = ctx.createGain();
    output.gain.value = outputLevel;
    output.connect(ctx.destination);
    applySink().catch(() => undefined);
  }
  return output;
}

export function setOutputLevel(gain: number): void {
  outputLevel = gain;
  if (output) output.gain.value = gain;
}

/** Remembers the page's output device and applies it; fails when the context cannot switch to it. */
export function setOutputDevice(id: string | null): Promise<void> {
  outputDevice = id;
  return applySink();
}

function applySink(): Promise<void> {
  const ctx = context as (AudioContext & { setSinkId?: (id: string) => Promise<void> }) | null;
  if (!ctx || outputDevice === null || typeof ctx.setSinkId !== 'function') return Promise.resolve();
  // A device that cannot be used leaves the context where it was.
  return ctx.setSinkId(outputDevice === 'default' ? '' : outputDevice);
}

/**
 * Adds the worklet processors to the context and fetches the RNNoise module's bytes, once per
 * page; yields the bytes. A failure lets the next call try again. Both builds are ours, embedded
 * in the program: a SIMD build that does not load is a fault to see, not one to cover with the
 * plain build.
 */
export function loadNoiseModules(ctx: AudioContext): Promise<ArrayBuffer> {
  modules ??= Promise.all([
    // The SIMD build when this engine runs SIMD, else the plain one.
    fetchModule(wasmSimdSupported() ? rnnoiseSimdUrl : rnnoisePlainUrl),
    ctx.audioWorklet.addModule(gateWorkletUrl),
    ctx.audioWorklet.addModule(rnnoiseWorkletUrl),
  ]).then(
    ([bytes]) => bytes,
    (error: unknown) => {
      modules = null;
      throw error;
    },
  );
  return modules;
}

async function fetchModule(url: string): Promise<ArrayBuffer> {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url} did not load (${response.status})`);
  return response.arrayBuffer();
}

/**
 * The RNNoise stage between the gain and the gate. A denoiser that fails (its module does not
 * compile in the worklet) would silence the microphone: the gain then feeds the gate directly.
 */
function rnnoiseStage(ctx: AudioContext, bytes: ArrayBuffer, gain: GainNode, gate: AudioNode): AudioWorkletNode {
  const rnnoise = new AudioWorkletNode(ctx, 'morvo-rnnoise', {
    channelCount: 1,
    channelCountMode: 'explicit',
    outputChannelCount: [1],
    processorOptions: { module: bytes },
  });
  rnnoise.onprocessorerror = () => {
    console.warn('noise suppression failed; the microphone goes on without it');
    gain.disconnect(rnnoise);
    gain.connect(gate);
  };
  gain.connect(rnnoise).connect(gate);
  return rnnoise;
}

export class MicPipeline {
  readonly output: MediaStreamTrack;
  private readonly nodes: AudioNode[];
  private closed = false;

  private constructor(
    private readonly ctx: AudioContext,
    readonly inputGain: GainNode,
    readonly gate: AudioWorkletNode,
    readonly rnnoise: AudioWorkletNode | null,
    nodes: AudioNode[],
    destination: MediaStreamAudioDestinationNode,
  ) {
    this.nodes = nodes;
    this.output = destination.stream.getAudioTracks()[0]!;
    gate.port.onmessage = (event: MessageEvent<{ db: number; open: boolean }>) => {
      if (!this.closed) useMicLevel.setState({ db: event.data.db, open: event.data.open });
    };
  }

  /** A pipeline over a microphone track or an audio node (the native microphone source). */
  static async create(source: MediaStreamTrack | AudioNode, settings: MicSettings): Promise<MicPipeline> {
    const ctx = audioContext();
    await ctx.resume();
    const bytes = await loadNoiseModules(ctx);
    const fromNode = source instanceof AudioNode;
    const input = fromNode ? source : ctx.createMediaStreamSource(new MediaStream([source]));
    const gain = ctx.createGain();
    gain.gain.value = settings.inputGain;
    const gate = new AudioWorkletNode(ctx, 'morvo-gate', { channelCount: 1, channelCountMode: 'explicit' });
    const destination = ctx.createMediaStreamDestination();
    destination.channelCount = 1;
    input.connect(gain);
    // The native microphone's frames are suppressed already.
    const rnnoise = settings.enhancedNoiseSuppression && !fromNode ? rnnoiseStage(ctx, bytes, gain, gate) : null;
    if (!rnnoise) gain.connect(gate);
    gate.connect(destination);
    gate.parameters.get('threshold')?.setValueAtTime(settings.gateThresholdDb, ctx.currentTime);
    const nodes = [...(fromNode ? [] : [input]), gain, ...(rnnoise ? [rnnoise] : []), gate, destination];
    const pipeline = new MicPipeline(ctx, gain, gate, rnnoise, nodes, destination);
    livePipelines.add(pipeline);
    pipeline.setMonitored(selfMonitor);
    return pipeline;
  }

  setGain(value: number): void {
    this.inputGain.gain.value = value;
  }

  setThreshold(db: number): void {
    this.gate.parameters.get('threshold')?.setValueAtTime(db, this.ctx.currentTime);
  }

  /** Lets the user hear the processed microphone on the page's output. */
  setMonitored(on: boolean): void {
    const out = outputGain();
    if (on) this.gate.connect(out);
    else
      try {
        this.gate.disconnect(out);
      } catch {
        // Not connected.
      }
  }

  /** Records `ms` of the gated microphone as a mono buffer. */
  async record(ms: number): Promise<AudioBuffer> {
    await loadNoiseModules(this.ctx);
    const recorder = new AudioWorkletNode(this.ctx, 'morvo-recorder', {
      channelCount: 1,
      channelCountMode: 'explicit',
    });
    const silent = this.ctx.createGain();
    silent.gain.value = 0;
    const blocks: Float32Array[] = [];
    recorder.port.onmessage = (event: MessageEvent<Float32Array>) => blocks.push(event.data);
    this.gate.connect(recorder);
    recorder.connect(silent).connect(this.ctx.destination);
    await new Promise((resolve) => setTimeout(resolve, ms));
    recorder.port.onmessage = null;
    recorder.port.postMessage(kDestroyMessage);
    recorder.disconnect();
    silent.disconnect();
    try {
      this.gate.disconnect(recorder);
    } catch {
      // Already apart.
    }
    const length = Math.max(
      1,
      blocks.reduce((n, b) => n + b.length, 0),
    );
    const buffer = this.ctx.createBuffer(1, length, this.ctx.sampleRate);
    const data = buffer.getChannelData(0);
    let at = 0;
    for (const block of blocks) {
      data.set(block, at);
      at += block.length;
    }
    return buffer;
  }

  close(): void {
    if (this.closed) return;
    this.closed = true;
    livePipelines.delete(this);
    this.gate.port.onmessage = null;
    for (const node of this.nodes) node.disconnect();
    // A disconnected worklet node still renders until its processor ends.
    this.gate.port.postMessage(kDestroyMessage);
    if (this.rnnoise) {
      this.rnnoise.onprocessorerror = null;
      this.rnnoise.port.postMessage(kDestroyMessage);
    }
    this.output.stop();
    if (livePipelines.size === 0) resetMicLevel();
  }
}

export function anyMicPipeline(): boolean {
  return livePipelines.size > 0;
}

export function livePipelineCount(): number {
  return livePipelines.size;
}

export function setAllThresholds(db: number): void {
  for (const p of livePipelines) p.setThreshold(db);
}

export function setAllGains(gain: number): void {
  for (const p of livePipelines) p.setGain(gain);
}

export function setSelfMonitor(on: boolean): void {
  selfMonitor = on;
  for (const p of livePipelines) p.setMonitored(on);
}

export function recordMic(ms: number): Promise<AudioBuffer> {
  const first = livePipelines.values().next();
  if (first.done) return Promise.reject(new Error('No microphone is capturing'));
  return first.value.record(ms);
}

/** Plays a buffer once through the shared output; the returned function stops it (without the callback). */
export function playBuffer(buffer: AudioBuffer, onEnded?: () => void): () => void {
  const ctx = audioContext();
  void ctx.resume();
  const node = ctx.createBufferSource();
  node.buffer = buffer;
  node.connect(outputGain());
  let ended = onEnded;
  node.onended = () => ended?.();
  node.start();
  return () => {
    ended = undefined;
    try {
      node.stop();
    } catch {
      // Already stopped.
    }
  };
}

export interface NativeMicSource {
  node: AudioWorkletNode;
  device: string;
  stop(): void;
}

let nativeMicOwners = 0;

/** Plays the native microphone stream into the page (raw 16-bit frames, passed on by transfer). */
export async function startNativeMicSource(device: string | null, enhanced: boolean): Promise<NativeMicSource> {
  const ctx = audioContext();
  await ctx.resume();
  await loadNoiseModules(ctx);
  const node = new AudioWorkletNode(ctx, 'morvo-native-source', { numberOfInputs: 0, outputChannelCount: [1] });
  let deliver = (message: unknown) => {
    let buffer: ArrayBuffer;
    if (message instanceof ArrayBuffer) buffer = message;
    else if (message instanceof Uint8Array) buffer = message.slice().buffer;
    else return;
    node.port.postMessage(buffer, [buffer]);
  };
  const channel = openChannel((message) => deliver(message));
  // The native stream is one for the whole program: a stop sent late by this source must not
  // end a stream a newer source started meanwhile, so both name this source as the owner.
  const owner = `page-mic-${++nativeMicOwners}`;
  let reply: unknown[];
  try {
    reply = await invokeCommand<unknown[]>('native_mic_start', {
      onFrame: channel.ref,
      device,
      suppression: enhanced ? 'enhanced' : 'standard',
      owner,
    });
  } catch (error) {
    // No stream will use the channel or the node: each failed start would otherwise leave both behind.
    channel.close();
    node.disconnect();
    node.port.postMessage(kDestroyMessage);
    throw error;
  }
  return {
    node,
    device: String(reply[0] ?? ''),
    stop() {
      deliver = () => undefined;
      channel.close();
      node.disconnect();
      node.port.postMessage(kDestroyMessage);
      invokeCommand('native_mic_stop', { owner }).catch((error: unknown) =>
        console.warn(`native_mic_stop: ${String(error)}`),
      );
    },
  };
}

/** The microphone for the voice settings' test: native frames or the web view's own capture. */
export async function startMicCapture(webDeviceId: string | null, settings: MicSettings): Promise<() => void> {
  if (settings.nativeCapture) {
    const source = await startNativeMicSource(settings.nativeDevice, settings.enhancedNoiseSuppression);
    let pipeline: MicPipeline;
    try {
      pipeline = await MicPipeline.create(source.node, settings);
    } catch (error) {
      source.stop();
      throw error;
    }
    return () => {
      pipeline.close();
      source.stop();
    };
  }
  const stream = await navigator.mediaDevices.getUserMedia({ audio: captureConstraints(webDeviceId, settings) });
  let pipeline: MicPipeline;
  try {
    pipeline = await MicPipeline.create(stream.getAudioTracks()[0]!, settings);
  } catch (error) {
    for (const track of stream.getTracks()) track.stop();
    throw error;
  }
  return () => {
    pipeline.close();
    for (const track of stream.getTracks()) track.stop();
  };
}

/** The settings reach the graph: output level and device from the start, then every change. */
export function connectGraphToVoice(hooks: {
  countLivePipelinesWith(count: () => number): void;
  pipelineSettings: {
    setThreshold(db: number): void;
    setGain(gain: number): void;
    setOutputLevel(gain: number): void;
    setOutputDevice(id: string | null): Promise<void>;
  };
}): void {
  hooks.countLivePipelinesWith(livePipelineCount);
  hooks.pipelineSettings.setThreshold = setAllThresholds;
  hooks.pipelineSettings.setGain = setAllGains;
  hooks.pipelineSettings.setOutputLevel = setOutputLevel;
  hooks.pipelineSettings.setOutputDevice = setOutputDevice;
  const s = useVoice.getState();
  setOutputLevel(s.outputVolume * kOutputScale);
  setOutputDevice(s.speakerId).catch(() => undefined);
}
