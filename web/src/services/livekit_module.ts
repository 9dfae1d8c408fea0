// livekit-client is half of the page's script, and only a call run in the page, a share and a
// watch use it: it is loaded on first use instead of with the page, whose sign-in form then
// comes up without compiling it first.

export type LiveKit = typeof import('livekit-client');

let loading: Promise<LiveKit> | null = null;
let loaded: LiveKit | null = null;

/** The room client, loaded once; after a failed load the next call tries again. */
export function loadLiveKit(): Promise<LiveKit> {
  loading ??= import('livekit-client').then(
    (module) => {
      loaded = module;
      return module;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}

/** The room client, for code that runs only on a room it made, and so after the load. */
export function loadedLiveKit(): LiveKit {
  if (loaded === null) throw new Error('the room client is not loaded yet');
  return loaded;
}
