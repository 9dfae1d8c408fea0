// The service's base address and the public address it announces.
//
// Requests go to the stored address with every trailing "/" removed. The service may announce a
// public address (its `publicUrl`); it replaces the stored one, but only when it is an http(s)
// address and would not turn an https address into plain http. An announcement belongs to the
// address it was asked of: when the user switches servers it is dropped and asked for again.

import { useSessionStore } from '../stores/session';

export function trimTrailingSlashes(address: string): string {
  return address.replace(/\/+$/, '');
}

export function baseAddress(serverUrl: string = useSessionStore.getState().serverUrl): string {
  return trimTrailingSlashes(serverUrl);
}

function parseHttpUrl(text: string): URL | null {
  try {
    const url = new URL(text);
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null;
  } catch {
    return null;
  }
}

/** True for an absolute http: or https: address, the only kind opened outside the program. */
export function isHttpUrl(text: string): boolean {
  return parseHttpUrl(text) !== null;
}

/**
 * Where the realtime socket connects: the origin of the base address, with any path of the base
 * address in front of "/socket.io", so a path never becomes a Socket.IO namespace.
 */
export function socketTarget(serverUrl: string): { origin: string; path: string } {
  const base = trimTrailingSlashes(serverUrl);
  const url = parseHttpUrl(base);
  if (!url) return { origin: base, path: '/socket.io' };
  const prefix = trimTrailingSlashes(url.pathname);
  return { origin: url.origin, path: `${prefix}/socket.io` };
}

interface Announcement {
  /** Base addresses this announcement is valid for: the one asked and the announced one. */
  bases: ReadonlySet<string>;
  publicUrl: string;
}

let announcement: Announcement | null = null;
let generation = 0;

/** Decides whether an announced address may replace `current`; returns it trimmed, or null. */
export function acceptablePublicUrl(announced: unknown, current: string): string | null {
  if (typeof announced !== 'string' || announced.trim() === '') return null;
  const candidate = trimTrailingSlashes(announced.trim());
  const url = parseHttpUrl(candidate);
  if (!url) return null;
  const currentUrl = parseHttpUrl(trimTrailingSlashes(current));
  if (currentUrl?.protocol === 'https:' && url.protocol !== 'https:') return null;
  return candidate;
}

/** The public address when one was announced for the current server, else `address`; no trailing "/". */
export function publicBase(address: string = useSessionStore.getState().serverUrl): string {
  const base = trimTrailingSlashes(address);
  if (announcement && announcement.bases.has(base)) return announcement.publicUrl;
  return base;
}

export function inviteLink(inviteCode: string): string {
  return `${publicBase()}/davet/${inviteCode}`;
}

/** Forgets the announcement (the server address changed, or a test starts over). */
export function forgetPublicUrl(): void {
  announcement = null;
  generation += 1;
}

type AuthConfigFetcher = () => Promise<{ publicUrl?: unknown }>;

/**
 * Asks the service for its public address and adopts it. Failures are silent and the stored
 * address stays; an answer that arrives after the address changed is dropped.
 */
export async function applyPublicUrl(fetchConfig: AuthConfigFetcher): Promise<void> {
  const mine = ++generation;
  const askedBase = baseAddress();
  let config: { publicUrl?: unknown };
  try {
    config = await fetchConfig();
  } catch {
    return;
  }
  if (mine !== generation || baseAddress() !== askedBase) return;
  const accepted = acceptablePublicUrl(config.publicUrl, askedBase);
  if (accepted === null) return;
  announcement = { bases: new Set([askedBase, accepted]), publicUrl: accepted };
  if (askedBase !== accepted) useSessionStore.getState().setServerUrl(accepted);
}

const kRefreshDelayMs = 600;
let refreshTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Keeps the announcement tied to the server address: when the user edits the address, the old
 * announcement is dropped at once and asked for again once typing pauses. Returns the stop
 * function.
 */
export function followServerAddress(fetchConfig: AuthConfigFetcher, delayMs = kRefreshDelayMs): () => void {
  const unsubscribe = useSessionStore.subscribe((state, previous) => {
    if (state.serverUrl === previous.serverUrl) return;
    const base = trimTrailingSlashes(state.serverUrl);
    if (announcement?.bases.has(base)) return;
    forgetPublicUrl();
    if (refreshTimer) clearTimeout(refreshTimer);
    refreshTimer = setTimeout(() => {
      refreshTimer = null;
      void applyPublicUrl(fetchConfig);
    }, delayMs);
  });
  return () => {
    unsubscribe();
    if (refreshTimer) clearTimeout(refreshTimer);
    refreshTimer = null;
  };
}
