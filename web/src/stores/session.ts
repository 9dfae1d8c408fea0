// The signed-in session: the service's address, the bearer token and the account. Stored with
// the chosen server as the "morvo-app" record (app_record.ts). A sign-out keeps the address the
// user typed.

import { create } from 'zustand';
import type { User } from '../services/records';
import { defaultServerUrl, storedAppRecord, writeAppRecord } from './app_record';
import { usePeopleStore } from './people';
import { registerSignedInStore } from './sign_out';

export { defaultServerUrl };

export interface SessionData {
  /** Base address of the service, as typed or announced (a trailing "/" is kept). */
  serverUrl: string;
  /** Bearer token of the signed-in session; null when signed out. */
  token: string | null;
  user: User | null;
}

export interface SessionActions {
  setServerUrl(url: string): void;
  /** A new session; the account's picture version is noted with the other known avatars. */
  setSession(token: string, user: User): void;
  setUser(user: User): void;
}

export type SessionState = SessionData & SessionActions;

export function initialSessionData(): SessionData {
  return { serverUrl: defaultServerUrl, token: null, user: null };
}

function loaded(): SessionData {
  const { serverUrl, token, user } = storedAppRecord();
  return { serverUrl, token, user };
}

export const useSessionStore = create<SessionState>()((set) => ({
  ...loaded(),

  setServerUrl: (url) => set({ serverUrl: url }),

  setSession: (token, user) => {
    usePeopleStore.getState().noteAvatars([user]);
    set({ token, user });
  },

  setUser: (user) => {
    usePeopleStore.getState().noteAvatars([user]);
    set({ user });
  },
}));

useSessionStore.subscribe(({ serverUrl, token, user }) => writeAppRecord({ serverUrl, token, user }));

registerSignedInStore('session', useSessionStore, initialSessionData, { keep: ['serverUrl'], last: true });
