// The connection numbers of an in-page call from standard statistics reports: which entries
// count, how the jitter buffer average is formed, and that every room starts its sums afresh.

import { afterEach, describe, expect, it, vi } from 'vitest';
import { networkFromReports, pollRoomStats, type StatsEntries } from './room_stats';
import type { VoiceNetwork } from '../stores/voice';

const pair = (extra: Record<string, unknown> = {}) => ({
  id: 'CP1',
  type: 'candidate-pair',
  nominated: true,
  state: 'succeeded',
  currentRoundTripTime: 0.0234,
  localCandidateId: 'L1',
  ...extra,
});
const local = (protocol: string) => ({ id: 'L1', type: 'local-candidate', protocol });
const inbound = (delay: number, emitted: number, kind = 'audio') => ({
  id: `IN-${delay}-${kind}`,
  type: 'inbound-rtp',
  kind,
  jitterBufferDelay: delay,
  jitterBufferEmittedCount: emitted,
});

afterEach(() => vi.useRealTimers());

describe('networkFromReports', () => {
  it.each([
    ['the nominated, succeeded pair over UDP', [pair(), local('udp')], 23, 'UDP'],
    ['"UDP" in capitals', [pair(), local('UDP')], 23, 'UDP'],
    ['a TCP candidate', [pair(), local('tcp')], 23, 'TCP'],
    ['a pair still checking', [pair({ state: 'in-progress' }), local('udp')], null, null],
    ['a pair not nominated', [pair({ nominated: false }), local('udp')], null, null],
    ['a pair without a round trip yet', [pair({ currentRoundTripTime: undefined }), local('udp')], null, 'UDP'],
  ])('%s', (_name, entries, rttMs, transport) => {
    const { network } = networkFromReports([entries], null);
    expect(network).toEqual({ rttMs, transport, jitterBufferMs: null });
  });

  it('averages the jitter buffer delay of the period over incoming audio of both connections', () => {
    const first = networkFromReports([[inbound(1, 100)], [inbound(2, 100), inbound(50, 10, 'video')]], null);
    expect(first.sums).toEqual({ delaySeconds: 3, emitted: 200 });
    // 100 more samples emitted with 4 s more delay between them: 40 ms each.
    const next = networkFromReports([[inbound(3, 150)], [inbound(4, 150)]], first.sums);
    expect(next.network.jitterBufferMs).toBe(40);
    // Nothing emitted in the period: no figure.
    expect(networkFromReports([[inbound(3, 150)], [inbound(4, 150)]], next.sums).network.jitterBufferMs).toBeNull();
  });
});

describe('pollRoomStats', () => {
  /** Reports whose jitter sums grow by a fixed step on every read, each sample held `seconds`. */
  function growingReports(start: number, step: number, seconds: number) {
    let emitted = start;
    return () => {
      emitted += step;
      return [Promise.resolve<StatsEntries>([inbound(emitted * seconds, emitted)]), undefined];
    };
  }

  it("each room's first poll has no jitter figure, however far the previous room's sums had gone", async () => {
    vi.useFakeTimers();
    const seen: VoiceNetwork[] = [];
    const stopFirst = pollRoomStats(growingReports(0, 100, 0.05), (n) => seen.push(n));
    await vi.advanceTimersByTimeAsync(4000);
    stopFirst();
    // The next call's connection has sums of its own, here already past the first one's.
    const stopSecond = pollRoomStats(growingReports(20000, 500, 0.2), (n) => seen.push(n));
    await vi.advanceTimersByTimeAsync(4000);
    stopSecond();
    expect(seen.map((n) => n.jitterBufferMs)).toEqual([null, 50, null, 200]);
  });

  it('a figure once measured stays through polls that cannot measure it; a failed read leaves the sums', async () => {
    vi.useFakeTimers();
    const polls: Array<Promise<StatsEntries>> = [
      Promise.resolve([pair(), local('udp'), inbound(1, 100)]),
      // Between two consent checks the pair is not "succeeded": round trip and transport unknown.
      Promise.resolve([pair({ state: 'in-progress' }), local('udp'), inbound(3, 150)]),
      Promise.reject(new Error('the read failed under load')),
      // 50 samples and 2 s of delay since the last complete read: 40 ms, not the 25 ms of the
      // connection's whole life that sums taken without it would give.
      Promise.resolve([pair({ currentRoundTripTime: 0.031 }), local('tcp'), inbound(5, 200)]),
    ];
    for (const p of polls) p.catch(() => undefined);
    let next = 0;
    const seen: VoiceNetwork[] = [];
    const stop = pollRoomStats(
      () => [undefined, polls[next++]],
      (n) => seen.push(n),
    );
    await vi.advanceTimersByTimeAsync(8000);
    stop();
    expect(seen).toEqual([
      { rttMs: 23, transport: 'UDP', jitterBufferMs: null },
      { rttMs: 23, transport: 'UDP', jitterBufferMs: 40 },
      { rttMs: 23, transport: 'UDP', jitterBufferMs: 40 },
      { rttMs: 31, transport: 'TCP', jitterBufferMs: 40 },
    ]);
  });

  it('a read slower than the period delays the next poll instead of overlapping it', async () => {
    vi.useFakeTimers();
    let reads = 0;
    const stop = pollRoomStats(
      () => {
        reads++;
        return [new Promise<StatsEntries>((resolve) => setTimeout(() => resolve([inbound(reads, reads * 100)]), 5000))];
      },
      () => undefined,
    );
    // The first read starts at 2 s and ends at 7 s; the next starts a period later.
    await vi.advanceTimersByTimeAsync(8900);
    expect(reads).toBe(1);
    await vi.advanceTimersByTimeAsync(200);
    expect(reads).toBe(2);
    stop();
  });

  it('a connection whose report fails is left out of that poll; a stopped poll delivers nothing', async () => {
    vi.useFakeTimers();
    const seen: VoiceNetwork[] = [];
    let finish!: (entries: StatsEntries) => void;
    const stop = pollRoomStats(
      () => [Promise.reject(new Error('closed')), new Promise<StatsEntries>((resolve) => (finish = resolve))],
      (n) => seen.push(n),
    );
    await vi.advanceTimersByTimeAsync(2000);
    finish([pair(), local('udp')]);
    await vi.advanceTimersByTimeAsync(0);
    expect(seen).toEqual([{ rttMs: 23, transport: 'UDP', jitterBufferMs: null }]);
    await vi.advanceTimersByTimeAsync(2000);
    stop();
    finish([pair(), local('udp')]);
    await vi.advanceTimersByTimeAsync(4000);
    expect(seen).toHaveLength(1);
  });
});
