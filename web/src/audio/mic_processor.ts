// The microphone processor of the in-page voice engine: the room client hands it the raw
// microphone track, and it sends the output of a microphone pipeline (input gain, gate, level
// meter) in its place.
//
// Each microphone track gets an instance of its own. The room client destroys a track's processor
// when the track stops, and a call's track stops when its room disconnects, which may happen
// after the next call's track has started: an instance shared between calls would then lose the
// newer call's pipeline to the older call's late teardown.

import type { AudioProcessorOptions, Track, TrackProcessor } from 'livekit-client';
import { MicPipeline, micSettings, type MicSettings } from './graph';

export const kMicProcessorName = 'morvo-mic';

export type MicTrackProcessor = TrackProcessor<Track.Kind.Audio, AudioProcessorOptions>;

/** Makes the pipeline for a track; the page's own unless a test gives a stand-in. */
export type PipelineFactory = (
  track: MediaStreamTrack,
  settings: MicSettings,
) => Promise<Pick<MicPipeline, 'output' | 'close'>>;

const livePipeline: PipelineFactory = (track, settings) => MicPipeline.create(track, settings);

export function createMicTrackProcessor(makePipeline: PipelineFactory = livePipeline): MicTrackProcessor {
  let pipeline: Pick<MicPipeline, 'output' | 'close'> | null = null;
  // Moves on with every init and destroy: a pipeline that finishes building after a newer
  // init or a destroy is closed at once instead of being left running unseen.
  let turn = 0;

  const destroy = async (): Promise<void> => {
    turn++;
    pipeline?.close();
    pipeline = null;
    processor.processedTrack = undefined;
  };

  const init = async (opts: AudioProcessorOptions): Promise<void> => {
    const mine = ++turn;
    const built = await makePipeline(opts.track, micSettings());
    if (mine !== turn) {
      built.close();
      return;
    }
    pipeline = built;
    processor.processedTrack = built.output;
  };

  const processor: MicTrackProcessor = {
    name: kMicProcessorName,
    init,
    async restart(opts) {
      await destroy();
      await init(opts);
    },
    destroy,
  };
  return processor;
}
