// The realtime socket: one Socket.IO connection while signed in. The service pushes changes;
// each push either carries the new data or names the REST list to reload. Nothing is requested
// over the socket.
//
// Handlers that belong to other areas (voice moves and mutes, screen
// share notices) plug in with `handleRealtime`, which those areas call at start-up; until then
// the defaults only update the stores. Every pushed payload is checked against its type
// (realtime_events.ts) before anything reads it.

import { io, type Socket } from 'socket.io-client';
import { translate } from '../i18n/translate';
import { kHomeUnreadKey, useMessagesStore } from '../stores/messages';
import { selectedServerId, useNavigationStore } from '../stores/navigation';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { showVoiceNote, useVoice } from '../stores/voice';
import { api } from './api';
import { callControls } from './call_controls';
import { applyLiveChannelUpdate } from './live_channel_updates';
import { loadChannels, loadFriends, loadServers, loadSounds } from './loaders';
import { receiveMessage } from './message_arrival';
import type { Id, Message } from './records';
import {
  realtimeEventProblem,
  type ClientEvents,
  type RealtimeEventName,
  type RealtimeEvents,
  type ScreenEvent,
} from './realtime_events';
import { socketTarget } from './server_address';

export type { ScreenEvent } from './realtime_events';

export const kTypingIntervalMs = 2500;
export const kNotLoggedIn = 'Not logged in';

/** What other areas do with pushed events. */
export interface RealtimeHandlers {
  receiveMessage(message: Message, unreadKey: string): void;
  /** The moderator mute of the own user in the joined voice channel. */
  updateServerMute(muted: boolean): void;
  joinVoice(channelId: Id): void;
  showVoiceNote(text: string): void;
  handleScreenEvent(event: ScreenEvent): void;
}

const defaultHandlers: RealtimeHandlers = {
  receiveMessage,
  updateServerMute: (muted) => useVoice.setState({ serverMuted: muted }),
  // A move follows the same join as a click on a voice channel, once the call fills it in.
  joinVoice: (channelId) => callControls().joinVoice(channelId),
  showVoiceNote,
  handleScreenEvent: () => undefined,
};

/** What areas plugged in, newest last; each handler is taken from the newest that has it. */
const plugged: Array<Partial<RealtimeHandlers>> = [];

function handler<K extends keyof RealtimeHandlers>(name: K): RealtimeHandlers[K] {
  for (let i = plugged.length - 1; i >= 0; i--) {
    const found = plugged[i]![name];
    if (found !== undefined) return found;
  }
  return defaultHandlers[name];
}

/**
 * Plugs an area's handlers in, over the defaults and anything plugged before. Returns the unplug
 * function; after it, each of these handlers is again the one plugged before (in any order of
 * unplugging), or the default.
 */
export function handleRealtime(handlers: Partial<RealtimeHandlers>): () => void {
  const entry = { ...handlers };
  plugged.push(entry);
  return () => {
    const index = plugged.indexOf(entry);
    if (index >= 0) plugged.splice(index, 1);
  };
}

type PushedEvents = { [K in RealtimeEventName]: (payload: unknown) => void };
type RealtimeSocket = Socket<PushedEvents, ClientEvents>;

let current: RealtimeSocket | null = null;
const lastTypingMs = new Map<Id, number>();

function logFailure(tag: string): (error: unknown) => void {
  return (error) => console.error(`realtime: ${tag} failed: ${error instanceof Error ? error.message : String(error)}`);
}

/** The open socket, for tests and diagnostics. */
export function currentSocket(): RealtimeSocket | null {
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
  const socket: RealtimeSocket = io(target.origin, {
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

function registerHandlers(socket: RealtimeSocket): void {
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

  const on = <K extends RealtimeEventName>(event: K, handle: (payload: RealtimeEvents[K]) => void) =>
    listenChecked(socket, event, handle);

  on('friends:changed', () => loadFriends().catch(logFailure('loading friends')));

  on('friend:presence', (p) => usePeopleStore.getState().setFriendPresence(p.userId, p.online, p.in_voice));

  on('presence', (p) => {
    applyLiveChannelUpdate(() => servers().setChannelMembers(p.channelId, p.members));
    const voice = useVoice.getState();
    if (voice.channelId !== null && voice.channelId === p.channelId) {
      const me = useSessionStore.getState().user?.id;
      handler('updateServerMute')(p.members.some((m) => m.id === me && m.serverMuted));
    }
  });

  on('screen', (event) => {
    applyLiveChannelUpdate(() => servers().setChannelScreen(event.channelId, event.screen));
    handler('handleScreenEvent')(event);
  });

  on('voice:move', (p) => {
    if (useVoice.getState().status === 'idle') return;
    const channel = servers().channels.find((c) => c.id === p.channelId)?.name;
    handler('joinVoice')(p.channelId);
    if (p.by && channel) {
      handler('showVoiceNote')(translate('{name} seni {channel} kanalına taşıdı', { name: p.by, channel }));
    }
  });

  on('channels:changed', (p) => {
    if (p.serverId === currentServerId()) loadChannels().catch(logFailure('loading channels'));
  });

  on('sounds:changed', (p) => {
    if (p.serverId === currentServerId()) loadSounds().catch(logFailure('loading sounds'));
  });

  on('servers:changed', () => {
    loadServers()
      .then(() => loadChannels())
      .catch(logFailure('loading servers'));
  });

  on('members:changed', () => servers().bumpMembers());

  on('message:new', (payload) => {
    const { server_id: serverId, ...message } = payload;
    handler('receiveMessage')(message, serverId);
  });

  on('dm:new', (message) => handler('receiveMessage')(message, kHomeUnreadKey));

  on('message:updated', (message) => messages().updateMessage(message));

  on('typing', (p) => messages().noteTyping(p.channelId, p.userId, p.name));

  on('message:deleted', (p) => messages().removeMessage(p.channelId, p.id));
}

/**
 * Listens to a pushed event and hands on only payloads of the expected shape; anything else is
 * dropped with a warning that names the event and the first field at fault (never the payload,
 * which may hold message text).
 */
function listenChecked<K extends RealtimeEventName>(
  socket: RealtimeSocket,
  event: K,
  handle: (payload: RealtimeEvents[K]) => void,
): void {
  const listener = (payload: unknown) => {
    const problem = realtimeEventProblem(event, payload);
    if (problem !== null) {
      console.warn(`realtime: dropped a malformed "${event}" event (${problem})`);
      return;
    }
    handle(payload as RealtimeEvents[K]);
  };
  // The listener map is keyed by event name; a generic K cannot index it without this widening.
  (socket as unknown as Socket).on(event as string, listener);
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
