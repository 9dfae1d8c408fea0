// Injected before the page's own scripts (bundled by audio_spy.ts): what window.__audioSpy
// reports is described there.

import type { AudioSpyReport } from './audio_spy';

const spyModule = `
  const renders = (globalThis.__renders = {});
  const register = globalThis.registerProcessor;
  globalThis.registerProcessor = (name, processor) => {
    renders[name] = 0;
    register(name, class extends processor {
      process(...args) {
        renders[name]++;
        return super.process(...args);
      }
    });
  };
  register('spy-probe', class extends AudioWorkletProcessor {
    constructor() {
      super();
      this.port.onmessage = () => this.port.postMessage({ ...renders });
    }
    process() {
      return true;
    }
  });
`;
const spyUrl = URL.createObjectURL(new Blob([spyModule], { type: 'text/javascript' }));
const spied = new WeakMap<AudioWorklet, Promise<void>>();
const addModule = AudioWorklet.prototype.addModule;
AudioWorklet.prototype.addModule = function (this: AudioWorklet, url: string | URL, options?: WorkletOptions) {
  if (!spied.has(this)) spied.set(this, addModule.call(this, spyUrl));
  return spied.get(this)!.then(() => addModule.call(this, url, options));
};

const contexts: AudioContext[] = [];
const Context = window.AudioContext;
window.AudioContext = class extends Context {
  constructor(options?: AudioContextOptions) {
    super(options);
    contexts.push(this);
  }
};
const names = new WeakMap<AudioNode, string>();
const WorkletNode = window.AudioWorkletNode;
window.AudioWorkletNode = class extends WorkletNode {
  constructor(context: BaseAudioContext, name: string, options?: AudioWorkletNodeOptions) {
    super(context, name, options);
    names.set(this, name);
  }
};

const report = { played: [] as AudioSpyReport['played'], monitorConnects: 0, monitorDisconnects: 0, oscillators: 0 };
const isMonitor = (from: AudioNode, to: unknown) => names.get(from) === 'morvo-gate' && to instanceof GainNode;
const connect = AudioNode.prototype.connect as (this: AudioNode, ...args: unknown[]) => unknown;
AudioNode.prototype.connect = function (this: AudioNode, ...args: unknown[]) {
  if (isMonitor(this, args[0])) report.monitorConnects++;
  return connect.apply(this, args);
} as typeof AudioNode.prototype.connect;
const disconnect = AudioNode.prototype.disconnect as (this: AudioNode, ...args: unknown[]) => void;
AudioNode.prototype.disconnect = function (this: AudioNode, ...args: unknown[]) {
  disconnect.apply(this, args);
  if (isMonitor(this, args[0])) report.monitorDisconnects++;
} as typeof AudioNode.prototype.disconnect;

const entries = new WeakMap<AudioBufferSourceNode, AudioSpyReport['played'][number]>();
const start = AudioBufferSourceNode.prototype.start;
AudioBufferSourceNode.prototype.start = function (
  this: AudioBufferSourceNode,
  ...args: Parameters<AudioBufferSourceNode['start']>
) {
  const data = this.buffer?.getChannelData(0) ?? new Float32Array(1);
  let squares = 0;
  for (const v of data) squares += v * v;
  const entry = { rms: Math.sqrt(squares / data.length), seconds: this.buffer?.duration ?? 0, stopped: false };
  entries.set(this, entry);
  report.played.push(entry);
  start.apply(this, args);
};
const stop = AudioBufferSourceNode.prototype.stop;
AudioBufferSourceNode.prototype.stop = function (this: AudioBufferSourceNode, when?: number) {
  const entry = entries.get(this);
  if (entry) entry.stopped = true;
  stop.call(this, when);
};

const startOscillator = OscillatorNode.prototype.start;
OscillatorNode.prototype.start = function (this: OscillatorNode, when?: number) {
  report.oscillators++;
  startOscillator.call(this, when);
};

let probe: AudioWorkletNode | null = null;
(window as unknown as { __audioSpy: unknown }).__audioSpy = {
  async read(): Promise<AudioSpyReport> {
    const ctx = contexts[0];
    let renders: Record<string, number> = {};
    // Renders are counted only once the page has loaded its processors into the context.
    const loaded = ctx && spied.get(ctx.audioWorklet);
    if (ctx && loaded) {
      await loaded;
      probe ??= new WorkletNode(ctx, 'spy-probe', { numberOfInputs: 0, numberOfOutputs: 1 });
      const node = probe;
      renders = await new Promise((resolve) => {
        node.port.onmessage = (event: MessageEvent<Record<string, number>>) => resolve(event.data);
        node.port.postMessage('read');
      });
    }
    return { ...report, played: report.played.map((p) => ({ ...p })), renders };
  },
};
