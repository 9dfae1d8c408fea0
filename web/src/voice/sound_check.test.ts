import { beforeEach, describe, expect, it } from 'vitest';
import { deferred } from '../test/deferred';
import { useLanguage } from '../stores/language';
import { kMicTestFailed, kRecordFailed, SoundCheck, type SoundCheckView } from './sound_check';
import { kRecordMs } from './voice_settings';

beforeEach(() => useLanguage.setState({ language: 'tr' }));

/** The page's microphone and output as the check sees them, each step held until the test lets it go. */
function rig() {
  const log: string[] = [];
  const views: SoundCheckView[] = [];
  const errors: string[] = [];
  const captures: Array<ReturnType<typeof deferred<() => void>>> = [];
  const records: Array<ReturnType<typeof deferred<AudioBuffer>>> = [];
  const endings: Array<() => void> = [];
  const buffer = { duration: 5 } as AudioBuffer;
  const check = new SoundCheck(
    {
      resume: () => log.push('resume'),
      capture: () => {
        const d = deferred<() => void>();
        captures.push(d);
        return d.promise;
      },
      record: (ms) => {
        log.push(`record ${ms}`);
        const d = deferred<AudioBuffer>();
        records.push(d);
        return d.promise;
      },
      play: (played, onEnded) => {
        log.push(played === buffer ? 'play' : 'play something else');
        endings.push(onEnded);
        return () => log.push('stop playback');
      },
      setSelfMonitor: (on) => log.push(`monitor ${on}`),
    },
    (view) => views.push(view),
    (text) => errors.push(text),
  );
  const release = (what: string) => () => log.push(`release ${what}`);
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return { check, log, views, errors, captures, records, endings, buffer, release, settle };
}

describe('record and listen', () => {
  it('opens the microphone, records five seconds, plays them back, then lets the microphone go', async () => {
    const r = rig();
    const run = r.check.recordAndListen();
    await r.settle();
    r.captures[0]!.resolve(r.release('microphone'));
    await r.settle();
    r.records[0]!.resolve(r.buffer);
    await run;
    expect(r.views.map((v) => v.state)).toEqual(['opening', 'recording', 'playing']);
    r.endings[0]!();
    expect(r.views.at(-1)).toEqual({ state: 'idle', monitoring: false });
    expect(r.log).toEqual(['resume', `record ${kRecordMs}`, 'play', 'release microphone']);
    expect(r.errors).toEqual([]);
  });

  it('a microphone that does not open gives the record error and goes back to idle', async () => {
    const r = rig();
    const run = r.check.recordAndListen();
    await r.settle();
    r.captures[0]!.reject(new Error('The microphone did not start'));
    await run;
    expect(r.views.at(-1)?.state).toBe('idle');
    expect(r.errors).toEqual([kRecordFailed]);
  });
});

describe('leaving the section', () => {
  type Rig = ReturnType<typeof rig>;
  type Step = (r: Rig) => Promise<unknown>;
  let running: Promise<void> = Promise.resolve();
  const start =
    (what: 'recordAndListen' | 'toggleMonitor'): Step =>
    (r) => {
      running = r.check[what]();
      return r.settle();
    };
  const microphoneOpens: Step = (r) => {
    r.captures[0]!.resolve(r.release('microphone'));
    return r.settle();
  };
  // A check left before it recorded has no recording to end.
  const recordingEnds: Step = (r) => {
    r.records[0]?.resolve(r.buffer);
    return r.settle();
  };
  const recording = [start('recordAndListen'), microphoneOpens, recordingEnds];
  const monitoring = [start('toggleMonitor'), microphoneOpens];

  // Each case leaves after some steps of the check, then lets the steps still under way finish.
  it.each([
    ['while the microphone opens for a recording', recording, 1, ['resume', 'monitor false', 'release microphone']],
    ['while it records', recording, 2, ['resume', `record ${kRecordMs}`, 'release microphone', 'monitor false']],
    [
      'while it plays the recording back',
      recording,
      3,
      ['resume', `record ${kRecordMs}`, 'play', 'stop playback', 'release microphone', 'monitor false'],
    ],
    [
      'while self-monitoring waits for the microphone to settle',
      monitoring,
      1,
      ['resume', 'monitor false', 'release microphone'],
    ],
    ['while self-monitoring is on', monitoring, 2, ['resume', 'monitor true', 'monitor false', 'release microphone']],
  ])('%s stops everything of the check and starts nothing later', async (_name, steps, leaveAfter, log) => {
    const r = rig();
    for (const [i, step] of steps.entries()) {
      if (i === leaveAfter) r.check.dispose();
      await step(r);
    }
    if (leaveAfter === steps.length) r.check.dispose();
    await running;
    expect(r.log).toEqual(log);
    // Self-monitoring ends off, whatever happened before.
    expect(r.log.filter((l) => l.startsWith('monitor')).at(-1)).toBe('monitor false');
    expect(r.errors).toEqual([]);
  });
});

describe('self-monitoring', () => {
  it('switches on once the microphone runs and off again, letting the microphone go', async () => {
    const r = rig();
    const on = r.check.toggleMonitor();
    await r.settle();
    r.captures[0]!.resolve(r.release('microphone'));
    await on;
    expect(r.views.at(-1)).toEqual({ state: 'idle', monitoring: true });
    await r.check.toggleMonitor();
    expect(r.views.at(-1)).toEqual({ state: 'idle', monitoring: false });
    expect(r.log).toEqual(['resume', 'monitor true', 'monitor false', 'release microphone']);
  });

  it('a microphone that does not open gives the microphone test error and stays off', async () => {
    const r = rig();
    const on = r.check.toggleMonitor();
    await r.settle();
    r.captures[0]!.reject(new Error('The microphone did not start'));
    await on;
    expect(r.errors).toEqual([kMicTestFailed]);
    expect(r.log).toEqual(['resume']);
  });
});
