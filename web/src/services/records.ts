// Records of the chat service, keys exactly as the service sends them. Ids are opaque strings;
// times are ISO 8601 texts, ordered by comparing the texts and parsed only for display.

export type Id = string;
export type IsoTime = string;

export interface User {
  id: Id;
  username: string;
  display_name: string;
  email?: string | null;
  bio?: string;
  /** 0 or absent: no picture; raised by every picture change. */
  avatar_version?: number;
  two_factor_enabled: boolean;
  /** Service administrator. */
  is_admin: boolean;
}

export interface AuthConfig {
  passwordReset: boolean;
  accessCodeRequired: boolean;
  publicUrl: string;
}

export interface LoginSession {
  created_at: IsoTime;
  current: boolean;
}

export interface Server {
  id: Id;
  name: string;
  owner_id: Id;
  invite_code: string;
}

export interface ServerTemplate {
  id: string;
  name: string;
  description: string;
  channels: Array<{ type: ChannelType; name: string }>;
}

export type ChannelType = 'text' | 'voice';

export interface ChannelMember {
  id: Id;
  name: string;
  serverMuted: boolean;
  game?: string;
}

export interface ScreenState {
  sharer: { id: Id; name: string };
  viewers: Id[];
  endsAt: IsoTime;
}

export interface ServerChannel {
  id: Id;
  server_id: Id;
  name: string;
  type: ChannelType;
  members: ChannelMember[];
  screen: ScreenState | null;
}

export type Role = 'owner' | 'admin' | 'member';

export interface ServerMember {
  id: Id;
  username: string;
  display_name: string;
  role: Role;
  avatar_version: number;
  joined_at: IsoTime;
}

export interface Person {
  id: Id;
  username: string;
  display_name: string;
  avatar_version: number;
  online: boolean;
  in_voice: boolean;
}

export interface Relations {
  friends: Person[];
  incoming: Person[];
  outgoing: Person[];
  blocked: Person[];
}

export interface Profile {
  id: Id;
  username: string;
  display_name: string;
  avatar_version: number;
  bio: string;
  note: string;
  created_at: IsoTime;
}

export interface Reaction {
  emoji: string;
  user_ids: Id[];
}

export interface AttachmentRef {
  id: Id;
  width: number;
  height: number;
}

export interface Message {
  id: Id;
  /** Conversation id: the channel id, or "dm:" + the other party's id as seen by the receiver. */
  channel_id: string;
  user_id: Id;
  author_name: string;
  content: string;
  created_at: IsoTime;
  edited_at: IsoTime | null;
  reply_to?: { author_name: string; content: string } | null;
  reactions?: Reaction[];
  attachments?: AttachmentRef[];
}

export interface SearchHit {
  id: Id;
  channel_id: Id;
  channel_name: string;
  author_name: string;
  content: string;
  created_at: IsoTime;
}

export interface SoundboardSound {
  id: Id;
  name: string;
  created_by: Id;
}

export interface VoiceGrant {
  token: string;
  url: string;
  serverMuted: boolean;
}

export interface ScreenQuota {
  limitMinutes: number;
  usedBytes: number;
  budgetBytes: number;
  watchSecondsLeft: number;
  sharers: string[];
  resetsAt: IsoTime;
}

export interface ScreenGrant {
  token: string;
  audioToken: string;
  url: string;
  kbps: number;
}

export interface WatchGrant {
  token: string;
  url: string;
}

export interface AdminAccount {
  id: Id;
  username: string;
  display_name: string;
  email: string | null;
  is_admin: boolean;
  disabled_at: IsoTime | null;
  created_at: IsoTime;
}

export interface AdminReport {
  id: Id;
  about_user_id: Id;
  about_name: string;
  reporter_name: string;
  created_at: IsoTime;
  place?: string;
  reason: string;
  excerpt?: string;
  resolved_at: IsoTime | null;
}

export interface SessionAnswer {
  token: string;
  user: User;
}

export type LoginAnswer = SessionAnswer | { twoFactorRequired: true; challenge: string };
export type SignupAnswer = SessionAnswer | { verificationRequired: true; challenge: string; email: string };

export const emptyRelations: Relations = { friends: [], incoming: [], outgoing: [], blocked: [] };

/** Conversation id of a direct-message thread with `peerId`. */
export function dmConversationId(peerId: Id): string {
  return `dm:${peerId}`;
}
