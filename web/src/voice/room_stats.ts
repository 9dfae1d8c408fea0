// The connection numbers of an in-page call, read every 2 s from the standard statistics reports
// of the room's two peer connections: round trip and transport from the nominated candidate
// pair, and the jitter buffer's average delay over the last period from the incoming audio.
//
// The jitter buffer figures are running sums over a connection's life, so a period's average
// needs the previous poll's sums. Those belong to one room: a new call starts without any, so
// its first figure is "unknown" rather than the difference between two unrelated connections.

import type { VoiceNetwork } from '../stores/voice';

export const kStatsPeriodMs = 2000;

/** The jitter buffer sums of the previous poll of one room. */
export interface JitterSums {
  delaySeconds: number;
  emitted: number;
}

type StatsEntry = Record<string, unknown> & { type?: unknown; id?: unknown };

/** The entries of one connection's report; a report is a map of id to entry. */
export type StatsEntries = Iterable<StatsEntry>;

function number(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

/**
 * The network entry from the reports of this poll (one per connection that could be read) and
 * the sums of the previous poll of the same room (null on its first poll).
 */
export function networkFromReports(
  reports: ReadonlyArray<StatsEntries>,
  previous: JitterSums | null,
): { network: VoiceNetwork; sums: JitterSums } {
  let rttMs: number | null = null;
  let transport: VoiceNetwork['transport'] = null;
  const sums: JitterSums = { delaySeconds: 0, emitted: 0 };
  for (const report of reports) {
    const entries = [...report];
    const byId = new Map(entries.map((e) => [e.id, e]));
    for (const entry of entries) {
      if (entry.type === 'candidate-pair' && entry.nominated === true && entry.state === 'succeeded') {
        const rtt = number(entry.currentRoundTripTime);
        if (rtt !== null) rttMs = Math.round(rtt * 1000);
        const local = byId.get(entry.localCandidateId);
        if (local?.type === 'local-candidate') {
          transport = typeof local.protocol === 'string' && local.protocol.toLowerCase() === 'udp' ? 'UDP' : 'TCP';
        }
      } else if (entry.type === 'inbound-rtp' && entry.kind === 'audio') {
        sums.delaySeconds += number(entry.jitterBufferDelay) ?? 0;
        sums.emitted += number(entry.jitterBufferEmittedCount) ?? 0;
      }
    }
  }
  let jitterBufferMs: number | null = null;
  if (previous !== null) {
    const n = sums.emitted - previous.emitted;
    if (n > 0) jitterBufferMs = Math.round(((sums.delaySeconds - previous.delaySeconds) / n) * 1000);
  }
  return { network: { rttMs, transport, jitterBufferMs }, sums };
}

/** What a poll reads: each connection's report, or nothing for a connection that does not exist. */
export type ReportSource = () => ReadonlyArray<Promise<StatsEntries> | undefined>;

/**
 * Polls every period until the returned function stops it; `deliver` gets each poll's entry
 * unless the poll was stopped while it read.
 *
 * A figure once measured stays until a poll measures it anew: under load a read can fail or meet
 * the nominated pair between two consent checks, and the panel would otherwise fall back to
 * "measuring" in the middle of a call. A poll in which a report failed leaves the jitter sums as
 * they were, since a period taken against sums without that connection would average its whole
 * life; and a period starts only when the previous poll has ended, so sums never go backwards.
 */
export function pollRoomStats(read: ReportSource, deliver: (network: VoiceNetwork) => void): () => void {
  let previous: JitterSums | null = null;
  let last: VoiceNetwork = { rttMs: null, transport: null, jitterBufferMs: null };
  let stopped = false;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const poll = async () => {
    // A failed read is null; a connection that does not exist stays undefined.
    const settled = await Promise.all(read().map((report) => report?.catch(() => null)));
    if (stopped) return;
    const failed = settled.includes(null);
    const reports = settled.filter((r): r is StatsEntries => r != null);
    const { network, sums } = networkFromReports(reports, failed ? null : previous);
    if (!failed) previous = sums;
    last = {
      rttMs: network.rttMs ?? last.rttMs,
      transport: network.transport ?? last.transport,
      jitterBufferMs: failed ? last.jitterBufferMs : network.jitterBufferMs,
    };
    deliver(last);
  };
  const schedule = () => {
    timer = setTimeout(() => {
      void poll().finally(() => {
        if (!stopped) schedule();
      });
    }, kStatsPeriodMs);
  };
  schedule();
  return () => {
    stopped = true;
    clearTimeout(timer);
  };
}
