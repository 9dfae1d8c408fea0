// The chat service's test double: an HTTP + Socket.IO server in memory on the loopback address,
// started by the tests. It answers every request the client makes, pushes the realtime events
// the client relies on, and has a control side for tests (seeding, the e-mailed codes, one-time
// codes, failure and delay injection, forced disconnects, a request log). It is a test tool:
// nothing persists and it does nothing the client does not call.

import { createServer, type IncomingMessage, type Server as HttpServer, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import { Server as IoServer, type Socket } from 'socket.io';
import { callerOf, defaultConfig, kNotLoggedIn, type Core, type ServiceConfig } from './core';
import {
  HttpError,
  json,
  kCorsHeaders,
  matchesInjection,
  readBody,
  Router,
  send,
  type Injection,
  type LoggedRequest,
  type RequestContext,
} from './http';
import { addAccountRoutes } from './routes_account';
import { addMediaRoutes } from './routes_media';
import { addMessageRoutes } from './routes_messages';
import { addPeopleRoutes } from './routes_people';
import { addServerRoutes } from './routes_servers';
import { dmKey, State, type ChannelRec, type MessageRec, type ServerRec, type UserRec } from './state';
import { totpCode } from './totp';

export type { Injection, LoggedRequest, ServiceConfig };

const kBodyLimitBytes = 16 * 1024 * 1024;

export interface SeedUser {
  username: string;
  password?: string;
  email?: string;
  display_name?: string;
  is_admin?: boolean;
  /** Turns on two-step verification with a fresh secret (read it from the returned record). */
  twoFactor?: boolean;
}

export class TestService implements Core {
  readonly state = new State();
  readonly config: ServiceConfig;
  readonly requests: LoggedRequest[] = [];
  private readonly injections: Injection[] = [];
  private readonly router = new Router();
  private readonly http: HttpServer;
  private readonly io: IoServer;
  private port = 0;

  constructor(config: Partial<ServiceConfig> = {}) {
    this.config = { ...defaultConfig, ...config };
    addAccountRoutes(this.router, this);
    addServerRoutes(this.router, this);
    addMessageRoutes(this.router, this);
    addPeopleRoutes(this.router, this, (id) => this.isOnline(id));
    addMediaRoutes(this.router, this);
    this.http = createServer((req, res) => void this.handle(req, res));
    this.io = new IoServer(this.http, { cors: { origin: '*' }, transports: ['websocket'] });
    this.io.use((socket, next) => {
      const token = (socket.handshake.auth as { token?: unknown }).token;
      const session = typeof token === 'string' ? this.state.sessions.get(token) : undefined;
      const user = session ? this.state.users.get(session.userId) : undefined;
      if (!session || !user || user.disabled_at !== null) {
        next(new Error(kNotLoggedIn));
        return;
      }
      socket.data.userId = user.id;
      socket.data.token = session.token;
      next();
    });
    this.io.on('connection', (socket) => this.onSocket(socket));
  }

  /** Starts listening on 127.0.0.1 (a free port unless given); resolves with the base address. */
  async start(port = 0): Promise<string> {
    await new Promise<void>((resolve, reject) => {
      this.http.once('error', reject);
      this.http.listen(port, '127.0.0.1', () => resolve());
    });
    this.port = (this.http.address() as AddressInfo).port;
    return this.url;
  }

  async stop(): Promise<void> {
    this.io.disconnectSockets(true);
    const closed = new Promise<void>((resolve) => this.io.close(() => resolve()));
    // Idle keep-alive connections would hold the close until they time out.
    this.http.closeAllConnections();
    await closed;
  }

  get url(): string {
    return `http://127.0.0.1:${this.port}`;
  }

  // Core, used by the routes.

  caller(ctx: RequestContext) {
    return callerOf(this.state, ctx);
  }

  toUser(userId: string, event: string, payload?: unknown): void {
    if (payload === undefined) this.io.to(`user:${userId}`).emit(event);
    else this.io.to(`user:${userId}`).emit(event, payload);
  }

  toServer(serverId: string, event: string, payload?: unknown): void {
    if (payload === undefined) this.io.to(`server:${serverId}`).emit(event);
    else this.io.to(`server:${serverId}`).emit(event, payload);
  }

  endSession(token: string): void {
    this.state.sessions.delete(token);
    for (const socket of this.io.sockets.sockets.values()) {
      if (socket.data.token === token) socket.disconnect(true);
    }
  }

  endSessionsOf(userId: string, exceptToken?: string): void {
    for (const session of [...this.state.sessions.values()]) {
      if (session.userId === userId && session.token !== exceptToken) this.endSession(session.token);
    }
  }

  joinServerRooms(userId: string): void {
    for (const socket of this.io.sockets.sockets.values()) {
      if (socket.data.userId !== userId) continue;
      for (const server of this.state.serversOf(userId)) void socket.join(`server:${server.id}`);
    }
  }

  leaveServerRoom(userId: string, serverId: string): void {
    for (const socket of this.io.sockets.sockets.values()) {
      if (socket.data.userId === userId) void socket.leave(`server:${serverId}`);
    }
  }

  broadcastPresence(channelId: string): void {
    const channel = this.state.channel(channelId);
    this.toServer(channel.server_id, 'presence', {
      channelId,
      members: channel.members.map((m) => ({ ...m })),
    });
  }

  // Control side, for tests.

  seedUser(seed: SeedUser): UserRec {
    const user = this.state.createUser({
      username: seed.username,
      email: seed.email ?? `${seed.username}@example.test`,
      password: seed.password ?? 'correct horse battery',
      display_name: seed.display_name ?? seed.username,
      is_admin: seed.is_admin ?? false,
    });
    if (seed.twoFactor) {
      user.two_factor_enabled = true;
      user.totpSecret = 'JBSWY3DPEHPK3PXP';
      user.recoveryCodes = ['recover-one', 'recover-two'];
    }
    return user;
  }

  /** A session for the user, as after a sign-in; returns its token. */
  signIn(userId: string): string {
    return this.state.openSession(userId).token;
  }

  seedServer(
    name: string,
    ownerId: string,
    memberIds: string[] = [],
    channels = [
      { type: 'text' as const, name: 'genel' },
      { type: 'voice' as const, name: 'Sohbet' },
    ],
  ): { server: ServerRec; channels: ChannelRec[] } {
    const server = this.state.createServer(name, ownerId, channels);
    for (const id of memberIds) {
      server.members.set(id, { role: 'member', joined_at: this.state.clock.iso(), serverMuted: false });
    }
    this.joinServerRooms(ownerId);
    for (const id of memberIds) this.joinServerRooms(id);
    return { server, channels: this.state.serverChannels(server.id) };
  }

  /**
   * Messages already written, oldest first, without telling anyone: in a channel (by its id) or,
   * with `peerId`, in the direct-message thread of the author and that peer.
   */
  seedMessages(authorId: string, contents: string[], place: { channelId: string } | { peerId: string }): MessageRec[] {
    const author = this.state.user(authorId);
    const conversation = 'channelId' in place ? this.state.channel(place.channelId).id : dmKey(authorId, place.peerId);
    const list = this.state.conversationMessages(conversation);
    return contents.map((content) => {
      const message: MessageRec = {
        id: this.state.id('m'),
        conversation,
        user_id: author.id,
        author_name: author.display_name,
        content,
        created_at: this.state.clock.iso(),
        edited_at: null,
        reply_to: null,
        reactions: [],
        attachments: [],
      };
      list.push(message);
      return message;
    });
  }

  befriend(a: string, b: string): void {
    this.state.befriend(a, b);
  }

  /** A report about a user, as a member would file it; returns its id. */
  seedReport(
    reporterId: string,
    aboutId: string,
    fields: { reason: string; excerpt?: string; place?: string },
  ): string {
    const id = this.state.id('r');
    this.state.reports.set(id, {
      id,
      about_user_id: aboutId,
      about_name: this.state.user(aboutId).display_name,
      reporter_name: this.state.user(reporterId).display_name,
      created_at: this.state.clock.iso(),
      ...fields,
      resolved_at: null,
    });
    return id;
  }

  /** Codes e-mailed to an address, oldest first. */
  mailedCodes(email: string): string[] {
    return this.state.mails.filter((m) => m.to === email).map((m) => m.code);
  }

  totp(secret: string, atMs?: number): string {
    return totpCode(secret, atMs);
  }

  /** Answers matching requests with a failure or a delay (see Injection). */
  inject(injection: Injection): void {
    this.injections.push({ ...injection });
  }

  clearInjections(): void {
    this.injections.length = 0;
  }

  /** Puts users into a voice channel (as the media server would report) and tells the server. */
  setVoicePresence(channelId: string, userIds: string[]): void {
    const channel = this.state.channel(channelId);
    const server = this.state.server(channel.server_id);
    const moved = new Set([...channel.members.map((m) => m.id), ...userIds]);
    channel.members = userIds.map((id) => {
      const user = this.state.user(id);
      return {
        id,
        name: user.display_name,
        serverMuted: server.members.get(id)?.serverMuted ?? false,
        ...(user.game ? { game: user.game } : {}),
      };
    });
    this.broadcastPresence(channelId);
    // Friends see "in voice" come and go.
    for (const id of moved) this.announceFriendPresence(id);
  }

  /** Sends any event to a user's sockets. */
  emitTo(userId: string, event: string, payload?: unknown): void {
    this.toUser(userId, event, payload);
  }

  /**
   * Disconnects a user's sockets: by the service ("io server disconnect", no automatic
   * reconnection) or by cutting the connection (the client reconnects by itself).
   */
  disconnectUser(userId: string, how: 'server' | 'transport' = 'server'): void {
    for (const socket of this.io.sockets.sockets.values()) {
      if (socket.data.userId !== userId) continue;
      if (how === 'server') socket.disconnect(true);
      else socket.conn.close();
    }
  }

  connectedSockets(userId?: string): number {
    return [...this.io.sockets.sockets.values()].filter((s) => userId === undefined || s.data.userId === userId).length;
  }

  /** Resolves once the user has `count` connected sockets. */
  async waitForSockets(userId: string, count = 1, timeoutMs = 5000): Promise<void> {
    const deadline = Date.now() + timeoutMs;
    while (this.connectedSockets(userId) < count) {
      if (Date.now() > deadline) throw new Error(`user ${userId} has no ${count} sockets`);
      await new Promise((r) => setTimeout(r, 10));
    }
  }

  isOnline(userId: string): boolean {
    return this.connectedSockets(userId) > 0;
  }

  // Sockets.

  private onSocket(socket: Socket): void {
    const userId = socket.data.userId as string;
    const wasOnline = this.connectedSockets(userId) > 1;
    void socket.join(`user:${userId}`);
    for (const server of this.state.serversOf(userId)) void socket.join(`server:${server.id}`);
    if (!wasOnline) this.announceFriendPresence(userId);

    socket.on('typing', (channelId: unknown) => {
      if (typeof channelId !== 'string') return;
      const channel = this.state.channels.get(channelId);
      const user = this.state.users.get(userId);
      if (!channel || !user || !this.state.servers.get(channel.server_id)?.members.has(userId)) return;
      socket.to(`server:${channel.server_id}`).emit('typing', { channelId, userId, name: user.display_name });
    });

    socket.on('servers:refresh', () => {
      for (const server of this.state.serversOf(userId)) void socket.join(`server:${server.id}`);
    });

    socket.on('disconnect', () => {
      if (!this.isOnline(userId)) this.announceFriendPresence(userId);
    });
  }

  private announceFriendPresence(userId: string): void {
    const payload = { userId, online: this.isOnline(userId), in_voice: this.state.inVoice(userId) };
    for (const friend of this.state.friendsOf(userId)) this.toUser(friend, 'friend:presence', payload);
  }

  // HTTP.

  private async handle(req: IncomingMessage, res: ServerResponse): Promise<void> {
    const url = new URL(req.url ?? '/', 'http://127.0.0.1');
    const method = req.method ?? 'GET';
    if (method === 'OPTIONS') {
      res.writeHead(204, kCorsHeaders);
      res.end();
      return;
    }
    let raw: Buffer;
    try {
      raw = await readBody(req, kBodyLimitBytes);
    } catch (error) {
      send(res, json({ error: (error as Error).message }, error instanceof HttpError ? error.status : 400));
      return;
    }
    const path = url.pathname;
    const query = Object.fromEntries(url.searchParams.entries());
    const auth = req.headers.authorization;
    const token = auth?.startsWith('Bearer ') ? auth.slice('Bearer '.length) : null;
    const contentType = String(req.headers['content-type'] ?? '');
    let parsed: unknown = null;
    if (contentType.startsWith('application/json') && raw.length > 0) {
      try {
        parsed = JSON.parse(raw.toString('utf8'));
      } catch {
        send(res, json({ error: 'The body is not JSON' }, 400));
        return;
      }
    }
    const session = token ? this.state.sessions.get(token) : undefined;
    this.requests.push({
      method,
      path,
      query,
      headers: {
        'content-type': req.headers['content-type'],
        'accept-language': req.headers['accept-language'],
        authorization: req.headers.authorization === undefined ? undefined : 'Bearer …',
      },
      json: parsed,
      raw,
      caller: token === null ? null : (session?.userId ?? 'invalid'),
    });

    const injection = this.injections.find((i) => matchesInjection(i, method, path));
    if (injection) {
      if (injection.times !== undefined) injection.times -= 1;
      if (injection.delayMs) await new Promise((r) => setTimeout(r, injection.delayMs));
      if (injection.drop) {
        req.socket.destroy();
        return;
      }
      if (injection.status !== undefined) {
        if (injection.rawBody !== undefined) {
          res.writeHead(injection.status, { ...kCorsHeaders, 'Content-Type': 'text/plain' });
          res.end(injection.rawBody);
        } else {
          send(res, json(injection.body ?? { error: `Injected failure ${injection.status}` }, injection.status));
        }
        return;
      }
    }

    if (path === '/health') {
      send(res, json({ ok: true }));
      return;
    }
    const found = this.router.match(method, path);
    if (found === null) {
      send(res, json({ error: 'Not found' }, 404));
      return;
    }
    if (found === 'method') {
      send(res, json({ error: 'Method not allowed' }, 405));
      return;
    }
    const body =
      parsed && typeof parsed === 'object' && !Array.isArray(parsed) ? (parsed as Record<string, unknown>) : {};
    try {
      const reply = await found.handler({
        method,
        path,
        params: found.params,
        query,
        headers: req.headers,
        raw,
        body,
        token,
      });
      send(res, reply);
    } catch (error) {
      if (error instanceof HttpError) send(res, json({ error: error.message }, error.status));
      else send(res, json({ error: `Internal error: ${(error as Error).message}` }, 500));
    }
  }
}

/** Starts a fresh service on a free loopback port. */
export async function startTestService(config: Partial<ServiceConfig> = {}): Promise<TestService> {
  const service = new TestService(config);
  await service.start();
  return service;
}
