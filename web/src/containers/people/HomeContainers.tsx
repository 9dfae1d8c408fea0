// The home view wired to the stores: the sidebar with the friends and their threads, and the
// friends page. Every change goes through the service and is followed by a fresh load of the
// relations, so both sides of a friendship show the service's own answer.

import { useMemo } from 'react';
import { FriendsPage, type FriendActions } from '../../components/people/FriendsPage';
import { HomeSidebar } from '../../components/people/HomeSidebar';
import { api } from '../../services/api';
import { thenReloadFriends } from '../../services/loaders';
import { dmConversationId, type Id } from '../../services/records';
import { useMessagesStore } from '../../stores/messages';
import { useNavigationStore } from '../../stores/navigation';
import { usePeopleStore } from '../../stores/people';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { PersonAvatar } from '../PersonAvatar';
import { friendStatusText, sortedFriends } from './relations';

export function HomeSidebarContainer() {
  const relations = usePeopleStore((s) => s.relations);
  const peerId = useNavigationStore((s) => s.route.peerId);
  const unread = useMessagesStore((s) => s.unread);
  const hasServers = useServersStore((s) => s.servers.length > 0);
  const friends = useMemo(() => sortedFriends(relations.friends), [relations.friends]);
  return (
    <HomeSidebar
      friends={friends}
      incomingCount={relations.incoming.length}
      openPeerId={peerId}
      isUnread={(userId) => unread[dmConversationId(userId)] !== undefined}
      hasServers={hasServers}
      avatar={(person) => (
        <PersonAvatar userId={person.id} name={person.display_name} size="sm" online={person.online} />
      )}
      onFriends={() => useNavigationStore.getState().showDm(null)}
      onDm={(userId) => useNavigationStore.getState().showDm(userId)}
    />
  );
}

export const friendActions: FriendActions = {
  message: (userId: Id) => useNavigationStore.getState().showDm(userId),
  remove: (userId) => thenReloadFriends(api.removeFriend(userId)),
  block: (userId) => thenReloadFriends(api.blockUser(userId)),
  accept: (userId) => thenReloadFriends(api.acceptFriend(userId)),
  unblock: (userId) => thenReloadFriends(api.unblockUser(userId)),
  request: (username) => thenReloadFriends(api.sendFriendRequest(username)),
};

export function FriendsPageContainer() {
  const relations = usePeopleStore((s) => s.relations);
  const username = useSessionStore((s) => s.user?.username ?? '');
  const friends = useMemo(() => sortedFriends(relations.friends), [relations.friends]);
  return (
    <FriendsPage
      relations={relations}
      sortedFriends={friends}
      ownUsername={username}
      statusText={friendStatusText}
      avatar={(person, withDot) => (
        <PersonAvatar userId={person.id} name={person.display_name} online={withDot ? person.online : undefined} />
      )}
      actions={friendActions}
    />
  );
}
