// The main screen's wiring until the full layout lands: signed out it shows the sign-in form,
// signed in the account, its servers and the messages that arrive live. What it starts on
// mount (the public address) and on token changes (socket, servers, friends, account) is what
// the full screen keeps; the summary view is the part to replace.

import { useEffect } from 'react';
import { SignedInSummary } from '../components/SignedInSummary';
import { api } from '../services/api';
import { loadFriends, loadServers } from '../services/loaders';
import { connectRealtime, disconnectRealtime } from '../services/realtime';
import { applyPublicUrl, followServerAddress } from '../services/server_address';
import { useAppStore } from '../stores/app';
import { SignInContainer } from './SignInContainer';

function logFailure(tag: string): (error: unknown) => void {
  return (error) => console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`);
}

export function App() {
  const token = useAppStore((s) => s.token);
  const user = useAppStore((s) => s.user);
  const servers = useAppStore((s) => s.servers);
  const arrived = useAppStore((s) => s.arrived);
  const unread = useAppStore((s) => s.unread);

  useEffect(() => {
    void applyPublicUrl(api.authConfig);
    return followServerAddress(api.authConfig);
  }, []);

  useEffect(() => {
    if (!token) return undefined;
    connectRealtime();
    loadServers().catch(logFailure('loading servers'));
    loadFriends().catch(logFailure('loading friends'));
    api
      .me()
      .then((me) => useAppStore.getState().setUser(me))
      .catch(logFailure('loading account'));
    return () => disconnectRealtime();
  }, [token]);

  if (!token) return <SignInContainer />;
  const latest = Object.values(arrived)
    .flat()
    .sort((a, b) => (a.created_at < b.created_at ? -1 : 1));
  return (
    <SignedInSummary
      displayName={user?.display_name ?? ''}
      serverNames={servers.map((s) => s.name)}
      messages={latest.map((m) => ({ id: m.id, author: m.author_name, content: m.content }))}
      unreadCount={Object.keys(unread).length}
      onSignOut={() => {
        api.logout().catch(logFailure('signing out'));
        useAppStore.getState().logout();
      }}
    />
  );
}
