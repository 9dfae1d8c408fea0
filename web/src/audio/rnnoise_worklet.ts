// The page's RNNoise processor, "morvo-rnnoise": denoises the microphone between the input gain
// and the gate of an in-page pipeline. It takes the RNNoise module's bytes with its options,
// works on channel 0 (the pipeline is mono) and frees its denoiser on the destroy message.

import { RnnoiseFramer } from './rnnoise_dsp';
import { RnnoiseModule } from './rnnoise_wasm';
import { EndableProcessor, register } from './worklet_scope';

export interface RnnoiseOptions {
  processorOptions: { module: ArrayBuffer };
}

class MorvoRnnoise extends EndableProcessor {
  private readonly rnnoise: RnnoiseModule;
  private readonly framer: RnnoiseFramer;

  constructor(options: RnnoiseOptions) {
    super();
    const rnnoise = new RnnoiseModule(options.processorOptions.module);
    this.rnnoise = rnnoise;
    this.framer = new RnnoiseFramer((frame) => void rnnoise.process(frame));
  }

  process(inputs: Float32Array[][], outputs: Float32Array[][]): boolean {
    if (this.ended) return false;
    const out = outputs[0] ?? [];
    const first = out[0];
    if (!first) return true;
    const input = inputs[0]?.[0];
    if (input) this.framer.process(input, first);
    else first.fill(0);
    for (let c = 1; c < out.length; c++) out[c]!.set(first);
    return true;
  }

  protected override onDestroy(): void {
    this.rnnoise.destroy();
  }
}

register('morvo-rnnoise', MorvoRnnoise);
