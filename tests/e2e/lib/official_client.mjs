// The other side of a call: LiveKit's own Node SDK (from the media server stand-in's packages)
// joined to the stand-in, hearing what the program sends and speaking to it.
import { createRequire } from 'node:module';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const sfu = resolve(dirname(fileURLToPath(import.meta.url)), '../../sfu');
const { NodeClient } = await import(join(sfu, 'test/support/node_client.js'));
const sdk = await import(createRequire(join(sfu, 'package.json')).resolve('@livekit/rtc-node'));
export const { startServer } = await import(join(sfu, 'src/server.js'));
export { NodeClient };
export const { analyseWindows, assertTone, settled } = await import(join(sfu, 'test/support/tone.js'));

const kRateHz = 48000;
const kFrame = 480;

// The words are handed to the SDK this far ahead of real time: its own thread sends them from a
// queue of up to a second at a steady pace, so a stall of this process shorter than this leaves
// no gap in what goes out.
const kLeadMs = 500;

// Publishes a track `name` that says `samples` (16-bit, 48 kHz mono) once, in real time, and
// resolves when the last frame has gone out.
export async function speakOnce(client, name, samples) {
  const source = new sdk.AudioSource(kRateHz, 1);
  const track = sdk.LocalAudioTrack.createAudioTrack(name, source);
  const options = new sdk.TrackPublishOptions();
  options.source = sdk.TrackSource.SOURCE_MICROPHONE;
  await client.room.localParticipant.publishTrack(track, options);
  return {
    async say() {
      const started = Date.now();
      for (let at = 0; at + kFrame <= samples.length; at += kFrame) {
        await source.captureFrame(new sdk.AudioFrame(samples.slice(at, at + kFrame), kRateHz, 1, kFrame));
        const ahead = started + (at + kFrame) / 48 - Date.now();
        if (ahead > kLeadMs) await new Promise((r) => setTimeout(r, ahead - kLeadMs));
      }
      await source.waitForPlayout();
    },
    close: () => source.close().catch(() => {}),
  };
}

// Publishes a track `name` that is silent but for a burst of a tone every `periodMs`, each
// burst `burstMs` long at the next pitch of `freqsHz` in turn (the pitch names a burst in what
// is heard, for as many periods as there are pitches). Frames go to the SDK in real time, at
// most 20 ms ahead of its steady sending; `sent` lists each burst as { index, freqHz, at }: the
// wall-clock time (ms) its first frame leaves the SDK's queue, by the SDK's own count of what
// it holds. With `quietBetween` the SDK gets nothing between bursts, as from a client that sends
// only while its user speaks. stop() ends the track.
export async function speakBursts(client, name, { freqsHz, periodMs, burstMs, amplitude, quietBetween = false }) {
  const source = new sdk.AudioSource(kRateHz, 1);
  const track = sdk.LocalAudioTrack.createAudioTrack(name, source);
  const options = new sdk.TrackPublishOptions();
  options.source = sdk.TrackSource.SOURCE_MICROPHONE;
  await client.room.localParticipant.publishTrack(track, options);
  const period = (periodMs * kRateHz) / 1000;
  const burst = (burstMs * kRateHz) / 1000;
  const sent = [];
  let stop = false;
  const done = (async () => {
    const started = Date.now();
    for (let n = 0; !stop; n += kFrame) {
      const index = Math.floor(n / period);
      const freqHz = freqsHz[index % freqsHz.length];
      const data = new Int16Array(kFrame);
      for (let i = 0; i < kFrame; i++) {
        const at = (n + i) % period;
        if (at < burst) data[i] = Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * freqHz * at) / kRateHz));
      }
      const inBurst = n % period < burst;
      if (n % period === 0) sent.push({ index, freqHz, at: Date.now() + source.queuedDuration });
      if (!inBurst && quietBetween) {
        await new Promise((r) => setTimeout(r, Math.max(0, started + (n + kFrame) / 48 - Date.now())));
        continue;
      }
      // A capture that never settles (the room went away) must not hold the loop.
      await Promise.race([
        source.captureFrame(new sdk.AudioFrame(data, kRateHz, 1, kFrame)).catch(() => {}),
        new Promise((r) => setTimeout(r, 100)),
      ]);
      const ahead = started + (n + kFrame) / 48 - Date.now();
      if (ahead > 20) await new Promise((r) => setTimeout(r, ahead - 20));
    }
  })();
  return {
    sent,
    async stop() {
      stop = true;
      await done;
      await source.close().catch(() => {});
    },
  };
}

// Publishes a picture of one colour as a screen share, about 15 times a second, until stopped.
export async function publishColour(client, rgb, width = 320, height = 180) {
  const source = new sdk.VideoSource(width, height);
  const track = sdk.LocalVideoTrack.createVideoTrack('screen', source);
  const options = new sdk.TrackPublishOptions();
  options.source = sdk.TrackSource.SOURCE_SCREENSHARE;
  options.simulcast = false;
  await client.room.localParticipant.publishTrack(track, options);
  const data = new Uint8Array(width * height * 4);
  for (let i = 0; i < data.length; i += 4) data.set([...rgb, 255], i);
  let stop = false;
  const done = (async () => {
    while (!stop) {
      source.captureFrame(new sdk.VideoFrame(data, width, height, sdk.VideoBufferType.RGBA));
      await new Promise((r) => setTimeout(r, 66));
    }
  })();
  return async () => {
    stop = true;
    await done;
    await source.close().catch(() => {});
  };
}

// Lets the SDK's native side go once a file's tests are done. It can hold the process open even
// after dispose (a file that left it so ended some 35 s late), and every result is in by now, so
// the process ends a second later.
export async function disposeSdk() {
  await Promise.race([sdk.dispose(), new Promise((r) => setTimeout(r, 2000).unref())]);
  setTimeout(() => process.exit(), 1000).unref();
}
