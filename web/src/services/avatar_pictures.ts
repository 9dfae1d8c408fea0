// Pictures of people, one object URL per user and picture version. A failed load is forgotten,
// so the next display tries again. Versions of a user only go up; when one is seen going down
// (a removal, or a service that counts again), the user's kept pictures are forgotten, so that
// a version number given again never shows the picture kept for its earlier use.

import { usePeopleStore } from '../stores/people';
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

function forgetPicturesOf(userId: Id): void {
  for (const key of [...cache.keys()]) if (key.startsWith(`${userId}:`)) cache.delete(key);
}

usePeopleStore.subscribe((state, previous) => {
  if (state.avatars === previous.avatars) return;
  for (const [userId, version] of Object.entries(state.avatars)) {
    if (version < (previous.avatars[userId] ?? 0)) forgetPicturesOf(userId);
  }
});
