// The realtime socket: one Socket.IO connection while signed in. The service pushes changes;
// each push either carries the new data or names the REST list to reload. Nothing is requested
// over the socket.
//
// Handlers that belong to other areas (message arrival tones, voice moves and mutes, screen
// share notices) reach them through `realtimeHooks`, which those areas replace at start-up; the
// defaults only update the stores.

import { io, type Socket } from 'socket.io-client';
import { translate } from '../i18n/translate';
import { kHomeUnreadKey, useMessagesStore } from '../stores/messages';
import { selectedServerId, useNavigationStore } from '../stores/navigation';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { showVoiceNote, useVoice } from '../stores/voice';
import { api } from './api';
import { loadChannels, loadFriends, loadServers, loadSounds } from './loaders';
import type { ChannelMember, Id, Message, ScreenState } from './records';
import { socketTarget } from './server_address';

export const kTypingIntervalMs = 2500;
export const kNotLoggedIn = 'Not logged in';

export interface ScreenEvent {
  channelId: Id;
  screen: ScreenState | null;
  ended?: string;
  sharer?: { name: string };
}

export interface RealtimeHooks {
  receiveMessage(message: Message, unreadKey: string): void;
  /** The moderator mute of the own user in the joined voice channel. */
  updateServerMute(muted: boolean): void;
  joinVoice(channelId: Id): void;
  showVoiceNote(text: string): void;
  handleScreenEvent(event: ScreenEvent): void;
}

const defaultHooks: RealtimeHooks = {
  receiveMessage: (message, unreadKey) => useMessagesStore.getState().addMessage(message, unreadKey),
  updateServerMute: (muted) => useVoice.setState({ serverMuted: muted }),
  joinVoice: () => undefined,
  showVoiceNote,
  handleScreenEvent: () => undefined,
};

let hooks: RealtimeHooks = { ...defaultHooks };

export function setRealtimeHooks(partial: Partial<RealtimeHooks>): void {
  hooks = { ...hooks, ...partial };
}

export function resetRealtimeHooks(): void {
  hooks = { ...defaultHooks };
}

let current: Socket | null = null;
const lastTypingMs = new Map<Id, number>();

function logFailure(tag: string): (error: unknown) => void {
  return (error) => console.error(`realtime: ${tag} failed: ${error instanceof Error ? error.message : String(error)}`);
}

/** The open socket, for tests and diagnostics. */
export function currentSocket(): Socket | null {
  return current;
}

export function disconnectRealtime(): void {
  const socket = current;
  current = null;
  socket?.removeAllListeners();
  socket?.disconnect();
}

export function connectRealtime(): void {
  disconnectRealtime();
  const { token, serverUrl } = useSessionStore.getState();
  if (!token) return;
  const target = socketTarget(serverUrl);
  const socket = io(target.origin, {
    path: target.path,
    transports: ['websocket'],
    auth: { token },
    reconnection: true,
    reconnectionAttempts: Infinity,
    reconnectionDelay: 1000,
    reconnectionDelayMax: 5000,
    randomizationFactor: 0.5,
    timeout: 20000,
    forceNew: true,
  });
  current = socket;
  registerHandlers(socket);
}

function registerHandlers(socket: Socket): void {
  const servers = () => useServersStore.getState();
  const messages = () => useMessagesStore.getState();
  const currentServerId = () => selectedServerId(useNavigationStore.getState().route);

  socket.on('connect', () => {
    loadChannels().catch(logFailure('loading channels'));
    loadSounds().catch(logFailure('loading sounds'));
    loadFriends().catch(logFailure('loading friends'));
  });

  socket.on('connect_error', (error: Error) => {
    // A refused handshake is not retried by the library; a revoked token signs out through
    // the 401 of this check.
    if (error.message === kNotLoggedIn) api.me().catch(() => undefined);
  });

  socket.on('disconnect', (reason: string) => {
    if (reason !== 'io server disconnect') return;
    const closed = socket;
    api.me().then(
      () => {
        if (current === closed) closed.connect();
      },
      () => undefined,
    );
  });

  socket.on('friends:changed', () => loadFriends().catch(logFailure('loading friends')));

  socket.on('friend:presence', (p: { userId: Id; online: boolean; in_voice: boolean }) =>
    usePeopleStore.getState().setFriendPresence(p.userId, p.online, p.in_voice),
  );

  socket.on('presence', (p: { channelId: Id; members: ChannelMember[] }) => {
    servers().setChannelMembers(p.channelId, p.members);
    const voice = useVoice.getState();
    if (voice.channelId !== null && voice.channelId === p.channelId) {
      const me = useSessionStore.getState().user?.id;
      hooks.updateServerMute(p.members.some((m) => m.id === me && m.serverMuted));
    }
  });

  socket.on('screen', (event: ScreenEvent) => {
    servers().setChannelScreen(event.channelId, event.screen);
    hooks.handleScreenEvent(event);
  });

  socket.on('voice:move', (p: { channelId: Id; by?: string }) => {
    if (useVoice.getState().status === 'idle') return;
    const channel = servers().channels.find((c) => c.id === p.channelId)?.name;
    hooks.joinVoice(p.channelId);
    if (p.by && channel) {
      hooks.showVoiceNote(translate('{name} seni {channel} kanalına taşıdı', { name: p.by, channel }));
    }
  });

  socket.on('channels:changed', (p: { serverId: Id }) => {
    if (p.serverId === currentServerId()) loadChannels().catch(logFailure('loading channels'));
  });

  socket.on('sounds:changed', (p: { serverId: Id }) => {
    if (p.serverId === currentServerId()) loadSounds().catch(logFailure('loading sounds'));
  });

  socket.on('servers:changed', () => {
    loadServers()
      .then(() => loadChannels())
      .catch(logFailure('loading servers'));
  });

  socket.on('members:changed', () => servers().bumpMembers());

  socket.on('message:new', (payload: Message & { server_id: Id }) => {
    const { server_id: serverId, ...message } = payload;
    hooks.receiveMessage(message, serverId);
  });

  socket.on('dm:new', (message: Message) => hooks.receiveMessage(message, kHomeUnreadKey));

  socket.on('message:updated', (message: Message) => messages().updateMessage(message));

  socket.on('typing', (p: { channelId: Id; userId: Id; name: string }) =>
    messages().noteTyping(p.channelId, p.userId, p.name),
  );

  socket.on('message:deleted', (p: { channelId: string; id: Id }) => messages().removeMessage(p.channelId, p.id));
}

/** Tells the channel's members that the user is typing, at most once per 2.5 s per channel. */
export function sendTyping(channelId: Id, nowMs: number = Date.now()): void {
  const last = lastTypingMs.get(channelId);
  if (last !== undefined && nowMs - last < kTypingIntervalMs) return;
  lastTypingMs.set(channelId, nowMs);
  current?.emit('typing', channelId);
}

/** Asks the service to add the socket to the rooms of a newly created or joined server. */
export function requestServerRooms(): void {
  current?.emit('servers:refresh');
}
