// The page's audio worklet processors: "morvo-gate" (noise gate and level meter),
// "morvo-recorder" (copies of the input for record-and-listen) and "morvo-native-source" (the
// native microphone's frames as a stream). They run on the audio rendering thread, so the gate
// and its level reports keep working while the window is in the background.

import { GateDsp, kGateOff, NativeSourceQueue } from './gate_dsp';

interface WorkletProcessor {
  readonly port: MessagePort;
}

declare const sampleRate: number;
declare const AudioWorkletProcessor: { prototype: WorkletProcessor; new (): WorkletProcessor };
declare function registerProcessor(name: string, processor: unknown): void;

class MorvoGate extends AudioWorkletProcessor {
  static get parameterDescriptors() {
    return [{ name: 'threshold', defaultValue: kGateOff, minValue: kGateOff, maxValue: 0, automationRate: 'k-rate' }];
  }

  private readonly dsp = new GateDsp(sampleRate);

  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean {
    const report = this.dsp.process(inputs[0], outputs[0] ?? [], parameters.threshold?.[0] ?? kGateOff);
    if (report) this.port.postMessage(report);
    return true;
  }
}

class MorvoRecorder extends AudioWorkletProcessor {
  process(inputs: Float32Array[][]): boolean {
    const channel = inputs[0]?.[0];
    if (channel) this.port.postMessage(channel.slice());
    return true;
  }
}

class MorvoNativeSource extends AudioWorkletProcessor {
  private readonly queue = new NativeSourceQueue();

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<ArrayBuffer>) => this.queue.push(event.data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    const out = outputs[0]?.[0];
    if (out) this.queue.render(out);
    return true;
  }
}

registerProcessor('morvo-gate', MorvoGate);
registerProcessor('morvo-recorder', MorvoRecorder);
registerProcessor('morvo-native-source', MorvoNativeSource);
