// Puts every account store back to its initial state, for tests that share one module instance.

import { initialMessagesData, useMessagesStore } from '../stores/messages';
import { initialNavigationData, useNavigationStore } from '../stores/navigation';
import { initialPeopleData, usePeopleStore } from '../stores/people';
import { initialServersData, useServersStore } from '../stores/servers';
import { initialSessionData, useSessionStore, type SessionData } from '../stores/session';

export function resetStores(session: Partial<SessionData> = {}): void {
  useNavigationStore.setState(initialNavigationData());
  useServersStore.setState(initialServersData());
  useMessagesStore.setState(initialMessagesData());
  usePeopleStore.setState(initialPeopleData());
  useSessionStore.setState({ ...initialSessionData(), ...session });
}

/** Selects a server (with an open text conversation) directly, without the side effects of selectServer. */
export function placeAt(serverId: string | null, channelId: string | null = null, home = false): void {
  const { route } = useNavigationStore.getState();
  useNavigationStore.setState({
    route: {
      kind: home ? 'home' : 'server',
      peerId: route.peerId,
      server: serverId === null ? null : { serverId, channelId },
    },
  });
}
