// RNNoise works on 10 ms frames (480 samples at 48 kHz) of samples in the 16-bit range; the
// audio graph renders in blocks of 128. The framer collects the blocks into frames, has each
// frame denoised, and plays the results out block by block, one frame (10 ms) behind: with that
// frame in hand every block can be served, as 480 is never more than one frame ahead of 128.

export const kRnnoiseFrame = 480;
const kScale = 32768;
// A frame in hand plus the largest block a render quantum has (128 today), with room to spare.
const kRingSize = 4 * kRnnoiseFrame;

export class RnnoiseFramer {
  private readonly frame = new Float32Array(kRnnoiseFrame);
  private filled = 0;
  private readonly ring = new Float32Array(kRingSize);
  private readAt = 0;
  private writeAt = kRnnoiseFrame;

  /** `denoise` processes one frame in place. */
  constructor(private readonly denoise: (frame: Float32Array) => void) {}

  /** One render block: `input` goes in, the block `input.length` samples further back comes out. */
  process(input: Float32Array, output: Float32Array): void {
    for (let i = 0; i < input.length; i++) {
      this.frame[this.filled++] = input[i]! * kScale;
      if (this.filled === kRnnoiseFrame) {
        this.denoise(this.frame);
        for (let k = 0; k < kRnnoiseFrame; k++) this.ring[(this.writeAt + k) % kRingSize] = this.frame[k]!;
        this.writeAt = (this.writeAt + kRnnoiseFrame) % kRingSize;
        this.filled = 0;
      }
    }
    for (let i = 0; i < output.length; i++) {
      output[i] = this.ring[this.readAt]! / kScale;
      this.readAt = (this.readAt + 1) % kRingSize;
    }
  }
}
