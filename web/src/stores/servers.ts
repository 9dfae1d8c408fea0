// The user's servers and what is loaded for the selected one: its channels (with who is in each
// voice channel and any screen share), soundboard clips and members with their roles. The lists
// of the selected server are emptied when another server is selected (navigation.ts).

import { create } from 'zustand';
import type {
  ChannelMember,
  Id,
  Role,
  ScreenState,
  Server,
  ServerChannel,
  ServerMember,
  SoundboardSound,
} from '../services/records';
import { useMessagesStore } from './messages';
import { selectedServerId, useNavigationStore } from './navigation';
import { registerSignedInStore } from './sign_out';

export interface ServersData {
  servers: Server[];
  /** Channels of the selected server, in the service's order. */
  channels: ServerChannel[];
  /** Soundboard clips of the selected server. */
  sounds: SoundboardSound[];
  /** Members of the selected server. */
  members: ServerMember[];
  /** Roles in the selected server. */
  roles: Record<Id, Role>;
  /** Bumped to make every member list on screen reload. */
  membersVersion: number;
}

export interface ServersActions {
  /** The server list; unread marks of servers no longer listed are dropped. */
  setServers(servers: Server[]): void;
  /** The selected server's channels; its unread marks of channels no longer listed are dropped. */
  setChannels(channels: ServerChannel[]): void;
  setChannelMembers(channelId: Id, members: ChannelMember[]): void;
  setChannelScreen(channelId: Id, screen: ScreenState | null): void;
  setSounds(sounds: SoundboardSound[]): void;
  setRoles(members: ServerMember[]): void;
  bumpMembers(): void;
  /** Empties the lists that belong to the selected server (another one is being selected). */
  clearServerLists(): void;
}

export type ServersState = ServersData & ServersActions;

export function initialServersData(): ServersData {
  return { servers: [], channels: [], sounds: [], members: [], roles: {}, membersVersion: 0 };
}

export const useServersStore = create<ServersState>()((set) => ({
  ...initialServersData(),

  setServers: (servers) => {
    set({ servers });
    useMessagesStore.getState().keepUnreadOfServers(new Set(servers.map((s) => s.id)));
  },

  setChannels: (channels) => {
    set({ channels });
    const serverId = selectedServerId(useNavigationStore.getState().route);
    if (serverId !== null) {
      useMessagesStore.getState().keepUnreadOfChannels(serverId, new Set(channels.map((c) => c.id)));
    }
  },

  setChannelMembers: (channelId, members) =>
    set((s) => ({ channels: s.channels.map((c) => (c.id === channelId ? { ...c, members } : c)) })),

  setChannelScreen: (channelId, screen) =>
    set((s) => ({ channels: s.channels.map((c) => (c.id === channelId ? { ...c, screen } : c)) })),

  setSounds: (sounds) => set({ sounds }),

  setRoles: (members) => set({ members, roles: Object.fromEntries(members.map((m) => [m.id, m.role])) }),

  bumpMembers: () => set((s) => ({ membersVersion: s.membersVersion + 1 })),

  clearServerLists: () => set({ channels: [], sounds: [] }),
}));

// Members and roles outlive a sign-out as they always have: the next account's selected server
// replaces them when its member list loads.
registerSignedInStore('servers', useServersStore, initialServersData, {
  keep: ['members', 'roles', 'membersVersion'],
});
