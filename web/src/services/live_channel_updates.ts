// Presence and screen events that arrive while a channel list is on its way are newer than the
// list may be: it can have been answered just before them. They are put back on top of the list
// once it lands; otherwise it would undo them until the next change.

let fetchesInFlight = 0;
// Emptied only when no fetch is in flight, so a fetch's changes are those after its start.
const kept: Array<() => void> = [];

/** Applies a live change to the channel list, and keeps it while a list is being fetched. */
export function applyLiveChannelUpdate(apply: () => void): void {
  apply();
  if (fetchesInFlight > 0) kept.push(apply);
}

/**
 * Marks the start of a channel list fetch. `replay` puts back the live changes made since, after
 * the list was stored; `end` is called once, when the fetch is over, however it ended.
 */
export function beginChannelFetch(): { replay: () => void; end: () => void } {
  const since = kept.length;
  fetchesInFlight += 1;
  return {
    replay: () => {
      for (const apply of kept.slice(since)) apply();
    },
    end: () => {
      fetchesInFlight -= 1;
      if (fetchesInFlight === 0) kept.length = 0;
    },
  };
}
