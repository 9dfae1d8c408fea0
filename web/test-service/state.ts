// In-memory data of the service test double and the records it answers with. Nothing persists;
// every test starts a fresh instance.

import { randomBytes } from 'node:crypto';
import { HttpError } from './http';

export interface UserRec {
  id: string;
  username: string;
  display_name: string;
  email: string;
  password: string;
  bio: string;
  avatar_version: number;
  avatarCounter: number;
  avatar: { bytes: Buffer; type: string } | null;
  two_factor_enabled: boolean;
  totpSecret: string | null;
  pendingTotpSecret: string | null;
  recoveryCodes: string[];
  is_admin: boolean;
  disabled_at: string | null;
  created_at: string;
  greeting: Buffer;
  game: string | null;
}

export interface SessionRec {
  token: string;
  userId: string;
  created_at: string;
}

export interface MemberRec {
  role: 'owner' | 'admin' | 'member';
  joined_at: string;
  serverMuted: boolean;
}

export interface ServerRec {
  id: string;
  name: string;
  owner_id: string;
  invite_code: string;
  members: Map<string, MemberRec>;
  sharers: string[];
}

export interface ChannelMemberRec {
  id: string;
  name: string;
  serverMuted: boolean;
  game?: string;
}

export interface ScreenRec {
  sharer: { id: string; name: string };
  viewers: string[];
  endsAt: string;
}

export interface ChannelRec {
  id: string;
  server_id: string;
  name: string;
  type: 'text' | 'voice';
  members: ChannelMemberRec[];
  screen: ScreenRec | null;
}

export interface MessageRec {
  id: string;
  /** A channel id, or "dm:" + the two user ids in sorted order. */
  conversation: string;
  user_id: string;
  author_name: string;
  content: string;
  created_at: string;
  edited_at: string | null;
  reply_to: { author_name: string; content: string } | null;
  reactions: Array<{ emoji: string; user_ids: string[] }>;
  attachments: Array<{ id: string; width: number; height: number }>;
}

export interface AttachmentRec {
  id: string;
  conversation: string;
  owner: string;
  width: number;
  height: number;
  type: string;
  bytes: Buffer;
  used: boolean;
}

export interface SoundRec {
  id: string;
  server_id: string;
  name: string;
  created_by: string;
  type: string;
  bytes: Buffer;
}

export interface ReportRec {
  id: string;
  about_user_id: string;
  about_name: string;
  reporter_name: string;
  created_at: string;
  place?: string;
  reason: string;
  excerpt?: string;
  resolved_at: string | null;
}

export type ChallengeRec =
  | { kind: 'two-factor'; userId: string }
  | { kind: 'signup'; email: string; username: string; password: string; code: string; joinServerId: string | null }
  | { kind: 'reset'; userId: string | null; email: string; code: string };

export interface Mail {
  to: string;
  code: string;
  purpose: 'signup' | 'reset';
}

export function newToken(): string {
  return randomBytes(24).toString('hex');
}

export function newCode(): string {
  return String(randomBytes(4).readUInt32BE() % 1_000_000).padStart(6, '0');
}

/** Clock whose readings are strictly increasing, so times order every conversation. */
export class StrictClock {
  private last = 0;
  now(): number {
    this.last = Math.max(Date.now(), this.last + 1);
    return this.last;
  }
  iso(): string {
    return new Date(this.now()).toISOString();
  }
}

function pairKey(a: string, b: string): string {
  return a < b ? `${a}|${b}` : `${b}|${a}`;
}

export function dmKey(a: string, b: string): string {
  return `dm:${pairKey(a, b).replace('|', ':')}`;
}

export class State {
  readonly clock = new StrictClock();
  readonly users = new Map<string, UserRec>();
  readonly sessions = new Map<string, SessionRec>();
  readonly servers = new Map<string, ServerRec>();
  readonly channels = new Map<string, ChannelRec>();
  readonly messages = new Map<string, MessageRec[]>();
  readonly attachments = new Map<string, AttachmentRec>();
  readonly sounds = new Map<string, SoundRec>();
  readonly reports = new Map<string, ReportRec>();
  readonly challenges = new Map<string, ChallengeRec>();
  readonly friendships = new Set<string>();
  /** "from|to" of pending friend requests. */
  readonly requests = new Set<string>();
  /** "blocker|blocked". */
  readonly blocks = new Set<string>();
  readonly notes = new Map<string, string>();
  readonly mails: Mail[] = [];
  /** Told of each mail as it is sent (the process of main.ts prints it). */
  onMail: ((mail: Mail) => void) | null = null;
  readonly diagnostics: unknown[] = [];
  private counter = 0;

  sendMail(mail: Mail): void {
    this.mails.push(mail);
    this.onMail?.(mail);
  }

  id(prefix: string): string {
    this.counter += 1;
    return `${prefix}${this.counter}`;
  }

  // Users and sessions.

  user(id: string): UserRec {
    const user = this.users.get(id);
    if (!user) throw new HttpError(404, 'No such user');
    return user;
  }

  findUserByLogin(identifier: string): UserRec | undefined {
    const wanted = identifier.trim().toLowerCase();
    return [...this.users.values()].find(
      (u) => u.username.toLowerCase() === wanted || u.email.toLowerCase() === wanted,
    );
  }

  createUser(fields: {
    username: string;
    email: string;
    password: string;
    display_name?: string;
    is_admin?: boolean;
  }): UserRec {
    const user: UserRec = {
      id: this.id('u'),
      username: fields.username,
      display_name: fields.display_name ?? fields.username,
      email: fields.email,
      password: fields.password,
      bio: '',
      avatar_version: 0,
      avatarCounter: 0,
      avatar: null,
      two_factor_enabled: false,
      totpSecret: null,
      pendingTotpSecret: null,
      recoveryCodes: [],
      is_admin: fields.is_admin ?? false,
      disabled_at: null,
      created_at: this.clock.iso(),
      greeting: Buffer.alloc(0),
      game: null,
    };
    this.users.set(user.id, user);
    return user;
  }

  openSession(userId: string): SessionRec {
    const session = { token: newToken(), userId, created_at: this.clock.iso() };
    this.sessions.set(session.token, session);
    return session;
  }

  userRecord(u: UserRec) {
    return {
      id: u.id,
      username: u.username,
      display_name: u.display_name,
      email: u.email,
      bio: u.bio,
      avatar_version: u.avatar_version,
      two_factor_enabled: u.two_factor_enabled,
      is_admin: u.is_admin,
    };
  }

  // Servers and channels.

  server(id: string): ServerRec {
    const server = this.servers.get(id);
    if (!server) throw new HttpError(404, 'No such server');
    return server;
  }

  memberOf(serverId: string, userId: string): MemberRec {
    const member = this.server(serverId).members.get(userId);
    if (!member) throw new HttpError(403, 'You are not a member of this server');
    return member;
  }

  requireModerator(serverId: string, userId: string): void {
    const role = this.memberOf(serverId, userId).role;
    if (role !== 'owner' && role !== 'admin') throw new HttpError(403, 'Only moderators can do that');
  }

  requireOwner(serverId: string, userId: string, what: string): void {
    this.memberOf(serverId, userId);
    if (this.server(serverId).owner_id !== userId) throw new HttpError(403, `Only the owner can ${what}`);
  }

  /** 2 for the owner, 1 for a moderator, 0 for a plain member. */
  rank(serverId: string, userId: string): number {
    const role = this.memberOf(serverId, userId).role;
    return role === 'owner' ? 2 : role === 'admin' ? 1 : 0;
  }

  /** Moderation in voice needs a moderator who outranks the target. */
  requireOutranks(serverId: string, actorId: string, targetId: string): void {
    const actor = this.rank(serverId, actorId);
    if (actor < 1) throw new HttpError(403, 'Only moderators can do that');
    if (actor <= this.rank(serverId, targetId)) throw new HttpError(403, 'You cannot moderate this member');
  }

  channel(id: string): ChannelRec {
    const channel = this.channels.get(id);
    if (!channel) throw new HttpError(404, 'No such channel');
    return channel;
  }

  serverChannels(serverId: string): ChannelRec[] {
    return [...this.channels.values()].filter((c) => c.server_id === serverId);
  }

  serversOf(userId: string): ServerRec[] {
    return [...this.servers.values()].filter((s) => s.members.has(userId));
  }

  createServer(name: string, ownerId: string, channels: Array<{ type: 'text' | 'voice'; name: string }>): ServerRec {
    const server: ServerRec = {
      id: this.id('s'),
      name,
      owner_id: ownerId,
      invite_code: randomBytes(4).toString('hex'),
      members: new Map([[ownerId, { role: 'owner', joined_at: this.clock.iso(), serverMuted: false }]]),
      sharers: [],
    };
    this.servers.set(server.id, server);
    for (const c of channels) this.createChannel(server.id, c.name, c.type);
    return server;
  }

  createChannel(serverId: string, name: string, type: 'text' | 'voice'): ChannelRec {
    const channel: ChannelRec = { id: this.id('c'), server_id: serverId, name, type, members: [], screen: null };
    this.channels.set(channel.id, channel);
    return channel;
  }

  channelRecord(c: ChannelRec) {
    return {
      id: c.id,
      server_id: c.server_id,
      name: c.name,
      type: c.type,
      members: c.members.map((m) => ({ ...m })),
      screen: c.screen
        ? { sharer: { ...c.screen.sharer }, viewers: [...c.screen.viewers], endsAt: c.screen.endsAt }
        : null,
    };
  }

  serverRecord(s: ServerRec) {
    return { id: s.id, name: s.name, owner_id: s.owner_id, invite_code: s.invite_code };
  }

  inVoice(userId: string): boolean {
    return [...this.channels.values()].some((c) => c.members.some((m) => m.id === userId));
  }

  // Messages.

  conversationMessages(conversation: string): MessageRec[] {
    let list = this.messages.get(conversation);
    if (!list) this.messages.set(conversation, (list = []));
    return list;
  }

  findMessage(id: string): MessageRec {
    for (const list of this.messages.values()) {
      const found = list.find((m) => m.id === id);
      if (found) return found;
    }
    throw new HttpError(404, 'No such message');
  }

  /** The record as `viewerId` sees it: direct messages carry "dm:" + the other party's id. */
  messageRecord(m: MessageRec, viewerId: string) {
    let channelId = m.conversation;
    if (m.conversation.startsWith('dm:')) {
      const [, a, b] = m.conversation.split(':');
      channelId = `dm:${a === viewerId ? b : a}`;
    }
    return {
      id: m.id,
      channel_id: channelId,
      user_id: m.user_id,
      author_name: m.author_name,
      content: m.content,
      created_at: m.created_at,
      edited_at: m.edited_at,
      reply_to: m.reply_to,
      reactions: m.reactions.map((r) => ({ emoji: r.emoji, user_ids: [...r.user_ids] })),
      attachments: m.attachments.map((a) => ({ ...a })),
    };
  }

  /** Up to 50 messages strictly before `before` (all when absent), oldest first. */
  page(conversation: string, before: string | undefined): MessageRec[] {
    const list = this.conversationMessages(conversation);
    const earlier = before === undefined ? list : list.filter((m) => m.created_at < before);
    return earlier.slice(-50);
  }

  canSeeConversation(conversation: string, userId: string): boolean {
    if (conversation.startsWith('dm:')) return conversation.split(':').slice(1).includes(userId);
    const channel = this.channels.get(conversation);
    return channel !== undefined && this.servers.get(channel.server_id)?.members.has(userId) === true;
  }

  // Friends.

  areFriends(a: string, b: string): boolean {
    return this.friendships.has(pairKey(a, b));
  }

  befriend(a: string, b: string): void {
    this.friendships.add(pairKey(a, b));
    this.requests.delete(`${a}|${b}`);
    this.requests.delete(`${b}|${a}`);
  }

  unfriend(a: string, b: string): void {
    this.friendships.delete(pairKey(a, b));
    this.requests.delete(`${a}|${b}`);
    this.requests.delete(`${b}|${a}`);
  }

  blocked(a: string, b: string): boolean {
    return this.blocks.has(`${a}|${b}`) || this.blocks.has(`${b}|${a}`);
  }

  friendsOf(userId: string): string[] {
    return [...this.friendships]
      .map((key) => key.split('|'))
      .filter((pair) => pair.includes(userId))
      .map((pair) => (pair[0] === userId ? pair[1]! : pair[0]!));
  }
}
