// Loaders shared by several screens. Errors go to the caller; an answer that arrives after the
// current server changed is dropped.

import { selectedServerId, openTextChannelId, useNavigationStore } from '../stores/navigation';
import { usePeopleStore } from '../stores/people';
import { useServersStore } from '../stores/servers';
import { api } from './api';
import { beginChannelFetch } from './live_channel_updates';
import type { ServerChannel } from './records';

/**
 * Runs an action against the service, then the reload that shows its result. The action's own
 * failure goes to the caller; once it succeeded, a failed reload is only logged under `tag`:
 * reported as a failure, the action would leave its field filled or its dialog open, and a second
 * press would repeat what already happened (a second channel, a second request).
 */
export async function thenReload<T>(action: Promise<T>, reload: () => Promise<void>, tag: string): Promise<T> {
  const result = await action;
  await reload().catch((error: unknown) =>
    console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`),
  );
  return result;
}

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

/** A friendship change, then a fresh load of the relations. */
export function thenReloadFriends<T>(action: Promise<T>): Promise<T> {
  return thenReload(action, loadFriends, 'reloading friends after a change');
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
