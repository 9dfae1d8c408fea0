import { beforeEach, describe, expect, it } from 'vitest';
import { useLanguage } from '../stores/language';
import {
  ensureCapture,
  kCaptureSettleMs,
  kNoMicrophone,
  namedDeviceOptions,
  percentLabel,
  sensitivityLabel,
  sliderFromThreshold,
  speakerTestDevice,
  thresholdFromSlider,
  webDeviceOptions,
  type CaptureHooks,
} from './voice_settings';

beforeEach(() => useLanguage.setState({ language: 'tr' }));

describe('the sensitivity slider', () => {
  it.each([
    ['the left end turns the gate off', -80, -100, 'Kapalı', -80],
    ['one step right of it is a threshold', -79, -79, '-79 dB', -79],
    ['a middle value is kept', -55, -55, '-55 dB', -55],
    ['the right end', -20, -20, '-20 dB', -20],
  ])('%s', (_name, slider, stored, header, shownAt) => {
    const db = thresholdFromSlider(slider);
    expect(db).toBe(stored);
    expect(sensitivityLabel({ gateAuto: false, nativeEngine: true, gateThresholdDb: db })).toBe(header);
    expect(sliderFromThreshold(db)).toBe(shownAt);
  });

  it('automatic only with the native engine', () => {
    expect(sensitivityLabel({ gateAuto: true, nativeEngine: true, gateThresholdDb: -100 })).toBe('Otomatik');
    expect(sensitivityLabel({ gateAuto: true, nativeEngine: false, gateThresholdDb: -40 })).toBe('-40 dB');
  });

  it.each([
    [2, '%200'],
    [0, '%0'],
    [1.05, '%105'],
  ])('level %d reads %s', (level, text) => expect(percentLabel(level)).toBe(text));
});

describe('device choices', () => {
  it('native names: the default first, a stored name that is unplugged stays under its own name', () => {
    expect(namedDeviceOptions(['Mic A', 'Mic B'], 'Headset')).toEqual([
      { value: '', label: 'Sistem varsayılanı' },
      { value: 'Headset', label: 'Headset' },
      { value: 'Mic A', label: 'Mic A' },
      { value: 'Mic B', label: 'Mic B' },
    ]);
    expect(namedDeviceOptions(['Mic A'], 'Mic A').map((o) => o.value)).toEqual(['', 'Mic A']);
  });

  it.each([
    [
      'unlabelled devices are left out and noted; an unknown stored id is the earlier pick',
      [
        { deviceId: 'a', label: 'Mic A' },
        { deviceId: 'b', label: '' },
      ],
      'gone',
      [
        ['default', 'Sistem varsayılanı'],
        ['gone', 'Daha önce seçtiğin cihaz'],
        ['a', 'Mic A'],
      ],
      true,
    ],
    [
      'a labelled "default" device replaces the offered default',
      [
        { deviceId: 'default', label: 'Default - Mic A' },
        { deviceId: 'a', label: 'Mic A' },
      ],
      'default',
      [
        ['default', 'Default - Mic A'],
        ['a', 'Mic A'],
      ],
      false,
    ],
  ])('web devices: %s', (_name, devices, stored, options, unlabelled) => {
    const got = webDeviceOptions(devices, stored);
    expect(got.options.map((o) => [o.value, o.label])).toEqual(options);
    expect(got.unlabelled).toBe(unlabelled);
  });

  it.each([
    ['native engine, chosen speaker: the web output of that name', true, 'Headphones', null, 'web-2'],
    ['native engine, chosen speaker without a web output: the page output', true, 'USB Box', null, null],
    ['native engine, system default', true, null, 'web-1', null],
    ['in-page engine: its own chosen output', false, 'Headphones', 'web-1', 'web-1'],
    ['in-page engine, "default"', false, null, 'default', null],
  ])('speaker test: %s', (_name, nativeEngine, nativeSpeakerDevice, speakerId, device) => {
    const outputs = [
      { deviceId: 'web-1', label: 'Speakers' },
      { deviceId: 'web-2', label: 'Headphones' },
    ];
    expect(speakerTestDevice({ nativeEngine, nativeSpeakerDevice, speakerId }, outputs)).toBe(device);
  });
});

describe('ensureCapture', () => {
  /** Stands in for the page's pipelines and clock: a pipeline appears once `liveAt` ms passed. */
  function hooks(liveAt: number | null, liveNow = false) {
    let now = 0;
    const flags: boolean[] = [];
    const h: CaptureHooks = {
      pipelineLive: () => liveNow || (liveAt !== null && now >= liveAt),
      setTesting: (on) => flags.push(on),
      sleep: (ms) => {
        now += ms;
        return Promise.resolve();
      },
    };
    return { h, flags, elapsed: () => now };
  }

  it('borrows a running pipeline without starting the test', async () => {
    const { h, flags, elapsed } = hooks(null, true);
    (await ensureCapture(() => undefined, h))();
    expect(flags).toEqual([]);
    expect(elapsed()).toBe(0);
  });

  it('waits out a native microphone that takes its whole 5 s start, then settles', async () => {
    const { h, flags, elapsed } = hooks(5200);
    const release = await ensureCapture(() => undefined, h);
    expect(elapsed()).toBe(5200 + kCaptureSettleMs);
    expect(flags).toEqual([true]);
    release();
    expect(flags).toEqual([true, false]);
  });

  it('gives up with the test switched off when no microphone ever starts', async () => {
    const { h, flags, elapsed } = hooks(null);
    await expect(ensureCapture(() => undefined, h)).rejects.toThrow(kNoMicrophone);
    expect(elapsed()).toBeGreaterThanOrEqual(5000);
    expect(flags).toEqual([true, false]);
  });
});
