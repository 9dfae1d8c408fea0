// Who may do what in a server, from the user's rank there. The client only hides what a rank
// does not allow; the service enforces every right on its own.

import type { Id, Role } from '../../services/records';

/** 2 = owner, 1 = moderator, 0 = plain member (also without a server or a user). */
export type Rank = 0 | 1 | 2;

export function memberRank(
  server: { owner_id: Id } | null | undefined,
  roles: Readonly<Record<Id, Role>>,
  userId: Id | null | undefined,
): Rank {
  if (!server || !userId) return 0;
  if (server.owner_id === userId) return 2;
  return roles[userId] === 'admin' ? 1 : 0;
}

/** Channels, the server's name and invite code, roles: the owner alone. */
export function managesServer(rank: Rank): boolean {
  return rank === 2;
}

/** Mute for everyone, move, disconnect and the member menu's removal. */
export function outranks(actor: Rank, target: Rank): boolean {
  return actor >= 1 && actor > target;
}

/** "Move everyone": a moderator or the owner; it moves only the people they outrank. */
export function movesEveryone(rank: Rank): boolean {
  return rank >= 1;
}

/** Removal from the members tab: the owner removes anyone else, a moderator plain members. */
export function removesInMembersTab(actor: { id: Id; rank: Rank }, target: { id: Id; rank: Rank }): boolean {
  if (target.id === actor.id || target.rank === 2) return false;
  if (actor.rank === 2) return true;
  return actor.rank === 1 && target.rank === 0;
}
