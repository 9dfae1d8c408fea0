// The unread dots of the server rail, from the unread marks (conversation -> server id or
// "home"). A server's dot counts its muted channels too; the server on screen shows none.

import type { Id } from '../../services/records';
import { kHomeUnreadKey } from '../../stores/messages';

export function homeDot(
  unread: Readonly<Record<string, string>>,
  incomingRequests: number,
  homeShown: boolean,
): boolean {
  if (homeShown) return false;
  return incomingRequests > 0 || Object.values(unread).includes(kHomeUnreadKey);
}

export function serverDot(
  serverId: Id,
  unread: Readonly<Record<string, string>>,
  onScreen: { currentServerId: Id | null; home: boolean },
): boolean {
  if (!onScreen.home && onScreen.currentServerId === serverId) return false;
  return Object.values(unread).includes(serverId);
}

/** A channel's own dot: an unread mark on a channel that is not muted. */
export function channelDot(
  channelId: Id,
  unread: Readonly<Record<string, string>>,
  mutedChannels: ReadonlyArray<Id>,
): boolean {
  return channelId in unread && !mutedChannels.includes(channelId);
}
