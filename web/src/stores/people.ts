// People around the user: friends (with their presence), friend requests both ways, the blocked
// list, and the latest known picture version of everyone seen. Avatars outlive a sign-out: they
// only tell which picture to ask for.

import { create } from 'zustand';
import { emptyRelations, type Id, type Relations } from '../services/records';
import { closeDmUnlessFriend } from './navigation';
import { registerSignedInStore } from './sign_out';

export interface PeopleData {
  relations: Relations;
  /** User id -> latest known avatar_version (0 = no picture). */
  avatars: Record<Id, number>;
}

export interface PeopleActions {
  /** Notes the picture version (0 when absent) of each record. */
  noteAvatars(list: ReadonlyArray<{ id: Id; avatar_version?: number }>): void;
  /** New relations; their avatars are noted, and an open thread with someone no longer a friend closes. */
  setRelations(relations: Relations): void;
  setFriendPresence(userId: Id, online: boolean, inVoice: boolean): void;
}

export type PeopleState = PeopleData & PeopleActions;

export function initialPeopleData(): PeopleData {
  return { relations: emptyRelations, avatars: {} };
}

function withAvatars(
  avatars: Record<Id, number>,
  list: ReadonlyArray<{ id: Id; avatar_version?: number }>,
): Record<Id, number> {
  const next = { ...avatars };
  for (const item of list) next[item.id] = item.avatar_version ?? 0;
  return next;
}

export const usePeopleStore = create<PeopleState>()((set, get) => ({
  ...initialPeopleData(),

  noteAvatars: (list) => set((s) => ({ avatars: withAvatars(s.avatars, list) })),

  setRelations: (relations) => {
    const everyone = [...relations.friends, ...relations.incoming, ...relations.outgoing, ...relations.blocked];
    set({ relations, avatars: withAvatars(get().avatars, everyone) });
    closeDmUnlessFriend(new Set(relations.friends.map((f) => f.id)));
  },

  setFriendPresence: (userId, online, inVoice) =>
    set((s) => ({
      relations: {
        ...s.relations,
        friends: s.relations.friends.map((f) => (f.id === userId ? { ...f, online, in_voice: inVoice } : f)),
      },
    })),
}));

registerSignedInStore('people', usePeopleStore, initialPeopleData, { keep: ['avatars'] });
