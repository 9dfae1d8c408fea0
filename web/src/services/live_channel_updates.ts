// Presence and screen events that arrive while a channel list is on its way are newer than the
// list may be: it can have been answered just before them. They are put back on top of the list
// once it lands; otherwise it would undo them until the next change.

let fetchesInFlight = 0;
let sequence = 0;
const kept: Array<{ sequence: number; apply: () => void }> = [];

/** Applies a live change to the channel list, and keeps it while a list is being fetched. */
export function applyLiveChannelUpdate(apply: () => void): void {
  apply();
  if (fetchesInFlight > 0) kept.push({ sequence: ++sequence, apply });
}

/**
 * Marks the start of a channel list fetch. `replay` puts back the live changes made since, after
 * the list was stored; `end` is called once the fetch is over, however it ended.
 */
export function beginChannelFetch(): { replay: () => void; end: () => void } {
  const since = sequence;
  fetchesInFlight += 1;
  let ended = false;
  return {
    replay: () => {
      for (const update of kept) if (update.sequence > since) update.apply();
    },
    end: () => {
      if (ended) return;
      ended = true;
      fetchesInFlight -= 1;
      if (fetchesInFlight === 0) kept.length = 0;
    },
  };
}
