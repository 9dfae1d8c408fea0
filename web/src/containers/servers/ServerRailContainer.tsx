import { useState } from 'react';
import { ServerRail } from '../../components/servers/ServerRail';
import { useMessagesStore } from '../../stores/messages';
import { selectedServerId, useNavigationStore } from '../../stores/navigation';
import { usePeopleStore } from '../../stores/people';
import { useServersStore } from '../../stores/servers';
import { AddServerContainer } from './AddServerContainer';
import { homeDot, serverDot } from './rail_dots';

export function ServerRailContainer() {
  const servers = useServersStore((s) => s.servers);
  const currentServerId = useNavigationStore((s) => selectedServerId(s.route));
  const home = useNavigationStore((s) => s.route.kind === 'home');
  const unread = useMessagesStore((s) => s.unread);
  const incoming = usePeopleStore((s) => s.relations.incoming.length);
  const [adding, setAdding] = useState(false);
  return (
    <>
      <ServerRail
        homeActive={home}
        homeDot={homeDot(unread, incoming, home)}
        servers={servers.map((server) => ({
          id: server.id,
          name: server.name,
          active: !home && server.id === currentServerId,
          dot: serverDot(server.id, unread, { currentServerId, home }),
        }))}
        onHome={() => useNavigationStore.getState().showHome()}
        onSelect={(id) => useNavigationStore.getState().selectServer(id)}
        onAdd={() => setAdding(true)}
      />
      {adding && <AddServerContainer onClose={() => setAdding(false)} />}
    </>
  );
}
