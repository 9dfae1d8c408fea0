// The microphone processor with a fake pipeline factory (standing in for the page's audio
// graph): what it sends, and that no pipeline outlives a destroy, even one still being built.

import { describe, expect, it } from 'vitest';
import type { AudioProcessorOptions } from 'livekit-client';
import { createMicTrackProcessor, kMicProcessorName, type PipelineFactory } from './mic_processor';

function fakeFactory() {
  const built: Array<{ output: MediaStreamTrack; closed: boolean; close(): void }> = [];
  const waiting: Array<() => void> = [];
  let hold = false;
  const make: PipelineFactory = async () => {
    if (hold) await new Promise<void>((resolve) => waiting.push(resolve));
    const pipeline = {
      output: { id: `processed-${built.length}` } as unknown as MediaStreamTrack,
      closed: false,
      close() {
        pipeline.closed = true;
      },
    };
    built.push(pipeline);
    return pipeline;
  };
  return {
    make,
    built,
    holdNext: () => (hold = true),
    releaseAll: () => waiting.splice(0).forEach((go) => go()),
  };
}

const opts = { kind: 'audio', track: { id: 'raw' } } as unknown as AudioProcessorOptions;

describe('the microphone processor', () => {
  it('sends the pipeline output, and a restart replaces the pipeline', async () => {
    const f = fakeFactory();
    const processor = createMicTrackProcessor(f.make);
    expect(processor.name).toBe(kMicProcessorName);
    await processor.init(opts);
    expect(processor.processedTrack).toBe(f.built[0]!.output);
    await processor.restart(opts);
    expect(f.built.map((p) => p.closed)).toEqual([true, false]);
    expect(processor.processedTrack).toBe(f.built[1]!.output);
    await processor.destroy();
    expect(f.built.map((p) => p.closed)).toEqual([true, true]);
    expect(processor.processedTrack).toBeUndefined();
  });

  it('a pipeline that finishes building after a destroy is closed at once', async () => {
    const f = fakeFactory();
    const processor = createMicTrackProcessor(f.make);
    f.holdNext();
    const init = processor.init(opts);
    await processor.destroy();
    f.releaseAll();
    await init;
    expect(f.built.map((p) => p.closed)).toEqual([true]);
    expect(processor.processedTrack).toBeUndefined();
  });
});
