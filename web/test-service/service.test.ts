// The rules of the service test double that the client relies on and the client tests do not
// already pin down: paging, time order, CORS, the refused handshake text.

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
