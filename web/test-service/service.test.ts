// The rules of the service test double that the client relies on and the client tests do not
// already pin down: paging, time order, CORS, the refused handshake text.

import { createHmac } from 'node:crypto';
import { io } from 'socket.io-client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from './service';

let svc: TestService;

beforeEach(async () => {
  svc = await startTestService();
});

afterEach(async () => {
  await svc.stop();
});

async function call(method: string, path: string, token?: string, body?: unknown) {
  const response = await fetch(svc.url + path, {
    method,
    headers: {
      ...(token ? { Authorization: `Bearer ${token}` } : {}),
      ...(body === undefined ? {} : { 'Content-Type': 'application/json' }),
    },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { response, json: (await response.json()) as unknown };
}

describe('messages', () => {
  it('pages hold at most 50 strictly earlier messages, oldest first, with strictly increasing times', async () => {
    const ada = svc.seedUser({ username: 'ada' });
    const token = svc.signIn(ada.id);
    const { channels } = svc.seedServer('S', ada.id);
    const channel = channels[0]!.id;
    for (let i = 0; i < 120; i++)
      await call('POST', `/api/channels/${channel}/messages`, token, { content: `m${i}`, attachments: [] });
    const first = (await call('GET', `/api/channels/${channel}/messages`, token)).json as Array<{
      content: string;
      created_at: string;
    }>;
    expect(first.map((m) => m.content)).toEqual(Array.from({ length: 50 }, (_, i) => `m${70 + i}`));
    const before = first[0]!.created_at;
    const older = (await call('GET', `/api/channels/${channel}/messages?before=${encodeURIComponent(before)}`, token))
      .json as Array<{ content: string; created_at: string }>;
    expect(older.map((m) => m.content)).toEqual(Array.from({ length: 50 }, (_, i) => `m${20 + i}`));
    const all = [...older, ...first];
    for (let i = 1; i < all.length; i++) expect(all[i]!.created_at > all[i - 1]!.created_at).toBe(true);
  });
});

describe('message pictures', () => {
  const MiB = 1024 * 1024;
  const upload = (channel: string, token: string, size: number) =>
    fetch(`${svc.url}/api/channels/${channel}/attachments?width=30&height=20`, {
      method: 'POST',
      headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'image/png' },
      body: new Uint8Array(size).fill(7),
    });

  it('keeps a picture of up to 4 MiB in memory, gives it back as sent, and refuses one byte more', async () => {
    const ada = svc.seedUser({ username: 'ada' });
    const token = svc.signIn(ada.id);
    const channel = svc.seedServer('S', ada.id).channels[0]!.id;
    expect((await upload(channel, token, 4 * MiB + 1)).status).toBe(400);
    const { id } = (await (await upload(channel, token, 4 * MiB)).json()) as { id: string };
    const sent = await call('POST', `/api/channels/${channel}/messages`, token, { content: '', attachments: [id] });
    expect(sent.json).toMatchObject({ attachments: [{ id, width: 30, height: 20 }] });
    const back = await fetch(`${svc.url}/api/attachments/${id}`, { headers: { Authorization: `Bearer ${token}` } });
    expect(back.headers.get('content-type')).toBe('image/png');
    const bytes = new Uint8Array(await back.arrayBuffer());
    expect(bytes.length).toBe(4 * MiB);
    expect(bytes.every((b) => b === 7)).toBe(true);
  });
});

describe('answers', () => {
  it.each([
    ['GET', '/health', 200],
    ['GET', '/api/servers', 401],
    ['GET', '/api/nowhere', 404],
    ['POST', '/api/auth/login', 400],
  ])('%s %s answers %i with JSON and CORS headers', async (method, path, status) => {
    const { response, json } = await call(method, path, undefined, method === 'POST' ? {} : undefined);
    expect(response.status).toBe(status);
    expect(response.headers.get('access-control-allow-origin')).toBe('*');
    expect(json).toBeTypeOf('object');
  });

  it('answers a preflight with the headers the client sends', async () => {
    const response = await fetch(`${svc.url}/api/me`, { method: 'OPTIONS' });
    expect(response.status).toBe(204);
    expect(response.headers.get('access-control-allow-headers')).toMatch(/Authorization/);
    expect(response.headers.get('access-control-allow-methods')).toMatch(/PATCH/);
  });

  it('uses 401 only for a bad token: permission errors are 403', async () => {
    const ada = svc.seedUser({ username: 'ada' });
    const bob = svc.seedUser({ username: 'bob' });
    const { server } = svc.seedServer('S', ada.id);
    const bobToken = svc.signIn(bob.id);
    expect((await call('GET', `/api/servers/${server.id}/channels`, bobToken)).response.status).toBe(403);
    expect((await call('DELETE', `/api/servers/${server.id}`, bobToken)).response.status).toBe(403);
    expect((await call('GET', '/api/admin/accounts', bobToken)).response.status).toBe(403);
    expect((await call('GET', '/api/me', 'nonsense')).response.status).toBe(401);
  });
});

describe('socket handshake', () => {
  it.each([
    ['no token', undefined],
    ['an unknown token', 'nonsense'],
  ])('with %s is refused with "Not logged in"', async (_n, token) => {
    const socket = io(svc.url, {
      transports: ['websocket'],
      auth: token ? { token } : {},
      reconnection: false,
      forceNew: true,
    });
    const error = await new Promise<Error>((resolve) => socket.once('connect_error', resolve));
    socket.disconnect();
    expect(error.message).toBe('Not logged in');
  });
});

describe('server rights', () => {
  // The owner, a moderator and a plain member of one server, with a second moderator and a
  // second plain member as targets; everyone sits in the voice channel.
  function seedRoles() {
    const owner = svc.seedUser({ username: 'owner' });
    const mod = svc.seedUser({ username: 'mod' });
    const mod2 = svc.seedUser({ username: 'mod2' });
    const member = svc.seedUser({ username: 'member' });
    const member2 = svc.seedUser({ username: 'member2' });
    const { server, channels } = svc.seedServer(
      'S',
      owner.id,
      [mod.id, mod2.id, member.id, member2.id],
      [
        { type: 'text', name: 'genel' },
        { type: 'voice', name: 'Sohbet' },
        { type: 'voice', name: 'Oyun' },
      ],
    );
    server.members.get(mod.id)!.role = 'admin';
    server.members.get(mod2.id)!.role = 'admin';
    const voice = channels.find((c) => c.name === 'Sohbet')!;
    const other = channels.find((c) => c.name === 'Oyun')!;
    svc.setVoicePresence(voice.id, [owner.id, mod.id, mod2.id, member.id, member2.id]);
    const ids = { owner: owner.id, mod: mod.id, mod2: mod2.id, member: member.id, member2: member2.id };
    return { server, voice, other, ids };
  }

  type Who = 'owner' | 'mod' | 'mod2' | 'member' | 'member2';
  it.each<[Who, string, Who, number]>([
    ['owner', 'voice-mute', 'mod', 200],
    ['mod', 'voice-mute', 'member', 200],
    ['mod', 'voice-mute', 'mod2', 403],
    ['mod', 'voice-mute', 'owner', 403],
    ['member', 'voice-mute', 'member2', 403],
    ['mod', 'voice-disconnect', 'member', 200],
    ['mod', 'voice-disconnect', 'mod2', 403],
    ['owner', 'voice-move', 'mod', 200],
    ['mod', 'voice-move', 'owner', 403],
    ['member', 'voice-move', 'member2', 403],
    ['owner', 'remove', 'mod', 200],
    ['mod', 'remove', 'member', 200],
    ['mod', 'remove', 'mod2', 403],
    ['member', 'remove', 'member2', 403],
    ['member', 'remove', 'member', 200],
    ['mod', 'role', 'member', 403],
    ['owner', 'role', 'member', 200],
  ])('%s: %s on %s answers %i', async (actor, action, target, status) => {
    const { server, other, ids } = seedRoles();
    const token = svc.signIn(ids[actor]);
    const base = `/api/servers/${server.id}/members/${ids[target]}`;
    const request: Record<string, [string, string, unknown]> = {
      'voice-mute': ['POST', `${base}/voice-mute`, { muted: true }],
      'voice-disconnect': ['POST', `${base}/voice-disconnect`, undefined],
      'voice-move': ['POST', `${base}/voice-move`, { channelId: other.id }],
      remove: ['DELETE', base, undefined],
      role: ['PATCH', base, { role: 'admin' }],
    };
    const [method, path, body] = request[action]!;
    expect((await call(method, path, token, body)).response.status).toBe(status);
  });

  it.each([
    ['POST', (s: string) => `/api/servers/${s}/channels`, { name: 'yeni', type: 'text' }],
    ['PATCH', (s: string) => `/api/servers/${s}`, { name: 'Yeni ad' }],
    ['POST', (s: string) => `/api/servers/${s}/invite`, undefined],
  ])('only the owner may %s %s', async (method, path, body) => {
    const { server, ids } = seedRoles();
    expect((await call(method, path(server.id), svc.signIn(ids.mod), body)).response.status).toBe(403);
    expect((await call(method, path(server.id), svc.signIn(ids.owner), body)).response.status).toBe(200);
  });

  it('a move tells the moved user who moved them and reports them in the target channel', async () => {
    const { server, voice, other, ids } = seedRoles();
    const socket = io(svc.url, { transports: ['websocket'], auth: { token: svc.signIn(ids.member) }, forceNew: true });
    await svc.waitForSockets(ids.member);
    const moved = new Promise<unknown>((resolve) => socket.once('voice:move', resolve));
    const presence: Array<{ channelId: string; members: Array<{ id: string }> }> = [];
    socket.on('presence', (p: (typeof presence)[number]) => presence.push(p));
    await call('POST', `/api/servers/${server.id}/members/${ids.member}/voice-move`, svc.signIn(ids.mod), {
      channelId: other.id,
    });
    expect(await moved).toEqual({ channelId: other.id, by: 'mod' });
    await expect.poll(() => presence.length).toBe(2);
    socket.disconnect();
    expect(presence.find((p) => p.channelId === other.id)!.members.map((m) => m.id)).toEqual([ids.member]);
    expect(presence.find((p) => p.channelId === voice.id)!.members.map((m) => m.id)).not.toContain(ids.member);
  });
});

describe('pictures', () => {
  it('gives every new picture of a user a higher version, also after a removal', async () => {
    const ada = svc.seedUser({ username: 'ada' });
    const token = svc.signIn(ada.id);
    const upload = async () => {
      const response = await fetch(`${svc.url}/api/me/avatar`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'image/jpeg' },
        body: new Uint8Array([0xff, 0xd8, 0xff]),
      });
      return ((await response.json()) as { avatar_version: number }).avatar_version;
    };
    expect(await upload()).toBe(1);
    expect(await upload()).toBe(2);
    const removed = (await call('DELETE', '/api/me/avatar', token)).json as { avatar_version: number };
    expect(removed.avatar_version).toBe(0);
    expect(await upload()).toBe(3);
  });
});

describe('voice room tokens', () => {
  it('are signed for the media server when its key pair is set: the caller, the channel as room', async () => {
    const signed = await startTestService({ mediaUrl: 'ws://127.0.0.1:7880', mediaApiKey: 'k1', mediaApiSecret: 's1' });
    try {
      const ada = signed.seedUser({ username: 'ada', display_name: 'Ada L' });
      const { channels } = signed.seedServer('S', ada.id);
      const voice = channels.find((c) => c.type === 'voice')!.id;
      const response = await fetch(`${signed.url}/api/channels/${voice}/token`, {
        method: 'POST',
        headers: { Authorization: `Bearer ${signed.signIn(ada.id)}` },
      });
      const grant = (await response.json()) as { token: string; url: string };
      expect(grant.url).toBe('ws://127.0.0.1:7880');
      const [header, claims, signature] = grant.token.split('.') as [string, string, string];
      const expected = createHmac('sha256', 's1').update(`${header}.${claims}`).digest('base64url');
      expect(signature).toBe(expected);
      expect(JSON.parse(Buffer.from(claims, 'base64url').toString())).toMatchObject({
        iss: 'k1',
        sub: ada.id,
        name: 'Ada L',
        video: { room: voice, roomJoin: true, canPublish: true, canSubscribe: true },
      });
    } finally {
      await signed.stop();
    }
  });
});

describe('screen share tokens', () => {
  it("put the picture, its sound and each watcher in the channel's share room under identities of their own", async () => {
    const signed = await startTestService({ mediaUrl: 'ws://127.0.0.1:7880', mediaApiKey: 'k1', mediaApiSecret: 's1' });
    try {
      const ada = signed.seedUser({ username: 'ada', display_name: 'Ada' });
      const bob = signed.seedUser({ username: 'bob', display_name: 'Bob' });
      const { channels } = signed.seedServer('S', ada.id, [bob.id]);
      const voice = channels.find((c) => c.type === 'voice')!.id;
      const post = async (path: string, userId: string) =>
        (await fetch(`${signed.url}${path}`, {
          method: 'POST',
          headers: { Authorization: `Bearer ${signed.signIn(userId)}` },
        }).then((r) => r.json())) as Record<string, string>;
      const claims = (token: string) => JSON.parse(Buffer.from(token.split('.')[1]!, 'base64url').toString());
      const start = await post(`/api/channels/${voice}/screen/start`, ada.id);
      const watch = await post(`/api/channels/${voice}/screen/watch`, bob.id);
      const room = `screen-${voice}`;
      expect(claims(start.token!)).toMatchObject({ sub: `${ada.id}:screen`, video: { room, canPublish: true } });
      expect(claims(start.audioToken!)).toMatchObject({
        sub: `${ada.id}:screen-audio`,
        video: { room, canPublish: true },
      });
      expect(claims(watch.token!)).toMatchObject({ sub: `${bob.id}:watch`, video: { room, canPublish: false } });
    } finally {
      await signed.stop();
    }
  });
});
