// The channel whose share this user watches, as a React value: the sidebar's "İzle" button
// hides while its channel is watched and comes back when the watching ends.

import { useSyncExternalStore } from 'react';
import { callControls } from '../../services/call_controls';
import type { Id } from '../../services/records';

const subscribe = (onChange: () => void) => callControls().subscribeWatching(onChange);
const current = () => callControls().watchingChannel();

export function useWatchingChannel(): Id | null {
  return useSyncExternalStore(subscribe, current);
}
