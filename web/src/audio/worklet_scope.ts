// What the page's audio worklet processors share: the names the worklet scope provides, and a
// processor base that ends on the destroy message. A node the page disconnects is not stopped
// by that alone: its processor keeps being rendered as long as process() returns true.

import { kDestroyMessage } from './gate_dsp';

interface WorkletProcessor {
  readonly port: MessagePort;
}

// Provided by the audio worklet's global scope; only worklet modules import this file.
declare const AudioWorkletProcessor: { prototype: WorkletProcessor; new (): WorkletProcessor };
declare const sampleRate: number;
declare function registerProcessor(name: string, processor: unknown): void;

export const renderRate: number = sampleRate;
export const register = (name: string, processor: unknown): void => registerProcessor(name, processor);

/** A processor whose process() must return false once `ended` is set by the destroy message. */
export abstract class EndableProcessor extends AudioWorkletProcessor {
  protected ended = false;

  constructor() {
    super();
    this.port.onmessage = (event: MessageEvent<unknown>) => {
      if (event.data === kDestroyMessage) {
        this.ended = true;
        this.onDestroy();
      } else this.onMessage(event.data);
    };
  }

  /** Any other message from the page. */
  protected onMessage(_data: unknown): void {}

  /** Frees what the processor holds; runs once, on the destroy message. */
  protected onDestroy(): void {}
}
