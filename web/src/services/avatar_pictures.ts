// Pictures of people, one object URL per user and picture version. A failed load is forgotten,
// so the next display tries again.

import { api } from './api';
import type { Id } from './records';

const cache = new Map<string, Promise<string>>();

export function fetchAvatarUrl(userId: Id, version: number): Promise<string> {
  const key = `${userId}:${version}`;
  let url = cache.get(key);
  if (!url) {
    url = api.fetchAvatar(userId, version).then((blob) => URL.createObjectURL(blob));
    url.catch(() => cache.delete(key));
    cache.set(key, url);
  }
  return url;
}
