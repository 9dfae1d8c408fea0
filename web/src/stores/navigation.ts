// Where the user is: one route instead of loose fields. The main area shows either the home view
// (the friends page or one direct-message thread) or the selected server (one text conversation,
// or the voice stage when none is open). Each side keeps its place while the other is shown, so
// the home button returns to the open thread and the server returns to its open channel; the
// selected server also stays loaded (and stored) behind the home view. Opening a conversation
// clears its unread mark. Dialog-like layers (settings, profile card, the voice chat beside the
// stage) are separate fields: they open over either view.

import { create } from 'zustand';
import { dmConversationId, type Id } from '../services/records';
import { storedAppRecord, writeAppRecord } from './app_record';
import { useMessagesStore } from './messages';
import { useServersStore } from './servers';
import { registerSignedInStore } from './sign_out';

/** The selected server and its open text conversation (a text channel or a voice channel's chat). */
export interface ServerPlace {
  serverId: Id;
  /** null: the voice stage. */
  channelId: Id | null;
}

interface Places {
  /** The selected server; null before one is chosen (or when the user has none). */
  server: ServerPlace | null;
  /** Peer of the open direct-message thread; null: the friends page. */
  peerId: Id | null;
}

export interface HomeRoute extends Places {
  kind: 'home';
}

export interface ServerRoute extends Places {
  kind: 'server';
}

export type Route = HomeRoute | ServerRoute;

export interface NavigationData {
  route: Route;
  /** Voice channel whose chat is shown beside the voice stage. */
  voiceChat: Id | null;
  /** User whose profile card is open. */
  profileUserId: Id | null;
  /** The open settings section. */
  settingsSection: string | null;
}

export interface NavigationActions {
  /**
   * Shows a server, or home when `home` is set or `id` is null. Another server than the selected
   * one empties the server's lists and closes its text conversation; the same one keeps them and
   * clears the open conversation's unread mark unless going home.
   */
  selectServer(id: Id | null, home?: boolean): void;
  /** Shows home, with the thread that was open; that thread's unread mark is cleared. */
  showHome(): void;
  /** Shows the voice stage of the selected server. */
  showStage(): void;
  /** Opens a direct-message thread (null: the friends page) and clears its unread mark. */
  showDm(peerId: Id | null): void;
  /** Opens a text conversation of the selected server (null closes it) and clears its unread mark. */
  showTextChannel(channelId: Id | null): void;
  showVoiceChat(channelId: Id | null): void;
  showProfile(userId: Id | null): void;
  showSettings(section: string | null): void;
}

export type NavigationState = NavigationData & NavigationActions;

export const kNoRoute: Route = { kind: 'server', server: null, peerId: null };

export function initialNavigationData(): NavigationData {
  return { route: kNoRoute, voiceChat: null, profileUserId: null, settingsSection: null };
}

export function selectedServerId(route: Route): Id | null {
  return route.server?.serverId ?? null;
}

/** The open text conversation of the selected server, also while home is shown. */
export function openTextChannelId(route: Route): Id | null {
  return route.server?.channelId ?? null;
}

/** The conversation on screen: the open thread at home, else the open text channel or voice chat. */
export function visibleConversation(state: Pick<NavigationData, 'route' | 'voiceChat'>): string | null {
  const { route } = state;
  if (route.kind === 'home') return route.peerId ? dmConversationId(route.peerId) : null;
  return openTextChannelId(route) ?? state.voiceChat;
}

function loaded(): NavigationData {
  const serverId = storedAppRecord().currentServerId;
  const server = serverId === null ? null : { serverId, channelId: null };
  return { ...initialNavigationData(), route: { kind: 'server', server, peerId: null } };
}

const markRead = (conversation: string | null) => {
  if (conversation !== null) useMessagesStore.getState().markRead(conversation);
};

export const useNavigationStore = create<NavigationState>()((set, get) => ({
  ...loaded(),

  selectServer: (id, home = false) => {
    const kind = id === null || home ? 'home' : 'server';
    const { route } = get();
    if (id === selectedServerId(route)) {
      set({ route: { ...route, kind } });
      if (kind === 'server') markRead(openTextChannelId(route));
      return;
    }
    useServersStore.getState().clearServerLists();
    set({ route: { kind, peerId: route.peerId, server: id === null ? null : { serverId: id, channelId: null } } });
  },

  showHome: () => {
    const { route } = get();
    set({ route: { ...route, kind: 'home' } });
    if (route.peerId) markRead(dmConversationId(route.peerId));
  },

  showStage: () => {
    const { route } = get();
    set({ route: { ...route, kind: 'server', server: route.server && { ...route.server, channelId: null } } });
  },

  showDm: (peerId) => {
    set({ route: { ...get().route, peerId } });
    if (peerId) markRead(dmConversationId(peerId));
  },

  showTextChannel: (channelId) => {
    const { route } = get();
    if (route.server) set({ route: { ...route, server: { ...route.server, channelId } } });
    markRead(channelId);
  },

  showVoiceChat: (channelId) => {
    set({ voiceChat: channelId });
    markRead(channelId);
  },

  showProfile: (userId) => set({ profileUserId: userId }),

  showSettings: (section) => set({ settingsSection: section }),
}));

/** Closes the open direct-message thread when its peer is not among `friendIds`. */
export function closeDmUnlessFriend(friendIds: ReadonlySet<Id>): void {
  const { route } = useNavigationStore.getState();
  if (route.peerId !== null && !friendIds.has(route.peerId)) {
    useNavigationStore.setState({ route: { ...route, peerId: null } });
  }
}

let storedServerId = selectedServerId(useNavigationStore.getState().route);
useNavigationStore.subscribe(({ route }) => {
  const serverId = selectedServerId(route);
  if (serverId === storedServerId) return;
  storedServerId = serverId;
  writeAppRecord({ currentServerId: serverId });
});

// The voice chat and the profile card stay open across a sign-out, as they always have.
registerSignedInStore('navigation', useNavigationStore, initialNavigationData, {
  keep: ['voiceChat', 'profileUserId'],
});
