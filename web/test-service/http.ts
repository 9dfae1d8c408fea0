// The HTTP side of the service test double: routing, CORS on every answer, JSON bodies, failure
// and delay injection, and the request log.

import type { IncomingMessage, ServerResponse } from 'node:http';

export class HttpError extends Error {
  constructor(
    readonly status: number,
    message: string,
  ) {
    super(message);
  }
}

export interface LoggedRequest {
  method: string;
  path: string;
  query: Record<string, string>;
  headers: Record<string, string | undefined>;
  /** Parsed JSON body, or null. */
  json: unknown;
  /** Raw body bytes (also for JSON bodies). */
  raw: Buffer;
  /** Whose token the call carried: a user id, "invalid", or null without a token. */
  caller: string | null;
}

export interface Injection {
  method?: string;
  /** Exact path (without query) or a pattern. */
  path: string | RegExp;
  status?: number;
  /** Answered as JSON; `rawBody` is answered as text instead when given. */
  body?: unknown;
  rawBody?: string;
  delayMs?: number;
  /** How many calls it applies to; unlimited when absent. */
  times?: number;
  /** Closes the connection without an answer. */
  drop?: boolean;
}

export type Reply =
  { kind: 'json'; status: number; body: unknown } | { kind: 'bytes'; status: number; type: string; bytes: Buffer };

export function json(body: unknown, status = 200): Reply {
  return { kind: 'json', status, body };
}

export function bytes(data: Buffer, type: string): Reply {
  return { kind: 'bytes', status: 200, type, bytes: data };
}

export interface RequestContext {
  method: string;
  path: string;
  params: Record<string, string>;
  query: Record<string, string>;
  headers: IncomingMessage['headers'];
  raw: Buffer;
  /** The JSON body; an empty object when there is none. */
  body: Record<string, unknown>;
  token: string | null;
}

export type Handler = (ctx: RequestContext) => Reply | Promise<Reply>;

interface Route {
  method: string;
  pattern: RegExp;
  names: string[];
  handler: Handler;
}

export class Router {
  private readonly routes: Route[] = [];

  add(method: string, path: string, handler: Handler): void {
    const names: string[] = [];
    const pattern = new RegExp(
      '^' +
        path.replace(/[.*+?^$()|[\]\\]/g, '\\$&').replace(/\{(\w+)\}/g, (_, name: string) => {
          names.push(name);
          return '([^/]+)';
        }) +
        '$',
    );
    this.routes.push({ method, pattern, names, handler });
  }

  match(method: string, path: string): { handler: Handler; params: Record<string, string> } | 'method' | null {
    let pathMatched = false;
    for (const route of this.routes) {
      const m = route.pattern.exec(path);
      if (!m) continue;
      pathMatched = true;
      if (route.method !== method) continue;
      const params: Record<string, string> = {};
      route.names.forEach((name, i) => (params[name] = decodeURIComponent(m[i + 1]!)));
      return { handler: route.handler, params };
    }
    return pathMatched ? 'method' : null;
  }
}

export const kCorsHeaders: Record<string, string> = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, PUT, PATCH, DELETE, OPTIONS',
  'Access-Control-Allow-Headers': 'Authorization, Content-Type, Accept-Language',
  'Access-Control-Max-Age': '600',
};

export function send(res: ServerResponse, reply: Reply): void {
  if (reply.kind === 'json') {
    const text = JSON.stringify(reply.body);
    res.writeHead(reply.status, { ...kCorsHeaders, 'Content-Type': 'application/json; charset=utf-8' });
    res.end(text);
  } else {
    res.writeHead(reply.status, { ...kCorsHeaders, 'Content-Type': reply.type });
    res.end(reply.bytes);
  }
}

export async function readBody(req: IncomingMessage, limitBytes: number): Promise<Buffer> {
  const chunks: Buffer[] = [];
  let size = 0;
  for await (const chunk of req) {
    size += (chunk as Buffer).length;
    if (size > limitBytes) throw new HttpError(413, 'Request too large');
    chunks.push(chunk as Buffer);
  }
  return Buffer.concat(chunks);
}

export function matchesInjection(injection: Injection, method: string, path: string): boolean {
  if (injection.method && injection.method !== method) return false;
  if (injection.times !== undefined && injection.times <= 0) return false;
  return typeof injection.path === 'string' ? injection.path === path : injection.path.test(path);
}
