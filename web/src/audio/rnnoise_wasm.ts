// One RNNoise denoiser over the module bytes of @jitsi/rnnoise-wasm's build (rnnoise.wasm),
// without the package's own loader, which needs a document or a worker to fetch from: the audio
// worklet gets the bytes from the page and compiles them here. The build exports its functions
// under minified names and imports two helpers of its C runtime, both given below.

import { kRnnoiseFrame } from './rnnoise_dsp';

interface RnnoiseExports {
  c: WebAssembly.Memory;
  /** The C runtime's constructors. */
  d(): void;
  /** rnnoise_create(model): a state with the built-in model when given 0. */
  f(model: number): number;
  g(bytes: number): number; // malloc
  h(state: number): void; // rnnoise_destroy
  i(pointer: number): void; // free
  /** rnnoise_process_frame(state, out, in): the frame's voice probability. */
  j(state: number, out: number, input: number): number;
}

const kPageBytes = 65536;

export class RnnoiseModule {
  private readonly exports: RnnoiseExports;
  private readonly state: number;
  private readonly input: number;
  private readonly output: number;
  private heap: Float32Array;
  private destroyed = false;

  constructor(bytes: BufferSource) {
    let memory: WebAssembly.Memory | null = null;
    const imports = {
      a: {
        // emscripten_resize_heap(size): grows the memory to hold `size` bytes.
        a: (size: number) => {
          if (!memory) return 0;
          try {
            memory.grow(Math.ceil((size - memory.buffer.byteLength) / kPageBytes));
            return 1;
          } catch {
            return 0;
          }
        },
        // emscripten_memcpy_big(dest, src, count)
        b: (dest: number, src: number, count: number) => {
          new Uint8Array(memory!.buffer).copyWithin(dest, src, src + count);
        },
      },
    };
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), imports);
    this.exports = instance.exports as unknown as RnnoiseExports;
    memory = this.exports.c;
    this.exports.d();
    this.state = this.exports.f(0);
    this.input = this.exports.g(kRnnoiseFrame * 4);
    this.output = this.exports.g(kRnnoiseFrame * 4);
    if (this.state === 0 || this.input === 0 || this.output === 0) throw new Error('RNNoise could not allocate');
    this.heap = new Float32Array(memory.buffer);
  }

  /** Denoises one frame of 480 samples in the 16-bit range, in place; yields the voice probability. */
  process(frame: Float32Array): number {
    if (this.destroyed) return 0;
    // A memory that grew has a new buffer.
    if (this.heap.buffer !== this.exports.c.buffer) this.heap = new Float32Array(this.exports.c.buffer);
    this.heap.set(frame, this.input / 4);
    const voice = this.exports.j(this.state, this.output, this.input);
    frame.set(this.heap.subarray(this.output / 4, this.output / 4 + kRnnoiseFrame));
    return voice;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.exports.i(this.input);
    this.exports.i(this.output);
    this.exports.h(this.state);
  }
}
