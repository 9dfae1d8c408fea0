// What the server screens do against the service, each followed by the reload that shows its
// result. Errors go to the caller, which shows them where the screen says.

import { api } from '../../services/api';
import { loadChannels, loadServers } from '../../services/loaders';
import type { ChannelType, Id } from '../../services/records';
import { requestServerRooms } from '../../services/realtime';
import { inviteLink } from '../../services/server_address';
import { useNavigationStore } from '../../stores/navigation';

function logFailure(tag: string): (error: unknown) => void {
  return (error) => console.warn(`${tag}: ${error instanceof Error ? error.message : String(error)}`);
}

/**
 * After a create or join succeeded: the server exists, so the dialog closes and the server is
 * selected even when the reload of the list fails (a second press would make a second server).
 */
async function enterServer(id: Id): Promise<void> {
  await loadServers().catch(logFailure('reloading servers after adding one'));
  requestServerRooms();
  useNavigationStore.getState().selectServer(id);
}

export async function createServer(name: string, template: string): Promise<void> {
  const { id } = await api.createServer(name, template);
  await enterServer(id);
}

export async function joinServer(code: string): Promise<void> {
  const { id } = await api.joinServer(code.trim());
  await enterServer(id);
}

export async function copyInviteLink(inviteCode: string): Promise<void> {
  await navigator.clipboard.writeText(inviteLink(inviteCode));
}

export async function createChannel(serverId: Id, name: string, type: ChannelType): Promise<void> {
  await api.createChannel(serverId, name, type);
  await loadChannels();
}

export async function renameChannel(channelId: Id, name: string): Promise<void> {
  await api.renameChannel(channelId, name);
  await loadChannels();
}

export async function deleteChannel(channelId: Id): Promise<void> {
  await api.deleteChannel(channelId);
  await loadChannels();
}

export async function renameServer(serverId: Id, name: string): Promise<void> {
  await api.renameServer(serverId, name);
  await loadServers();
}

export async function regenerateInvite(serverId: Id): Promise<void> {
  await api.regenerateInvite(serverId);
  await loadServers();
}

export async function deleteServer(serverId: Id): Promise<void> {
  await api.deleteServer(serverId);
  await loadServers();
}

export async function leaveServer(serverId: Id, userId: Id): Promise<void> {
  await api.removeMember(serverId, userId);
  await loadServers();
}
