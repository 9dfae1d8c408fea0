// The record stored as "morvo-app" (version 0): the server address, the token, the account and
// the chosen server, the only parts of the session that survive a restart. They live in two
// stores now (session and navigation) but are still stored as one record of the same shape, so
// what an earlier version stored keeps loading. The record is read once when the first of the
// two stores is created (local storage answers synchronously, so the first render already sees
// it) and written whole after every change of either store.

import type { Id, User } from '../services/records';
import { launchServerUrl } from '../shell/bridge';
import { softLocalStorage } from './persist_storage';

export const kAppRecordKey = 'morvo-app';
const kAppRecordVersion = 0;

/**
 * The service's own address, used until the user types another or the service announces one.
 * A reserved name that never resolves stands here until the service's public address is known.
 */
export const defaultServerUrl = 'https://morvo.invalid';

export interface AppRecord {
  serverUrl: string;
  token: string | null;
  user: User | null;
  currentServerId: Id | null;
}

function defaults(): AppRecord {
  return { serverUrl: defaultServerUrl, token: null, user: null, currentServerId: null };
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/**
 * What is stored, over the defaults. An entry that is missing, not JSON or of another version
 * leaves the defaults; a field of the wrong type keeps its default.
 */
function readStored(): AppRecord {
  const record = defaults();
  const text = softLocalStorage.getItem(kAppRecordKey);
  if (typeof text !== 'string' || text === '') return record;
  let entry: unknown;
  try {
    entry = JSON.parse(text);
  } catch {
    console.warn(`storage: "${kAppRecordKey}" is not JSON, starting signed out`);
    return record;
  }
  if (!isObject(entry) || !isObject(entry.state)) return record;
  if (typeof entry.version === 'number' && entry.version !== kAppRecordVersion) {
    console.warn(`storage: "${kAppRecordKey}" has version ${entry.version}, starting signed out`);
    return record;
  }
  const { serverUrl, token, user, currentServerId } = entry.state;
  if (typeof serverUrl === 'string') record.serverUrl = serverUrl;
  if (typeof token === 'string' || token === null) record.token = token;
  if (isObject(user) || user === null) record.user = user as User | null;
  if (typeof currentServerId === 'string' || currentServerId === null) record.currentServerId = currentServerId;
  return record;
}

/**
 * What is stored, with the address the program was started with in place of the stored one.
 * Starting against another service also starts signed out: the stored token and account belong
 * to the old service and must not be sent to the new one.
 */
function readAtLaunch(): AppRecord {
  const record = readStored();
  const launchUrl = launchServerUrl();
  if (launchUrl === null) return record;
  const bare = (url: string) => url.replace(/\/+$/, '');
  if (bare(launchUrl) === bare(record.serverUrl)) return record;
  return { ...defaults(), serverUrl: launchUrl };
}

let current: AppRecord | null = null;

/** The record as loaded from storage (then as last written). */
export function storedAppRecord(): AppRecord {
  current ??= readAtLaunch();
  return { ...current };
}

/** Replaces the given fields of the record and writes it. */
export function writeAppRecord(part: Partial<AppRecord>): void {
  const next: AppRecord = { ...storedAppRecord(), ...part };
  current = next;
  softLocalStorage.setItem(
    kAppRecordKey,
    JSON.stringify({
      state: {
        serverUrl: next.serverUrl,
        token: next.token,
        user: next.user,
        currentServerId: next.currentServerId,
      },
      version: kAppRecordVersion,
    }),
  );
}
