// The page's audio worklet processors: "morvo-gate" (noise gate and level meter),
// "morvo-recorder" (copies of the input for record-and-listen) and "morvo-native-source" (the
// native microphone's frames as a stream). They run on the audio rendering thread, so the gate
// and its level reports keep working while the window is in the background.

import { GateDsp, kGateOff, NativeSourceQueue } from './gate_dsp';
import { EndableProcessor, register, renderRate } from './worklet_scope';

class MorvoGate extends EndableProcessor {
  static get parameterDescriptors() {
    return [{ name: 'threshold', defaultValue: kGateOff, minValue: kGateOff, maxValue: 0, automationRate: 'k-rate' }];
  }

  private readonly dsp = new GateDsp(renderRate);

  process(inputs: Float32Array[][], outputs: Float32Array[][], parameters: Record<string, Float32Array>): boolean {
    if (this.ended) return false;
    const report = this.dsp.process(inputs[0], outputs[0] ?? [], parameters.threshold?.[0] ?? kGateOff);
    if (report) this.port.postMessage(report);
    return true;
  }
}

class MorvoRecorder extends EndableProcessor {
  process(inputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const channel = inputs[0]?.[0];
    if (channel) this.port.postMessage(channel.slice());
    return true;
  }
}

class MorvoNativeSource extends EndableProcessor {
  private readonly queue = new NativeSourceQueue();

  protected override onMessage(data: unknown): void {
    if (data instanceof ArrayBuffer) this.queue.push(data);
  }

  process(_inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const out = outputs[0]?.[0];
    if (out) this.queue.render(out);
    return true;
  }
}

register('morvo-gate', MorvoGate);
register('morvo-recorder', MorvoRecorder);
register('morvo-native-source', MorvoNativeSource);
