// The realtime socket against the service test double: what each pushed event does to the
// stores, the reloads on (re)connection, the two rules for a closed or refused socket, and the
// typing throttle.

import { io as connectAs, type Socket } from 'socket.io-client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { startTestService, type TestService } from '../../test-service/service';
import type { ChannelRec, ServerRec, UserRec } from '../../test-service/state';
import { useMessagesStore } from '../stores/messages';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { useSessionStore } from '../stores/session';
import { placeAt, resetStores } from '../test/stores';
import { useLanguage } from '../stores/language';
import { defaultVoiceLive, useVoice } from '../stores/voice';
import { api } from './api';
import {
  connectRealtime,
  currentSocket,
  disconnectRealtime,
  handleRealtime,
  requestServerRooms,
  sendTyping,
} from './realtime';
import { waitFor } from '../test/wait';
import { resetCallControls, setCallControls } from './call_controls';

let svc: TestService;
let ada: UserRec;
let bob: UserRec;
let server: ServerRec;
let text: ChannelRec;
let voice: ChannelRec;
const others: Socket[] = [];
const unplug: Array<() => void> = [];
/** The typing throttle lives for the whole run: each case gets its own stretch of time. */
let typingClockMs = 0;

/** The account stores read together. */
const app = () => ({
  ...useSessionStore.getState(),
  ...useServersStore.getState(),
  ...useMessagesStore.getState(),
  ...usePeopleStore.getState(),
});

function requestsTo(path: string): number {
  return svc.requests.filter((r) => r.method === 'GET' && r.path === path).length;
}

/** Acts as another user of the service, with a socket of their own. */
async function otherClient(user: UserRec): Promise<{ token: string; socket: Socket }> {
  const token = svc.signIn(user.id);
  const socket = connectAs(svc.url, { transports: ['websocket'], auth: { token }, forceNew: true });
  others.push(socket);
  await new Promise<void>((resolve) => socket.once('connect', () => resolve()));
  return { token, socket };
}

async function as<T>(user: UserRec, call: () => Promise<T>): Promise<T> {
  const mine = app().token;
  useSessionStore.setState({ token: svc.signIn(user.id) });
  try {
    return await call();
  } finally {
    useSessionStore.setState({ token: mine });
  }
}

async function connected(): Promise<void> {
  connectRealtime();
  await waitFor(() => expect(currentSocket()?.connected).toBe(true));
  // The reloads of "connect" have landed.
  await waitFor(() => expect(app().channels).toHaveLength(2));
}

beforeEach(async () => {
  svc = await startTestService();
  ada = svc.seedUser({ username: 'ada', display_name: 'Ada' });
  bob = svc.seedUser({ username: 'bob', display_name: 'Bob' });
  const seeded = svc.seedServer('Kahve', ada.id, [bob.id]);
  server = seeded.server;
  text = seeded.channels[0]!;
  voice = seeded.channels[1]!;
  svc.befriend(ada.id, bob.id);
  useLanguage.setState({ language: 'tr' });
  useVoice.setState({ ...defaultVoiceLive });
  resetStores({
    serverUrl: `${svc.url}/`,
    token: svc.signIn(ada.id),
    user: { id: ada.id, username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false },
  });
  placeAt(server.id);
});

afterEach(async () => {
  disconnectRealtime();
  for (const stop of unplug.splice(0)) stop();
  for (const socket of others.splice(0)) socket.disconnect();
  await svc.stop();
  vi.restoreAllMocks();
});

describe('connection', () => {
  it('connects with the token, normalising the address, and reloads channels, sounds and friends', async () => {
    await connected();
    await waitFor(() => expect(app().relations.friends.map((p) => p.id)).toEqual([bob.id]));
    expect(requestsTo(`/api/servers/${server.id}/sounds`)).toBe(1);
    expect(requestsTo('/api/servers')).toBe(0);
    expect(svc.connectedSockets(ada.id)).toBe(1);
  });

  it('opens nothing without a token, and a new connect closes the socket still connecting', async () => {
    useSessionStore.setState({ token: null });
    connectRealtime();
    expect(currentSocket()).toBeNull();
    useSessionStore.setState({ token: svc.signIn(ada.id) });
    connectRealtime();
    const first = currentSocket();
    connectRealtime();
    expect(first?.active).toBe(false);
    await waitFor(() => expect(currentSocket()?.connected).toBe(true));
    await new Promise((r) => setTimeout(r, 100));
    expect(svc.connectedSockets(ada.id)).toBe(1);
  });

  it('reconnects by itself after the connection drops, and reloads again', async () => {
    await connected();
    const before = requestsTo(`/api/servers/${server.id}/channels`);
    svc.disconnectUser(ada.id, 'transport');
    await waitFor(() => expect(requestsTo(`/api/servers/${server.id}/channels`)).toBe(before + 1));
    expect(currentSocket()?.connected).toBe(true);
  });

  it('closed by the service: reconnects once the session checks out', async () => {
    await connected();
    const before = requestsTo(`/api/servers/${server.id}/channels`);
    svc.disconnectUser(ada.id, 'server');
    await waitFor(() => expect(requestsTo(`/api/servers/${server.id}/channels`)).toBe(before + 1));
    expect(requestsTo('/api/me')).toBe(1);
    expect(svc.connectedSockets(ada.id)).toBe(1);
  });

  it('closed by the service because the session ended: signs out and stays closed', async () => {
    await connected();
    svc.endSession(app().token!);
    await waitFor(() => expect(app().token).toBeNull());
    await new Promise((r) => setTimeout(r, 200));
    expect(svc.connectedSockets(ada.id)).toBe(0);
  });

  it('closed by the service, but a newer socket took over before the check answered: the old one stays closed', async () => {
    await connected();
    svc.inject({ path: '/api/me', delayMs: 200, times: 1 });
    const old = currentSocket();
    svc.disconnectUser(ada.id, 'server');
    await new Promise((r) => setTimeout(r, 50));
    connectRealtime();
    await new Promise((r) => setTimeout(r, 400));
    expect(old?.connected).toBe(false);
    expect(svc.connectedSockets(ada.id)).toBe(1);
  });

  it('a refused handshake checks the token over REST, and a revoked token signs out', async () => {
    useSessionStore.setState({ token: 'revoked' });
    connectRealtime();
    await waitFor(() => expect(app().token).toBeNull());
    expect(requestsTo('/api/me')).toBe(1);
  });
});

describe('pushed events', () => {
  it('a message in a conversation that is not loaded goes to the arrival buffer and marks its server', async () => {
    await connected();
    await as(bob, () => api.sendMessage(text.id, '<img src=x onerror=alert(1)>', []));
    await waitFor(() =>
      expect(app().arrived[text.id]?.map((m) => m.content)).toEqual(['<img src=x onerror=alert(1)>']),
    );
    expect(app().unread).toEqual({ [text.id]: server.id });
    expect(app().arrived[text.id]?.[0]).not.toHaveProperty('server_id');
  });

  it("direct messages arrive under the peer's conversation id, marked for home; deletes reach both sides", async () => {
    await connected();
    const sent = await as(bob, () => api.sendDirectMessage(ada.id, 'selam', []));
    await waitFor(() => expect(app().arrived[`dm:${bob.id}`]?.map((m) => m.id)).toEqual([sent.id]));
    expect(app().unread[`dm:${bob.id}`]).toBe('home');
    await as(bob, () => api.deleteDirectMessage(sent.id));
    await waitFor(() => expect(app().arrived[`dm:${bob.id}`]).toEqual([]));
  });

  it('edits, reactions and deletes of loaded messages follow, also for the deleter', async () => {
    await connected();
    const mine = await api.sendMessage(text.id, 'ilk', []);
    app().setMessages(text.id, await api.listMessages(text.id), false);
    await as(bob, () => api.react(mine.id, '🎉', true));
    await waitFor(() => expect(app().messages[text.id]?.[0]?.reactions).toEqual([{ emoji: '🎉', user_ids: [bob.id] }]));
    await api.editMessage(mine.id, 'ilk!');
    await waitFor(() => expect(app().messages[text.id]?.[0]?.content).toBe('ilk!'));
    await api.deleteMessage(mine.id);
    await waitFor(() => expect(app().messages[text.id]).toEqual([]));
  });

  it('typing from another member is noted; friend presence follows their connection', async () => {
    await connected();
    const other = await otherClient(bob);
    await waitFor(() => expect(app().relations.friends[0]?.online).toBe(true));
    other.socket.emit('typing', text.id);
    await waitFor(() => expect(app().typing[text.id]?.[bob.id]?.name).toBe('Bob'));
    other.socket.disconnect();
    await waitFor(() => expect(app().relations.friends[0]?.online).toBe(false));
  });

  it.each([
    ['the current server reloads', true],
    ['another server reloads nothing', false],
  ])('channels:changed and sounds:changed: %s', async (_name, current) => {
    const { server: second } = svc.seedServer('Diğer', ada.id, []);
    if (!current) placeAt(server.id);
    await connected();
    const target = current ? server.id : second.id;
    const channelsBefore = requestsTo(`/api/servers/${server.id}/channels`);
    const soundsBefore = requestsTo(`/api/servers/${server.id}/sounds`);
    await api.createChannel(target, 'yeni', 'text');
    await api.uploadSound(target, 'boing', new Blob([new Uint8Array(4)], { type: 'audio/ogg' }));
    if (current) {
      await waitFor(() => expect(app().channels.map((c) => c.name)).toContain('yeni'));
      await waitFor(() => expect(app().sounds.map((s) => s.name)).toEqual(['boing']));
    } else {
      await new Promise((r) => setTimeout(r, 150));
      expect(requestsTo(`/api/servers/${server.id}/channels`)).toBe(channelsBefore);
      expect(requestsTo(`/api/servers/${server.id}/sounds`)).toBe(soundsBefore);
      expect(requestsTo(`/api/servers/${second.id}/channels`)).toBe(0);
    }
  });

  it('servers:changed reloads servers then channels; members:changed bumps the member lists', async () => {
    await connected();
    await api.renameServer(server.id, 'Çay');
    await waitFor(() => expect(app().servers.map((s) => s.name)).toEqual(['Çay']));
    const version = app().membersVersion;
    await api.setMemberRole(server.id, bob.id, 'admin');
    await waitFor(() => expect(app().membersVersion).toBe(version + 1));
  });

  it('friends:changed reloads the relations', async () => {
    await connected();
    await as(bob, () => api.removeFriend(ada.id));
    await waitFor(() => expect(app().relations.friends).toEqual([]));
  });

  it('presence updates the channel and, in the joined channel, the moderator mute', async () => {
    await connected();
    useVoice.setState({ channelId: voice.id, status: 'connected' });
    svc.setVoicePresence(voice.id, [ada.id, bob.id]);
    await waitFor(() => expect(app().channels.find((c) => c.id === voice.id)?.members).toHaveLength(2));
    expect(useVoice.getState().serverMuted).toBe(false);
    // Moderation needs a higher rank: here Bob owns the server and Ada is a plain member.
    const seeded = svc.state.server(server.id);
    seeded.owner_id = bob.id;
    seeded.members.get(bob.id)!.role = 'owner';
    seeded.members.get(ada.id)!.role = 'member';
    await as(bob, () => api.voiceMute(server.id, ada.id, true));
    await waitFor(() => expect(useVoice.getState().serverMuted).toBe(true));
  });

  it('screen updates the channel and reaches the screen-share handler', async () => {
    const handled = vi.fn();
    unplug.push(handleRealtime({ handleScreenEvent: handled }));
    await connected();
    await as(bob, () => api.screenStart(voice.id));
    await waitFor(() => expect(app().channels.find((c) => c.id === voice.id)?.screen?.sharer.name).toBe('Bob'));
    await as(bob, () => api.screenStop(voice.id));
    await waitFor(() => expect(handled).toHaveBeenCalledTimes(2));
    expect(handled.mock.calls[1]![0]).toMatchObject({
      channelId: voice.id,
      screen: null,
      ended: 'stopped',
      sharer: { name: 'Bob' },
    });
    expect(app().channels.find((c) => c.id === voice.id)?.screen).toBeNull();
  });

  it('presence and screen changes that come while the channel list is on its way outlive that older list', async () => {
    // The list as it stood before the changes, answered only after they were pushed.
    const older = await api.listChannels(server.id);
    const path = `/api/servers/${server.id}/channels`;
    svc.inject({ method: 'GET', path, status: 200, body: older, delayMs: 300, times: 1 });
    connectRealtime();
    await waitFor(() => expect(requestsTo(path)).toBe(2));
    svc.setVoicePresence(voice.id, [bob.id]);
    await as(bob, () => api.screenStart(voice.id));
    await waitFor(() => expect(app().channels).toHaveLength(2));
    const landed = app().channels.find((c) => c.id === voice.id);
    expect(landed?.members.map((m) => m.id)).toEqual([bob.id]);
    expect(landed?.screen?.sharer.name).toBe('Bob');
  });

  it.each([
    ['idle: nothing happens', 'idle', 'known', [], null],
    ['in a call: joins and notes who moved', 'connected', 'known', ['target'], 'Bob seni Sohbet kanalına taşıdı'],
    ['in a call, unknown channel: joins without a note', 'connected', 'unknown', ['target'], null],
  ])('voice:move %s', async (_name, status, channel, joins, note) => {
    const joinVoice = vi.fn();
    const showVoiceNote = vi.fn();
    unplug.push(handleRealtime({ joinVoice, showVoiceNote }));
    await connected();
    useVoice.setState({ status, channelId: status === 'idle' ? null : voice.id });
    const target = channel === 'known' ? voice.id : 'c-elsewhere';
    svc.emitTo(ada.id, 'voice:move', { channelId: target, by: 'Bob' });
    await new Promise((r) => setTimeout(r, 100));
    expect(joinVoice.mock.calls.map(() => 'target')).toEqual(joins);
    if (joins.length) expect(joinVoice).toHaveBeenCalledWith(target);
    expect(showVoiceNote.mock.calls.map((c) => c[0])).toEqual(note ? [note] : []);
  });

  it('voice:move without a plugged handler joins through the call controls a click on a channel uses', async () => {
    const joinVoice = vi.fn();
    setCallControls({ joinVoice });
    try {
      await connected();
      useVoice.setState({ status: 'connected', channelId: voice.id });
      svc.emitTo(ada.id, 'voice:move', { channelId: voice.id, by: 'Bob' });
      await waitFor(() => expect(joinVoice).toHaveBeenCalledWith(voice.id));
    } finally {
      resetCallControls();
    }
  });
});

describe('malformed events', () => {
  it('are dropped with a warning naming the event and field, and never reach a store', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    await connected();
    const before = app().channels;
    svc.emitTo(ada.id, 'presence', { channelId: voice.id, members: [{ id: bob.id, name: 'Bob', serverMuted: 'no' }] });
    svc.emitTo(ada.id, 'message:new', { id: 'm-x', channel_id: text.id, content: 'yarım' });
    svc.emitTo(ada.id, 'typing', { channelId: text.id, userId: bob.id, name: 'Bob' });
    await waitFor(() => expect(app().typing[text.id]?.[bob.id]?.name).toBe('Bob'));
    expect(app().channels).toBe(before);
    expect(app().arrived).toEqual({});
    expect(app().unread).toEqual({});
    expect(warn.mock.calls.map((c) => c[0])).toEqual([
      'realtime: dropped a malformed "presence" event (payload.members[0].serverMuted: not a boolean)',
      'realtime: dropped a malformed "message:new" event (payload.user_id: missing)',
    ]);
  });
});

describe('plugged handlers', () => {
  it('replace the defaults and what was plugged before until unplugged, in any order', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const unplugFirst = handleRealtime({ receiveMessage: first });
    const unplugSecond = handleRealtime({ receiveMessage: second });
    await connected();
    const push = (id: string) =>
      svc.emitTo(ada.id, 'dm:new', {
        id,
        channel_id: `dm:${bob.id}`,
        user_id: bob.id,
        author_name: 'Bob',
        content: id,
        created_at: '2026-01-01T00:00:10.000Z',
        edited_at: null,
      });
    push('m1');
    await waitFor(() => expect(second).toHaveBeenCalledTimes(1));
    unplugFirst();
    push('m2');
    await waitFor(() => expect(second).toHaveBeenCalledTimes(2));
    unplugSecond();
    push('m3');
    await waitFor(() => expect(app().arrived[`dm:${bob.id}`]?.map((m) => m.id)).toEqual(['m3']));
    expect([first.mock.calls.length, second.mock.calls.length]).toEqual([0, 2]);
  });
});

describe('sent events', () => {
  it.each([
    [
      'one channel, 2 s apart: once',
      [
        ['c1', 0],
        ['c1', 2000],
      ],
      ['c1'],
    ],
    [
      '2.6 s after the first: again',
      [
        ['c1', 0],
        ['c1', 2000],
        ['c1', 2600],
      ],
      ['c1', 'c1'],
    ],
    [
      'different channels are independent',
      [
        ['c2', 0],
        ['c3', 100],
        ['c2', 200],
      ],
      ['c2', 'c3'],
    ],
  ] as const)('typing throttle: %s', async (_name, calls, emitted) => {
    await connected();
    const emit = vi.spyOn(currentSocket()!, 'emit');
    typingClockMs += 1_000_000;
    const base = typingClockMs;
    for (const [channel, at] of calls) sendTyping(channel, base + at);
    expect(emit.mock.calls).toEqual(emitted.map((c) => ['typing', c]));
  });

  it("requestServerRooms puts the socket into a new server's rooms", async () => {
    await connected();
    const { id } = await api.createServer('Yeni', 'friends');
    const newText = svc.state.serverChannels(id).find((c) => c.type === 'text')!;
    svc.state.server(id).members.set(bob.id, { role: 'member', joined_at: svc.state.clock.iso(), serverMuted: false });
    await as(bob, () => api.sendMessage(newText.id, 'önce', []));
    await new Promise((r) => setTimeout(r, 100));
    expect(app().arrived[newText.id]).toBeUndefined();
    requestServerRooms();
    await new Promise((r) => setTimeout(r, 100));
    await as(bob, () => api.sendMessage(newText.id, 'sonra', []));
    await waitFor(() => expect(app().arrived[newText.id]?.map((m) => m.content)).toEqual(['sonra']));
  });
});
