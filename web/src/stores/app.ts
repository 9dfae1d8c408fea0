// Session, navigation and the data loaded from the service. Persisted as "morvo-app" (version 0):
// only the server address, the token, the account and the chosen server survive a restart; the
// rest is reloaded from the service after sign-in. Non-visual code may read getState() and
// replace fields directly; each action replaces only the fields it names.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import {
  emptyRelations,
  dmConversationId,
  type ChannelMember,
  type Id,
  type Message,
  type Relations,
  type Role,
  type ScreenState,
  type Server,
  type ServerChannel,
  type ServerMember,
  type SoundboardSound,
  type User,
} from '../services/records';
import { persistedStorage } from './persist_storage';

/**
 * The service's own address, used until the user types another or the service announces one.
 * A reserved name that never resolves stands here until the service's public address is known.
 */
export const defaultServerUrl = 'https://morvo.invalid';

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

export interface AppData {
  serverUrl: string;
  token: string | null;
  user: User | null;
  currentServerId: Id | null;
  servers: Server[];
  home: boolean;
  relations: Relations;
  activeDmUserId: Id | null;
  channels: ServerChannel[];
  sounds: SoundboardSound[];
  activeTextChannelId: Id | null;
  /** Conversation id -> loaded messages, oldest first. */
  messages: Record<string, Message[]>;
  hasOlder: Record<string, boolean>;
  /** Conversation id -> messages that arrived before the conversation was loaded. */
  arrived: Record<string, Message[]>;
  unread: Record<string, UnreadKey>;
  settingsSection: string | null;
  membersVersion: number;
  /** User id -> latest known avatar_version (0 = no picture). */
  avatars: Record<Id, number>;
  roles: Record<Id, Role>;
  members: ServerMember[];
  typing: Record<string, Record<Id, TypingEntry>>;
  voiceChat: Id | null;
  profileUserId: Id | null;
}

export interface AppActions {
  setServerUrl(url: string): void;
  setSession(token: string, user: User): void;
  setUser(user: User): void;
  noteAvatars(list: ReadonlyArray<{ id: Id; avatar_version?: number }>): void;
  setRoles(members: ServerMember[]): void;
  setServers(servers: Server[]): void;
  selectServer(id: Id | null, home?: boolean): void;
  showHome(): void;
  showStage(): void;
  showDm(peerId: Id | null): void;
  setRelations(relations: Relations): void;
  setFriendPresence(userId: Id, online: boolean, inVoice: boolean): void;
  setChannels(channels: ServerChannel[]): void;
  setChannelMembers(channelId: Id, members: ChannelMember[]): void;
  setChannelScreen(channelId: Id, screen: ScreenState | null): void;
  setSounds(sounds: SoundboardSound[]): void;
  showTextChannel(channelId: Id | null): void;
  setMessages(conversation: string, page: Message[], hasOlder: boolean): void;
  prependMessages(conversation: string, page: Message[], hasOlder: boolean): void;
  addMessage(message: Message, unreadKey: UnreadKey): void;
  removeMessage(conversation: string, messageId: Id): void;
  updateMessage(message: Message): void;
  noteTyping(conversation: string, userId: Id, name: string): void;
  markRead(conversation: string): void;
  showVoiceChat(channelId: Id | null): void;
  showProfile(userId: Id | null): void;
  showSettings(section: string | null): void;
  bumpMembers(): void;
  logout(): void;
}

export type AppState = AppData & AppActions;

export function initialAppData(): AppData {
  return {
    serverUrl: defaultServerUrl,
    token: null,
    user: null,
    currentServerId: null,
    servers: [],
    home: false,
    relations: emptyRelations,
    activeDmUserId: null,
    channels: [],
    sounds: [],
    activeTextChannelId: null,
    messages: {},
    hasOlder: {},
    arrived: {},
    unread: {},
    settingsSection: null,
    membersVersion: 0,
    avatars: {},
    roles: {},
    members: [],
    typing: {},
    voiceChat: null,
    profileUserId: null,
  };
}

type Persisted = Pick<AppData, 'serverUrl' | 'token' | 'user' | 'currentServerId'>;

function without<V>(map: Record<string, V>, key: string | null | undefined): Record<string, V> {
  if (key == null || !(key in map)) return map;
  const copy = { ...map };
  delete copy[key];
  return copy;
}

/** The conversation on screen: the open DM thread at home, else the open text channel or voice chat. */
export function visibleConversation(state: AppData): string | null {
  if (state.home) return state.activeDmUserId ? dmConversationId(state.activeDmUserId) : null;
  return state.activeTextChannelId ?? state.voiceChat;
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

function avatarVersion(record: { avatar_version?: number }): number {
  return record.avatar_version ?? 0;
}

export const useAppStore = create<AppState>()(
  persist(
    (set): AppState => ({
      ...initialAppData(),

      setServerUrl: (url) => set({ serverUrl: url }),

      setSession: (token, user) =>
        set((s) => ({ token, user, avatars: { ...s.avatars, [user.id]: avatarVersion(user) } })),

      setUser: (user) => set((s) => ({ user, avatars: { ...s.avatars, [user.id]: avatarVersion(user) } })),

      noteAvatars: (list) =>
        set((s) => {
          const avatars = { ...s.avatars };
          for (const item of list) avatars[item.id] = avatarVersion(item);
          return { avatars };
        }),

      setRoles: (members) =>
        set({ members, roles: Object.fromEntries(members.map((m) => [m.id, m.role])) }),

      setServers: (servers) =>
        set((s) => {
          const ids = new Set(servers.map((server) => server.id));
          const unread = Object.fromEntries(
            Object.entries(s.unread).filter(([, key]) => key === kHomeUnreadKey || ids.has(key)),
          );
          return { servers, unread };
        }),

      selectServer: (id, home = false) =>
        set((s) => {
          const goHome = id === null ? true : home;
          if (id === s.currentServerId) {
            return goHome ? { home: goHome } : { home: goHome, unread: without(s.unread, s.activeTextChannelId) };
          }
          return { currentServerId: id, home: goHome, channels: [], sounds: [], activeTextChannelId: null };
        }),

      showHome: () =>
        set((s) => ({
          home: true,
          unread: s.activeDmUserId ? without(s.unread, dmConversationId(s.activeDmUserId)) : s.unread,
        })),

      showStage: () => set({ home: false, activeTextChannelId: null }),

      showDm: (peerId) =>
        set((s) => ({
          activeDmUserId: peerId,
          unread: peerId ? without(s.unread, dmConversationId(peerId)) : s.unread,
        })),

      setRelations: (relations) =>
        set((s) => {
          const avatars = { ...s.avatars };
          for (const list of [relations.friends, relations.incoming, relations.outgoing, relations.blocked]) {
            for (const person of list) avatars[person.id] = avatarVersion(person);
          }
          const stillFriend = relations.friends.some((f) => f.id === s.activeDmUserId);
          return { relations, avatars, activeDmUserId: stillFriend ? s.activeDmUserId : null };
        }),

      setFriendPresence: (userId, online, inVoice) =>
        set((s) => ({
          relations: {
            ...s.relations,
            friends: s.relations.friends.map((f) => (f.id === userId ? { ...f, online, in_voice: inVoice } : f)),
          },
        })),

      setChannels: (channels) =>
        set((s) => {
          const ids = new Set(channels.map((c) => c.id));
          const unread = Object.fromEntries(
            Object.entries(s.unread).filter(([conversation, key]) => key !== s.currentServerId || ids.has(conversation)),
          );
          return { channels, unread };
        }),

      setChannelMembers: (channelId, members) =>
        set((s) => ({ channels: s.channels.map((c) => (c.id === channelId ? { ...c, members } : c)) })),

      setChannelScreen: (channelId, screen) =>
        set((s) => ({ channels: s.channels.map((c) => (c.id === channelId ? { ...c, screen } : c)) })),

      setSounds: (sounds) => set({ sounds }),

      showTextChannel: (channelId) =>
        set((s) => ({ activeTextChannelId: channelId, unread: without(s.unread, channelId) })),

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

      addMessage: (message, unreadKey) =>
        set((s) => {
          const conversation = message.channel_id;
          const list = s.messages[conversation];
          const patch: Partial<AppData> = {};
          if (list) {
            if (!list.some((m) => m.id === message.id)) {
              patch.messages = { ...s.messages, [conversation]: [...list, message] };
            }
          } else {
            const buffer = [...(s.arrived[conversation] ?? []), message].slice(-kArrivalBufferSize);
            patch.arrived = { ...s.arrived, [conversation]: buffer };
          }
          const visible = visibleConversation(s) === conversation;
          const own = s.user !== null && message.user_id === s.user.id;
          if (!visible && !own) patch.unread = { ...s.unread, [conversation]: unreadKey };
          const typers = s.typing[conversation];
          if (typers && message.user_id in typers) {
            patch.typing = { ...s.typing, [conversation]: without(typers, message.user_id) };
          }
          return patch;
        }),

      removeMessage: (conversation, messageId) =>
        set((s) => {
          const patch: Partial<AppData> = {};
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

      showVoiceChat: (channelId) => set((s) => ({ voiceChat: channelId, unread: without(s.unread, channelId) })),

      showProfile: (userId) => set({ profileUserId: userId }),

      showSettings: (section) => set({ settingsSection: section }),

      bumpMembers: () => set((s) => ({ membersVersion: s.membersVersion + 1 })),

      logout: () =>
        set({
          token: null,
          user: null,
          currentServerId: null,
          activeDmUserId: null,
          activeTextChannelId: null,
          settingsSection: null,
          servers: [],
          channels: [],
          sounds: [],
          home: false,
          relations: emptyRelations,
          messages: {},
          hasOlder: {},
          arrived: {},
          unread: {},
        }),
    }),
    {
      name: 'morvo-app',
      version: 0,
      storage: persistedStorage<Persisted>(),
      partialize: (s): Persisted => ({
        serverUrl: s.serverUrl,
        token: s.token,
        user: s.user,
        currentServerId: s.currentServerId,
      }),
    },
  ),
);
