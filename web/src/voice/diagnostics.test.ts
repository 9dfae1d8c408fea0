// Call-quality samples and activity reports, with the service's REST calls stubbed.

import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api, type DiagnosticsSample } from '../services/api';
import { usePrefs } from '../stores/prefs';
import { useSessionStore } from '../stores/session';
import type { VoiceParticipant } from '../stores/voice';
import {
  flushDiagnostics,
  foldNumber,
  recordDiagnostics,
  reportActivity,
  resetActivity,
  setDiagnosticsClock,
  setupOfCall,
  turnedDownList,
} from './diagnostics';
import { defaultVoiceLive, defaultVoiceSettings } from '../stores/voice';

let now = 0;
let posts: DiagnosticsSample[][];

beforeEach(() => {
  now = 1_000_000;
  setDiagnosticsClock(() => now);
  posts = [];
  vi.spyOn(api, 'reportDiagnostics').mockImplementation((samples) => {
    posts.push(samples);
    return Promise.resolve();
  });
  usePrefs.setState({ diagnostics: true, shareGame: true });
});

afterEach(() => vi.restoreAllMocks());

const event = (rttMs: number) => recordDiagnostics('c1', true, { rttMs }, { transport: 'UDP' });

describe('diagnostics', () => {
  it('a 100 s call with events every 2 s: samples close at 32 s and 62 s, posted at 62 s; the third at the end', () => {
    const start = now;
    flushDiagnostics(); // every join begins with a teardown
    const postedAt: number[][] = [];
    for (let t = 2; t <= 100; t += 2) {
      now = start + t * 1000;
      const before = posts.length;
      event(t);
      if (posts.length > before) postedAt.push(posts.at(-1)!.map((s) => (Number(s.at) - start) / 1000));
    }
    now = start + 100_000;
    flushDiagnostics();
    postedAt.push(posts.at(-1)!.map((s) => (Number(s.at) - start) / 1000));
    expect(postedAt).toEqual([[32, 62], [94]]);
    // The third window opened with the event at 64 s and took the largest round trip up to 94 s.
    expect(posts.at(-1)![0]!.numbers).toEqual({ rttMs: 94 });
    expect(posts[0]![0]).toMatchObject({
      channelId: 'c1',
      engine: true,
      version: '2.5.1',
      setup: { transport: 'UDP' },
    });
  });

  it.each([
    ['rttMs', [40, 90, 60], 90],
    ['slowFrames', [1, 0, 2], 3],
    ['playbackGaps', [5, 7], 7],
    ['cleanupMs', [3, null, Number.NaN, 1], 3],
  ])('%s folds %j into %d', (name, values, folded) => {
    const into: Record<string, number> = {};
    for (const v of values) foldNumber(into, name, v);
    expect(into[name]).toBe(folded);
  });

  it('with the switch off nothing is collected, but what was collected before still goes out', () => {
    flushDiagnostics();
    event(1);
    now += 30_000;
    event(2);
    usePrefs.setState({ diagnostics: false });
    now += 30_000;
    event(3);
    flushDiagnostics();
    expect(posts).toHaveLength(1);
    expect(posts[0]!.map((s) => s.numbers)).toEqual([{ rttMs: 2 }]);
  });

  it('the setup names the native devices, the output as a percentage, and the event’s transport', () => {
    const state = {
      ...defaultVoiceSettings(true),
      ...defaultVoiceLive,
      micId: 'web-mic-id',
      nativeMicDevice: 'USB Headset',
      outputVolume: 1.25,
    };
    expect(setupOfCall({ transport: 'TCP', priorityRaised: false }, state)).toMatchObject({
      transport: 'TCP',
      microphone: 'USB Headset',
      speaker: 'default',
      outputVolume: 125,
      priorityRaised: false,
      turnedDown: '',
    });
  });

  it('the turned-down list names people away from 100 %, cut to 160 characters', () => {
    const people = (names: string[]): VoiceParticipant[] =>
      names.map((name) => ({ id: name.toLowerCase(), name, isLocal: false, muted: false, speaking: false }));
    expect(
      turnedDownList({ participants: people(['Ayşe', 'Can', 'Ece']), volumes: { ayşe: 0.5, can: 0, ece: 1 } }),
    ).toBe('Ayşe 50%, Can 0%');
    const many = people(Array.from({ length: 40 }, (_, i) => `Person${i}`));
    const volumes = Object.fromEntries(many.map((p) => [p.id, 0.3]));
    expect(turnedDownList({ participants: many, volumes })).toHaveLength(160);
  });
});

describe('activity', () => {
  let sent: Array<string | null>;
  let game: string | null;

  beforeEach(async () => {
    resetActivity();
    sent = [];
    game = null;
    useSessionStore.setState({ token: 'session' });
    vi.spyOn(api, 'setActivity').mockImplementation((g) => {
      sent.push(g);
      return Promise.resolve();
    });
    const bridge = await import('../shell/bridge');
    vi.spyOn(bridge, 'invokeCommand').mockImplementation(() => Promise.resolve(game));
  });

  it('sends only changes; turning the switch off sends one null; a start without a game sends nothing', async () => {
    await reportActivity();
    expect(sent).toEqual([]);
    game = 'Chess';
    await reportActivity();
    await reportActivity();
    usePrefs.setState({ shareGame: false });
    await reportActivity();
    await reportActivity();
    expect(sent).toEqual(['Chess', null]);
  });

  it('a failed report is tried again at the next one', async () => {
    game = 'Chess';
    vi.mocked(api.setActivity).mockRejectedValueOnce(new Error('offline'));
    await expect(reportActivity()).rejects.toThrow('offline');
    vi.mocked(api.setActivity).mockResolvedValue(undefined);
    await reportActivity();
    expect(vi.mocked(api.setActivity).mock.calls.map((c) => c[0])).toEqual(['Chess', 'Chess']);
  });
});
