// What the server screens do against the service, each followed by the reload that shows its
// result. An action's errors go to the caller, which shows them where the screen says; a reload
// that fails after the action succeeded is only logged (see thenReload).

import { api } from '../../services/api';
import { copyText } from '../../services/clipboard';
import { loadChannels, loadServers, thenReload } from '../../services/loaders';
import type { ChannelType, Id } from '../../services/records';
import { requestServerRooms } from '../../services/realtime';
import { inviteLink } from '../../services/server_address';
import { useNavigationStore } from '../../stores/navigation';

/**
 * After a create or join succeeded: the server exists, so the dialog closes and the server is
 * selected even when the reload of the list fails (a second press would make a second server).
 */
async function enterServer(id: Id): Promise<void> {
  await thenReload(Promise.resolve(), loadServers, 'reloading servers after adding one');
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
  await copyText(inviteLink(inviteCode));
}

export async function createChannel(serverId: Id, name: string, type: ChannelType): Promise<void> {
  await thenReload(api.createChannel(serverId, name, type), loadChannels, 'reloading channels after creating one');
}

export async function renameChannel(channelId: Id, name: string): Promise<void> {
  await thenReload(api.renameChannel(channelId, name), loadChannels, 'reloading channels after a rename');
}

export async function deleteChannel(channelId: Id): Promise<void> {
  await thenReload(api.deleteChannel(channelId), loadChannels, 'reloading channels after deleting one');
}

export async function renameServer(serverId: Id, name: string): Promise<void> {
  await thenReload(api.renameServer(serverId, name), loadServers, 'reloading servers after a rename');
}

export async function regenerateInvite(serverId: Id): Promise<void> {
  await thenReload(api.regenerateInvite(serverId), loadServers, 'reloading servers after a new invite');
}

export async function deleteServer(serverId: Id): Promise<void> {
  await thenReload(api.deleteServer(serverId), loadServers, 'reloading servers after deleting one');
}

export async function leaveServer(serverId: Id, userId: Id): Promise<void> {
  await thenReload(api.removeMember(serverId, userId), loadServers, 'reloading servers after leaving one');
}
