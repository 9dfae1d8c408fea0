// Connecting a LiveKit room of the page and hearing of its loss afterwards.
//
// livekit-client's `Room.connect` emits `Disconnected` before its promise rejects on a failed
// connect. A loss handler that is live during the connect would take that failure for a call or
// share that was lost and run first, ahead of the caller's own failure path; so the loss handler
// here acts only once the connect has succeeded, and a failed connect is the caller's alone.

import type { Room, RoomConnectOptions } from 'livekit-client';
import { loadedLiveKit } from './livekit_module';

/** Connects `room` (with `options`); from the moment it is connected, its disconnect runs `onLost`. */
export async function connectRoom(
  room: Room,
  url: string,
  token: string,
  onLost: () => void,
  options?: RoomConnectOptions,
): Promise<void> {
  let connected = false;
  room.on(loadedLiveKit().RoomEvent.Disconnected, () => {
    if (connected) onLost();
  });
  await room.connect(url, token, options);
  connected = true;
}
