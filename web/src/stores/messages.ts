// Conversations: loaded messages, the arrival buffers of conversations not loaded yet, unread
// marks and who is typing where. A conversation id is a channel id for server channels (text
// channels and voice channels' chats) and "dm:" + the peer's id for direct messages.

import { create } from 'zustand';
import type { Id, Message } from '../services/records';
import { useNavigationStore, visibleConversation } from './navigation';
import { useSessionStore } from './session';
import { registerSignedInStore } from './sign_out';

/** Unread key of a conversation: the id of its server, or "home" for direct messages. */
export type UnreadKey = string;
export const kHomeUnreadKey = 'home';

/** Messages kept for a conversation that is not loaded yet (the last 20 plus the new one). */
export const kArrivalBufferSize = 21;

export interface TypingEntry {
  name: string;
  /** Milliseconds since the epoch. */
  at: number;
}

export interface MessagesData {
  /** Conversation id -> loaded messages, oldest first. */
  messages: Record<string, Message[]>;
  /** Conversation id -> an older page may exist. */
  hasOlder: Record<string, boolean>;
  /** Conversation id -> messages that arrived before the conversation was loaded. */
  arrived: Record<string, Message[]>;
  /** Conversation id -> unread key, for conversations with unread messages. */
  unread: Record<string, UnreadKey>;
  /** Conversation id -> user id -> typing mark. */
  typing: Record<string, Record<Id, TypingEntry>>;
  /**
   * Conversation id -> the text of a send that failed after the user left its conversation, with
   * the failure; the composer puts the text back when the conversation opens again.
   */
  returned: Record<string, ReturnedDraft>;
}

export interface ReturnedDraft {
  text: string;
  error: string;
}

export interface MessagesActions {
  /** The first page of a conversation, merged with what is held and what arrived meanwhile. */
  setMessages(conversation: string, page: Message[], hasOlder: boolean): void;
  prependMessages(conversation: string, page: Message[], hasOlder: boolean): void;
  /**
   * A sent or arriving message: appended to its loaded conversation, else to its arrival buffer;
   * marks the conversation unread unless it is on screen or the user's own; ends the author's
   * typing mark there.
   */
  addMessage(message: Message, unreadKey: UnreadKey): void;
  removeMessage(conversation: string, messageId: Id): void;
  /** Replaces a loaded message; nothing when its conversation is not loaded or lacks it. */
  updateMessage(message: Message): void;
  noteTyping(conversation: string, userId: Id, name: string): void;
  markRead(conversation: string): void;
  /** Keeps a failed send's text for its conversation, after any kept earlier. */
  keepReturned(conversation: string, draft: ReturnedDraft): void;
  /** The kept text of a conversation, removed from the store; null when none. */
  takeReturned(conversation: string): ReturnedDraft | null;
  /** Drops unread marks of servers not in `serverIds` (direct messages stay). */
  keepUnreadOfServers(serverIds: ReadonlySet<Id>): void;
  /** Drops unread marks of `serverId` whose conversation is not in `channelIds`. */
  keepUnreadOfChannels(serverId: Id, channelIds: ReadonlySet<Id>): void;
}

export type MessagesState = MessagesData & MessagesActions;

export function initialMessagesData(): MessagesData {
  return { messages: {}, hasOlder: {}, arrived: {}, unread: {}, typing: {}, returned: {} };
}

function without<V>(map: Record<string, V>, key: string | null | undefined): Record<string, V> {
  if (key == null || !(key in map)) return map;
  const copy = { ...map };
  delete copy[key];
  return copy;
}

/** First page of a conversation, merged with what is held and what arrived meanwhile. */
export function mergeFirstPage(
  page: Message[],
  held: Message[] | undefined,
  buffered: Message[] | undefined,
): Message[] {
  const newest = page.length > 0 ? page[page.length - 1]!.created_at : '';
  const seen = new Set(page.map((m) => m.id));
  const kept: Message[] = [];
  for (const message of [...(held ?? []), ...(buffered ?? [])]) {
    if (seen.has(message.id) || !(message.created_at > newest)) continue;
    seen.add(message.id);
    kept.push(message);
  }
  return [...page, ...kept];
}

export const useMessagesStore = create<MessagesState>()((set, get) => ({
  ...initialMessagesData(),

  setMessages: (conversation, page, hasOlder) =>
    set((s) => ({
      messages: {
        ...s.messages,
        [conversation]: mergeFirstPage(page, s.messages[conversation], s.arrived[conversation]),
      },
      hasOlder: { ...s.hasOlder, [conversation]: hasOlder },
      arrived: without(s.arrived, conversation),
    })),

  prependMessages: (conversation, page, hasOlder) =>
    set((s) => ({
      messages: { ...s.messages, [conversation]: [...page, ...(s.messages[conversation] ?? [])] },
      hasOlder: { ...s.hasOlder, [conversation]: hasOlder },
    })),

  addMessage: (message, unreadKey) => {
    const visible = visibleConversation(useNavigationStore.getState()) === message.channel_id;
    const user = useSessionStore.getState().user;
    const own = user !== null && message.user_id === user.id;
    set((s) => {
      const conversation = message.channel_id;
      const list = s.messages[conversation];
      const patch: Partial<MessagesData> = {};
      if (list) {
        if (!list.some((m) => m.id === message.id)) {
          patch.messages = { ...s.messages, [conversation]: [...list, message] };
        }
      } else {
        const buffer = [...(s.arrived[conversation] ?? []), message].slice(-kArrivalBufferSize);
        patch.arrived = { ...s.arrived, [conversation]: buffer };
      }
      if (!visible && !own) patch.unread = { ...s.unread, [conversation]: unreadKey };
      const typers = s.typing[conversation];
      if (typers && message.user_id in typers) {
        patch.typing = { ...s.typing, [conversation]: without(typers, message.user_id) };
      }
      return patch;
    });
  },

  removeMessage: (conversation, messageId) =>
    set((s) => {
      const patch: Partial<MessagesData> = {};
      const list = s.messages[conversation];
      if (list) patch.messages = { ...s.messages, [conversation]: list.filter((m) => m.id !== messageId) };
      const buffer = s.arrived[conversation];
      if (buffer) patch.arrived = { ...s.arrived, [conversation]: buffer.filter((m) => m.id !== messageId) };
      return patch;
    }),

  updateMessage: (message) =>
    set((s) => {
      const list = s.messages[message.channel_id];
      if (!list || !list.some((m) => m.id === message.id)) return {};
      return {
        messages: {
          ...s.messages,
          [message.channel_id]: list.map((m) => (m.id === message.id ? message : m)),
        },
      };
    }),

  noteTyping: (conversation, userId, name) =>
    set((s) => ({
      typing: { ...s.typing, [conversation]: { ...s.typing[conversation], [userId]: { name, at: Date.now() } } },
    })),

  markRead: (conversation) => set((s) => ({ unread: without(s.unread, conversation) })),

  keepReturned: (conversation, draft) =>
    set((s) => {
      const earlier = s.returned[conversation];
      const text = earlier ? `${earlier.text}\n${draft.text}` : draft.text;
      return { returned: { ...s.returned, [conversation]: { text, error: draft.error } } };
    }),

  takeReturned: (conversation) => {
    const draft = get().returned[conversation] ?? null;
    if (draft) set((s) => ({ returned: without(s.returned, conversation) }));
    return draft;
  },

  keepUnreadOfServers: (serverIds) =>
    set((s) => ({
      unread: Object.fromEntries(
        Object.entries(s.unread).filter(([, key]) => key === kHomeUnreadKey || serverIds.has(key)),
      ),
    })),

  keepUnreadOfChannels: (serverId, channelIds) =>
    set((s) => ({
      unread: Object.fromEntries(
        Object.entries(s.unread).filter(([conversation, key]) => key !== serverId || channelIds.has(conversation)),
      ),
    })),
}));

// Typing marks expire by their time; they are kept across a sign-out as they always have been.
registerSignedInStore('messages', useMessagesStore, initialMessagesData, { keep: ['typing'] });
