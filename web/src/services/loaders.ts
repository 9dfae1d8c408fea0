// Loaders shared by several screens. Errors go to the caller; an answer that arrives after the
// current server changed is dropped.

import { selectedServerId, openTextChannelId, useNavigationStore } from '../stores/navigation';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { api } from './api';
import { beginChannelFetch } from './live_channel_updates';
import type { ServerChannel } from './records';

function currentServer(): string | null {
  return selectedServerId(useNavigationStore.getState().route);
}

export async function loadServers(): Promise<void> {
  const servers = await api.listServers();
  useServersStore.getState().setServers(servers);
  const { route, selectServer } = useNavigationStore.getState();
  const current = selectedServerId(route);
  if (!servers.some((s) => s.id === current)) selectServer(servers[0]?.id ?? null, route.kind === 'home');
}

export async function loadFriends(): Promise<void> {
  usePeopleStore.getState().setRelations(await api.listFriends());
}

export async function loadChannels(): Promise<void> {
  const serverId = currentServer();
  if (!serverId) return;
  const fetching = beginChannelFetch();
  let channels: ServerChannel[];
  try {
    channels = await api.listChannels(serverId);
    if (currentServer() !== serverId) return;
    useServersStore.getState().setChannels(channels);
    fetching.replay();
  } finally {
    fetching.end();
  }
  const open = openTextChannelId(useNavigationStore.getState().route);
  if (open !== null && !channels.some((c) => c.id === open)) useNavigationStore.getState().showTextChannel(null);
}

export async function loadSounds(): Promise<void> {
  const serverId = currentServer();
  if (!serverId) return;
  const sounds = await api.listSounds(serverId);
  if (currentServer() !== serverId) return;
  useServersStore.getState().setSounds(sounds);
}
