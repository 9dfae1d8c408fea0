// Loaders shared by several screens. Errors go to the caller; an answer that arrives after the
// current server changed is dropped.

import { useAppStore } from '../stores/app';
import { api } from './api';

export async function loadServers(): Promise<void> {
  const servers = await api.listServers();
  const store = useAppStore.getState();
  store.setServers(servers);
  const current = store.currentServerId;
  if (!servers.some((s) => s.id === current)) {
    useAppStore.getState().selectServer(servers[0]?.id ?? null, useAppStore.getState().home);
  }
}

export async function loadFriends(): Promise<void> {
  useAppStore.getState().setRelations(await api.listFriends());
}

export async function loadChannels(): Promise<void> {
  const serverId = useAppStore.getState().currentServerId;
  if (!serverId) return;
  const channels = await api.listChannels(serverId);
  const store = useAppStore.getState();
  if (store.currentServerId !== serverId) return;
  store.setChannels(channels);
  const open = store.activeTextChannelId;
  if (open !== null && !channels.some((c) => c.id === open)) useAppStore.getState().showTextChannel(null);
}

export async function loadSounds(): Promise<void> {
  const serverId = useAppStore.getState().currentServerId;
  if (!serverId) return;
  const sounds = await api.listSounds(serverId);
  const store = useAppStore.getState();
  if (store.currentServerId !== serverId) return;
  store.setSounds(sounds);
}
