import { useEffect, useState } from 'react';
import { Avatar, type AvatarProps } from '../components/Avatar';
import { fetchAvatarUrl } from '../services/avatar_pictures';
import { usePeopleStore } from '../stores/people';

/** `Avatar` of a user, with their picture once the latest known version has loaded. */
export function PersonAvatar({ userId, ...props }: Omit<AvatarProps, 'picture'> & { userId: string }) {
  const version = usePeopleStore((s) => s.avatars[userId] ?? 0);
  const [loaded, setLoaded] = useState<{ key: string; url: string } | null>(null);
  const key = `${userId}:${version}`;
  useEffect(() => {
    if (version <= 0) return undefined;
    let live = true;
    fetchAvatarUrl(userId, version).then(
      (url) => {
        if (live) setLoaded({ key: `${userId}:${version}`, url });
      },
      () => undefined,
    );
    return () => {
      live = false;
      // The version may come back later (removed, then counted again): its old picture must
      // not show while the new one loads.
      setLoaded(null);
    };
  }, [userId, version]);
  return <Avatar {...props} picture={loaded?.key === key ? loaded.url : null} />;
}
