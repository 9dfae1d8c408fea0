// Which view fills the main area, and when the first text channel opens by itself: plain
// functions of the store state, so the rules are tested without rendering.

import type { Person, ServerChannel } from '../services/records';
import { openTextChannelId, type Route } from '../stores/navigation';
import type { VoiceStatus } from '../stores/voice';

export type MainViewChoice =
  { kind: 'dm'; peer: Person } | { kind: 'friends' } | { kind: 'text'; channel: ServerChannel } | { kind: 'stage' };

/** The open thread when its peer is a friend, else the friends page; the open channel when it is listed, else the stage. */
export function mainViewOf(
  route: Route,
  friends: ReadonlyArray<Person>,
  channels: ReadonlyArray<ServerChannel>,
): MainViewChoice {
  switch (route.kind) {
    case 'home': {
      const peer = friends.find((f) => f.id === route.peerId);
      return peer ? { kind: 'dm', peer } : { kind: 'friends' };
    }
    case 'server': {
      const open = openTextChannelId(route);
      const channel = channels.find((c) => c.id === open);
      return channel ? { kind: 'text', channel } : { kind: 'stage' };
    }
    default: {
      const never: never = route;
      throw new Error(`unknown route ${String(never)}`);
    }
  }
}

/**
 * The channel to open when nothing is open and no call runs: the first text channel in the
 * order the service gave; null when nothing should change. A call that failed or was lost
 * keeps the stage, which says why, until the user opens a channel.
 */
export function firstTextChannelToOpen(
  channels: ReadonlyArray<ServerChannel>,
  activeTextChannelId: string | null,
  voiceStatus: VoiceStatus,
  voiceError: string | null,
): string | null {
  if (activeTextChannelId !== null || voiceStatus !== 'idle' || voiceError !== null) return null;
  return channels.find((c) => c.type === 'text')?.id ?? null;
}
