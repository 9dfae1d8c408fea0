// The socket's events, typed in one place and checked where they arrive: the service is another
// program, and a payload that does not have the shape the stores expect is dropped with a
// warning instead of being written into a store. The checks are hand-written and small: extra
// fields are allowed (the service may send more than the client reads), missing or mistyped
// fields are not.

import type { ChannelMember, Id, Message, ScreenState } from './records';

export interface FriendPresenceEvent {
  userId: Id;
  online: boolean;
  in_voice: boolean;
}

export interface PresenceEvent {
  channelId: Id;
  members: ChannelMember[];
}

export interface ScreenEvent {
  channelId: Id;
  screen: ScreenState | null;
  ended?: string;
  sharer?: { name: string };
}

export interface VoiceMoveEvent {
  channelId: Id;
  /** Display name of whoever moved the user. */
  by?: string;
}

export interface ServerChangeEvent {
  serverId: Id;
}

export type NewMessageEvent = Message & { server_id: Id };

export interface TypingEvent {
  channelId: Id;
  userId: Id;
  name: string;
}

export interface MessageDeletedEvent {
  /** Conversation id ("dm:" + the peer's id for direct messages). */
  channelId: string;
  id: Id;
}

/** Events the service pushes, with their payloads; `unknown` where the payload is not read. */
export interface RealtimeEvents {
  'friends:changed': unknown;
  'friend:presence': FriendPresenceEvent;
  presence: PresenceEvent;
  screen: ScreenEvent;
  'voice:move': VoiceMoveEvent;
  'channels:changed': ServerChangeEvent;
  'sounds:changed': ServerChangeEvent;
  'servers:changed': unknown;
  'members:changed': unknown;
  'message:new': NewMessageEvent;
  'dm:new': Message;
  'message:updated': Message;
  typing: TypingEvent;
  'message:deleted': MessageDeletedEvent;
}

export type RealtimeEventName = keyof RealtimeEvents;

/** Events the client sends. */
export interface ClientEvents {
  typing: (channelId: Id) => void;
  'servers:refresh': () => void;
}

/**
 * Checks a value; null when it has the shape of T, else where and why it does not
 * (": not a text", ".members[2].serverMuted: not a boolean", ".channelId: missing"). The
 * optional `checks` member only carries T, so that a table of checks is type-checked against
 * the payload types.
 */
export type Check<T> = ((value: unknown) => string | null) & { readonly checks?: T };

type Shape<T> = { [K in keyof T]-?: Check<T[K]> };

const text: Check<string> = (value) => (typeof value === 'string' ? null : ': not a text');
const flag: Check<boolean> = (value) => (typeof value === 'boolean' ? null : ': not a boolean');
const count: Check<number> = (value) => (typeof value === 'number' && Number.isFinite(value) ? null : ': not a number');
const anything: Check<unknown> = () => null;

function nullable<T>(inner: Check<T>): Check<T | null> {
  return (value) => (value === null ? null : inner(value));
}

function optional<T>(inner: Check<T>): Check<T | undefined> {
  return (value) => (value === undefined ? null : inner(value));
}

function listOf<T>(item: Check<T>): Check<T[]> {
  return (value) => {
    if (!Array.isArray(value)) return ': not a list';
    for (let i = 0; i < value.length; i++) {
      const problem = item(value[i]);
      if (problem !== null) return `[${i}]${problem}`;
    }
    return null;
  };
}

function record<T>(shape: Shape<T>): Check<T> {
  return (value) => {
    if (typeof value !== 'object' || value === null || Array.isArray(value)) return ': not an object';
    const fields = value as Record<string, unknown>;
    for (const key of Object.keys(shape) as Array<keyof T & string>) {
      const problem = shape[key](fields[key]);
      if (problem !== null) return `.${key}${key in fields ? problem : ': missing'}`;
    }
    return null;
  };
}

const channelMember: Check<ChannelMember> = record<ChannelMember>({
  id: text,
  name: text,
  serverMuted: flag,
  game: optional(text),
});

const screenState: Check<ScreenState> = record<ScreenState>({
  sharer: record({ id: text, name: text }),
  viewers: listOf(text),
  endsAt: text,
});

const messageShape: Shape<Message> = {
  id: text,
  channel_id: text,
  user_id: text,
  author_name: text,
  content: text,
  created_at: text,
  edited_at: nullable(text),
  reply_to: optional(nullable(record({ author_name: text, content: text }))),
  reactions: optional(listOf(record({ emoji: text, user_ids: listOf(text) }))),
  attachments: optional(listOf(record({ id: text, width: count, height: count }))),
};

const message: Check<Message> = record(messageShape);
const serverChange: Check<ServerChangeEvent> = record<ServerChangeEvent>({ serverId: text });

export const realtimeEventChecks: { readonly [K in RealtimeEventName]: Check<RealtimeEvents[K]> } = {
  'friends:changed': anything,
  'friend:presence': record<FriendPresenceEvent>({ userId: text, online: flag, in_voice: flag }),
  presence: record<PresenceEvent>({ channelId: text, members: listOf(channelMember) }),
  screen: record<ScreenEvent>({
    channelId: text,
    screen: nullable(screenState),
    ended: optional(text),
    sharer: optional(record({ name: text })),
  }),
  'voice:move': record<VoiceMoveEvent>({ channelId: text, by: optional(text) }),
  'channels:changed': serverChange,
  'sounds:changed': serverChange,
  'servers:changed': anything,
  'members:changed': anything,
  'message:new': record<NewMessageEvent>({ ...messageShape, server_id: text }),
  'dm:new': message,
  'message:updated': message,
  typing: record<TypingEvent>({ channelId: text, userId: text, name: text }),
  'message:deleted': record<MessageDeletedEvent>({ channelId: text, id: text }),
};

/** Why a payload of `event` is malformed, or null when it has the expected shape. */
export function realtimeEventProblem<K extends RealtimeEventName>(event: K, payload: unknown): string | null {
  const problem = realtimeEventChecks[event](payload);
  return problem === null ? null : `payload${problem}`;
}
