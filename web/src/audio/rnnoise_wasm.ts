// One RNNoise denoiser over the module bytes of @sapphi-red/web-noise-suppressor's RNNoise builds
// (rnnoise.wasm, and rnnoise_simd.wasm using WebAssembly SIMD), without the package's own loader:
// its C runtime glue expects to locate and fetch the file, while the audio worklet gets the bytes
// from the page and compiles them here. Both builds export the same functions and import the
// same three helpers of the C runtime, given below.

import { kRnnoiseFrame } from './rnnoise_dsp';

interface RnnoiseExports {
  memory: WebAssembly.Memory;
  emscripten_stack_init(): void;
  __wasm_call_ctors(): void;
  rnnoise_get_frame_size(): number;
  /** A state with the built-in model when given 0. */
  rnnoise_create(model: number): number;
  rnnoise_destroy(state: number): void;
  /** Denoises `input` into `out`; yields the frame's voice probability. */
  rnnoise_process_frame(state: number, out: number, input: number): number;
  malloc(bytes: number): number;
  free(pointer: number): void;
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
    const env = {
      // Grows the memory to hold `size` bytes; 0 tells the C allocator it failed.
      emscripten_resize_heap: (size: number) => {
        if (!memory) return 0;
        try {
          memory.grow(Math.ceil((size - memory.buffer.byteLength) / kPageBytes));
          return 1;
        } catch {
          return 0;
        }
      },
      emscripten_memcpy_big: (dest: number, src: number, count: number) => {
        new Uint8Array(memory!.buffer).copyWithin(dest, src, src + count);
        return dest;
      },
      __assert_fail: () => {
        throw new Error('RNNoise failed an assertion');
      },
    };
    const instance = new WebAssembly.Instance(new WebAssembly.Module(bytes), { env });
    this.exports = instance.exports as unknown as RnnoiseExports;
    memory = this.exports.memory;
    this.exports.emscripten_stack_init();
    this.exports.__wasm_call_ctors();
    // The framer hands over 480-sample frames: a build with another frame would garble them.
    const frame = this.exports.rnnoise_get_frame_size();
    if (frame !== kRnnoiseFrame) throw new Error(`RNNoise takes frames of ${frame} samples, not ${kRnnoiseFrame}`);
    this.state = this.exports.rnnoise_create(0);
    this.input = this.exports.malloc(kRnnoiseFrame * 4);
    this.output = this.exports.malloc(kRnnoiseFrame * 4);
    if (this.state === 0 || this.input === 0 || this.output === 0) throw new Error('RNNoise could not allocate');
    this.heap = new Float32Array(memory.buffer);
  }

  /** Denoises one frame of 480 samples in the 16-bit range, in place; yields the voice probability. */
  process(frame: Float32Array): number {
    if (this.destroyed) return 0;
    // A memory that grew has a new buffer.
    if (this.heap.buffer !== this.exports.memory.buffer) this.heap = new Float32Array(this.exports.memory.buffer);
    this.heap.set(frame, this.input / 4);
    const voice = this.exports.rnnoise_process_frame(this.state, this.output, this.input);
    frame.set(this.heap.subarray(this.output / 4, this.output / 4 + kRnnoiseFrame));
    return voice;
  }

  destroy(): void {
    if (this.destroyed) return;
    this.destroyed = true;
    this.exports.free(this.input);
    this.exports.free(this.output);
    this.exports.rnnoise_destroy(this.state);
  }
}
