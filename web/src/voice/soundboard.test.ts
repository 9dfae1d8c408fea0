import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useLanguage } from '../stores/language';
import { useVoice } from '../stores/voice';
import {
  checkClipFile,
  clipName,
  encodeClip,
  kNotAudio,
  kTooLarge,
  kTooLong,
  playSoundboard,
  resetSoundboardLock,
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
});

describe('uploads', () => {
  it.each([
    ['drum.loop.mp3', 'drum.loop'],
    ['.wav', 'Ses'],
    ['no extension', 'no extension'],
    [`${'x'.repeat(40)}.ogg`, 'x'.repeat(32)],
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

describe('playSoundboard', () => {
  /** Stands in for the page's clock, the native engine and the audio graph. */
  function fakePlayer(overrides: Partial<ClipPlayer> = {}) {
    const log: string[] = [];
    let now = 1000;
    let generation = 1;
    const player: ClipPlayer = {
      now: () => now,
      engineActive: () => true,
      generation: () => generation,
      load: () => Promise.resolve(buffer([[0.1, 0.2]], 2)),
      send: (body) => {
        log.push(`sent ${body.length}`);
        return Promise.resolve(null);
      },
      play: (_b, silent) => log.push(silent ? 'played silently' : 'played'),
      ...overrides,
    };
    return {
      player,
      log,
      advance: (ms: number) => (now += ms),
      nextCall: () => generation++,
    };
  }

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
