import { beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { loadLiveKit } from '../services/livekit_module';
import { useLanguage } from '../stores/language';
import { useVoice } from '../stores/voice';
import {
  checkClipFile,
  clipName,
  encodeClip,
  encodeClipInSlices,
  kNotAudio,
  kTooLarge,
  kTooLong,
  playSoundboard,
  publishSoundboardTrack,
  resetSoundboardLock,
  type SoundboardRoom,
  type ClipBuffer,
  type ClipPlayer,
} from './soundboard';

beforeEach(() => {
  useLanguage.setState({ language: 'tr' });
  useVoice.setState({ status: 'connected', deafened: false });
  resetSoundboardLock();
});

function buffer(channels: number[][], duration = channels[0]!.length / 48000): ClipBuffer {
  return {
    numberOfChannels: channels.length,
    length: channels[0]!.length,
    duration,
    getChannelData: (c: number) => Float32Array.from(channels[c]!),
  };
}

const samples = (bytes: Uint8Array) => Array.from(new Int16Array(bytes.slice().buffer));

describe('encodeClip', () => {
  it.each([
    ['a stereo frame of 1.0 and -1.0 is silence', [[1], [-1]], [0]],
    ['a mono 1.0 is half scale, the half rounded up', [[1]], [16384]],
    ['a mono -1.0 rounds up too', [[-1]], [-16383]],
    [
      'the channels are averaged',
      [
        [0.5, 0],
        [0.5, 1],
      ],
      [8192, 8192],
    ],
    ['out-of-range values are clamped', [[3, -3]], [32767, -32768]],
  ])('%s', (_name, channels, expected) => {
    const bytes = encodeClip(buffer(channels));
    expect(bytes).toHaveLength(expected.length * 2);
    expect(samples(bytes)).toEqual(expected);
  });

  it('is little-endian 16-bit without a header', () => {
    expect([...encodeClip(buffer([[1]]))]).toEqual([0x00, 0x40]);
  });

  it('in slices gives the same bytes, pausing for the page between slices only', async () => {
    const left = Array.from({ length: 11 }, (_, i) => (i - 5) / 4);
    const right = Array.from({ length: 11 }, (_, i) => Math.sin(i));
    const clip = buffer([left, right]);
    for (const [slice, pauses] of [
      [4, 2],
      [11, 0],
      [20, 0],
    ] as const) {
      let paused = 0;
      const bytes = await encodeClipInSlices(clip, slice, () => {
        paused++;
        return Promise.resolve();
      });
      expect(samples(bytes)).toEqual(samples(encodeClip(clip)));
      expect(paused).toBe(pauses);
    }
  });
});

describe('uploads', () => {
  it.each([
    ['drum.loop.mp3', 'drum.loop'],
    ['.wav', 'Ses'],
    ['no extension', 'no extension'],
    [`${'x'.repeat(50)}.ogg`, 'x'.repeat(40)],
  ])('%s uploads as %s', (file, name) => expect(clipName(file)).toBe(name));

  const file = (size: number) => ({ size, arrayBuffer: () => Promise.resolve(new ArrayBuffer(8)) });

  it.each([
    ['a file over 1 MiB, before decoding', 1048577, { duration: 1, length: 48000 }, kTooLarge, false],
    ['a file the page cannot decode', 1000, null, kNotAudio, true],
    ['a file that decodes to nothing', 1000, { duration: 0, length: 0 }, kNotAudio, true],
    ['a clip over a minute', 1000, { duration: 60.5, length: 2904000 }, kTooLong, true],
  ])('refuses %s with a clear message', async (_name, size, decoded, message, decodes) => {
    const decode = vi.fn(() => (decoded ? Promise.resolve(decoded) : Promise.reject(new Error('EncodingError'))));
    await expect(checkClipFile(file(size), decode)).rejects.toThrow(message);
    expect(decode).toHaveBeenCalledTimes(decodes ? 1 : 0);
  });

  it('lets exactly 1 MiB of a minute through', async () => {
    const decode = () => Promise.resolve({ duration: 60, length: 2880000 });
    await expect(checkClipFile(file(1048576), decode)).resolves.toBeUndefined();
  });
});

/** Stands in for the page's clock, the native engine, the page's room and the audio graph. */
function fakePlayer(overrides: Partial<ClipPlayer> = {}) {
  const log: string[] = [];
  let now = 1000;
  let generation = 1;
  const player: ClipPlayer = {
    now: () => now,
    engineActive: () => true,
    pageRoom: () => null,
    generation: () => generation,
    load: () => Promise.resolve(buffer([[0.1, 0.2]], 2)),
    send: (body) => {
      log.push(`sent ${body.length}`);
      return Promise.resolve(null);
    },
    publishTo: (room) => {
      log.push(room === player.pageRoom() ? 'published' : 'published elsewhere');
      return Promise.resolve();
    },
    play: (_b, silent, toRoom) => log.push(`played${toRoom ? ' into the room' : ''}${silent ? ' silently' : ''}`),
    ...overrides,
  };
  return {
    player,
    log,
    advance: (ms: number) => (now += ms),
    nextCall: () => generation++,
  };
}

describe('playSoundboard', () => {
  it('one clip at a time: a second click while the first is prepared or playing is refused', async () => {
    const f = fakePlayer();
    const first = playSoundboard('a', f.player);
    expect(await playSoundboard('b', f.player)).toBe(0);
    expect(await first).toBe(2);
    f.advance(1999);
    expect(await playSoundboard('b', f.player)).toBe(0);
    f.advance(1);
    expect(await playSoundboard('b', f.player)).toBe(2);
    expect(f.log).toEqual(['sent 4', 'played', 'sent 4', 'played']);
  });

  it('a failed send frees the lock and passes the failure on', async () => {
    const f = fakePlayer({ send: () => Promise.reject(new Error('soundboard stopped')) });
    await expect(playSoundboard('a', f.player)).rejects.toThrow('soundboard stopped');
    f.player.send = () => Promise.resolve(null);
    expect(await playSoundboard('a', f.player)).toBe(2);
  });

  it('a clip whose send completes after the call changed is not played here and frees the lock', async () => {
    const f = fakePlayer();
    f.player.send = () => {
      f.nextCall();
      return Promise.resolve(null);
    };
    expect(await playSoundboard('a', f.player)).toBe(0);
    expect(f.log).toEqual([]);
    f.player.send = () => Promise.resolve(null);
    expect(await playSoundboard('a', f.player)).toBe(2);
  });

  it('deafened: the clip still goes to the others, silently here', async () => {
    useVoice.setState({ deafened: true });
    const f = fakePlayer();
    expect(await playSoundboard('a', f.player)).toBe(2);
    expect(f.log).toEqual(['sent 4', 'played silently']);
  });

  it.each([
    ['without a native call', { engineActive: () => false }, 'connected'],
    ['while the call is still connecting', {}, 'connecting'],
  ])('refuses silently %s', async (_name, overrides, status) => {
    useVoice.setState({ status });
    const f = fakePlayer(overrides);
    expect(await playSoundboard('a', f.player)).toBe(0);
    expect(f.log).toEqual([]);
  });
});

describe('the soundboard of an in-page call', () => {
  const room = {} as SoundboardRoom;
  // A call's room exists only once the room client is loaded.
  beforeAll(() => loadLiveKit());

  it('publishes the soundboard into the room, then plays the clip into it', async () => {
    const f = fakePlayer({
      engineActive: () => false,
      pageRoom: () => room,
      send: () => Promise.reject(new Error('no native engine')),
    });
    expect(await playSoundboard('a', f.player)).toBe(2);
    expect(f.log).toEqual(['published', 'played into the room']);
  });

  it('a clip whose room was left while it was being published is not played and frees the lock', async () => {
    let current: SoundboardRoom | null = room;
    const f = fakePlayer({
      engineActive: () => false,
      pageRoom: () => current,
      publishTo: () => {
        current = null;
        return Promise.resolve();
      },
    });
    expect(await playSoundboard('a', f.player)).toBe(0);
    current = room;
    f.player.publishTo = () => Promise.resolve();
    expect(await playSoundboard('a', f.player)).toBe(2);
    expect(f.log).toEqual(['played into the room']);
  });

  interface FakeTrack {
    readyState: 'live' | 'ended';
    clone(): FakeTrack;
    stop(): void;
  }

  /** A track as the web view has it: a copy stops on its own. */
  function fakeTrack(): FakeTrack {
    const track: FakeTrack = {
      readyState: 'live',
      clone: () => fakeTrack(),
      stop() {
        track.readyState = 'ended';
      },
    };
    return track;
  }

  /** A room as the room client has it: leaving stops every track it published. */
  function fakeRoom() {
    const published: Array<{ track: FakeTrack; options: unknown }> = [];
    const r = {
      published,
      failPublish: false,
      localParticipant: {
        publishTrack: async (track: FakeTrack, options: unknown) => {
          if (r.failPublish) throw new Error('publishing timed out');
          published.push({ track, options });
        },
      },
      disconnect: () => published.forEach((p) => p.track.stop()),
    };
    return r;
  }

  const publish = (r: ReturnType<typeof fakeRoom>, source: FakeTrack) =>
    publishSoundboardTrack(r as unknown as SoundboardRoom, source as unknown as MediaStreamTrack);

  it("an earlier room's disconnect leaves the page's soundboard track live for the next call", async () => {
    const source = fakeTrack();
    const first = fakeRoom();
    await publish(first, source);
    await publish(first, source);
    expect(first.published).toHaveLength(1);
    expect(first.published[0]!.options).toEqual({ name: 'soundboard', source: 'unknown' });
    first.disconnect();
    const second = fakeRoom();
    await publish(second, source);
    expect(source.readyState).toBe('live');
    expect(second.published.map((p) => p.track.readyState)).toEqual(['live']);
  });

  it('a failed publish lets the next clip publish into the same room again', async () => {
    const source = fakeTrack();
    const r = fakeRoom();
    r.failPublish = true;
    await expect(publish(r, source)).rejects.toThrow('publishing timed out');
    r.failPublish = false;
    await publish(r, source);
    expect(r.published).toHaveLength(1);
    expect(source.readyState).toBe('live');
  });
});
