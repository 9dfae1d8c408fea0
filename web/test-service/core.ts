// What every route of the service test double shares: the data, the configuration, the caller
// check and the ways to reach connected sockets.

import { HttpError, type RequestContext } from './http';
import type { SessionRec, State, UserRec } from './state';

export interface ServiceConfig {
  /** The service can reset passwords by e-mail. */
  passwordReset: boolean;
  /** Sign-up needs an access code or a server's invite code. */
  accessCodeRequired: boolean;
  accessCodes: string[];
  /** Announced public address ("" = none). */
  publicUrl: string;
  /** Sign-up asks for the e-mailed code before the account exists. */
  signupVerification: boolean;
  /** Media server address handed out with room tokens. */
  mediaUrl: string;
  /**
   * The media server's API key pair: voice room tokens are then signed for it (identity = user
   * id, room = channel id). Empty: opaque tokens that no media server accepts.
   */
  mediaApiKey: string;
  mediaApiSecret: string;
  screenLimitMinutes: number;
  screenBudgetBytes: number;
  watchSecondsLeft: number;
}

export const defaultConfig: ServiceConfig = {
  passwordReset: true,
  accessCodeRequired: false,
  accessCodes: [],
  publicUrl: '',
  signupVerification: true,
  mediaUrl: 'wss://media.invalid',
  mediaApiKey: '',
  mediaApiSecret: '',
  screenLimitMinutes: 120,
  screenBudgetBytes: 50_000_000_000,
  watchSecondsLeft: 36_000,
};

export const kNotLoggedIn = 'Not logged in';

export interface Core {
  readonly state: State;
  readonly config: ServiceConfig;
  /** The signed-in caller; a missing, unknown or ended token answers 401. */
  caller(ctx: RequestContext): { user: UserRec; session: SessionRec };
  toUser(userId: string, event: string, payload?: unknown): void;
  toServer(serverId: string, event: string, payload?: unknown): void;
  /** Ends a session: its token stops working and its sockets are closed by the service. */
  endSession(token: string): void;
  endSessionsOf(userId: string, exceptToken?: string): void;
  /** Puts every socket of the user into the rooms of all its servers. */
  joinServerRooms(userId: string): void;
  leaveServerRoom(userId: string, serverId: string): void;
  broadcastPresence(channelId: string): void;
}

export function callerOf(state: State, ctx: RequestContext): { user: UserRec; session: SessionRec } {
  const session = ctx.token ? state.sessions.get(ctx.token) : undefined;
  const user = session ? state.users.get(session.userId) : undefined;
  if (!session || !user || user.disabled_at !== null) throw new HttpError(401, kNotLoggedIn);
  return { user, session };
}

export function text(body: Record<string, unknown>, key: string, what = key): string {
  const value = body[key];
  if (typeof value !== 'string') throw new HttpError(400, `${what} is required`);
  return value;
}

export function bool(body: Record<string, unknown>, key: string): boolean {
  const value = body[key];
  if (typeof value !== 'boolean') throw new HttpError(400, `${key} must be true or false`);
  return value;
}
