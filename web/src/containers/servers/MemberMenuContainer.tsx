import { useEffect, useState } from 'react';
import { MemberMenu, type FriendActions, type Moderation } from '../../components/servers/MemberMenu';
import { api } from '../../services/api';
import { thenReloadFriends } from '../../services/loaders';
import { callControls } from '../../services/call_controls';
import type { Id, Server, ServerMember } from '../../services/records';
import { useNavigationStore } from '../../stores/navigation';
import { usePeopleStore } from '../../stores/people';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { useVoice } from '../../stores/voice';
import { PersonAvatar } from '../PersonAvatar';
import { relationOf, voiceFactsOf } from './people';
import { managesServer, outranks, type Rank } from './rights';

export interface MemberMenuContainerProps {
  server: Server;
  userId: Id;
  x: number;
  y: number;
  onClose(): void;
}

function rankIn(server: Server, members: ReadonlyArray<ServerMember>, id: Id | null): Rank {
  if (id === null) return 0;
  if (server.owner_id === id) return 2;
  return members.find((m) => m.id === id)?.role === 'admin' ? 1 : 0;
}

/** The member menu of one person, with the member list of the server loaded for their record. */
export function MemberMenuContainer({ server, userId, x, y, onClose }: MemberMenuContainerProps) {
  const membersVersion = useServersStore((s) => s.membersVersion);
  const channels = useServersStore((s) => s.channels);
  const relations = usePeopleStore((s) => s.relations);
  const me = useSessionStore((s) => s.user?.id ?? null);
  const volume = useVoice((s) => s.volumes[userId] ?? 1);
  const [members, setMembers] = useState<ServerMember[]>([]);

  useEffect(() => {
    let live = true;
    api.listMembers(server.id).then(
      (list) => {
        if (live) setMembers(list);
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [server.id, membersVersion]);

  const record = members.find((m) => m.id === userId) ?? null;
  const facts = voiceFactsOf(channels, userId);
  const name = record?.display_name ?? channels.flatMap((c) => c.members).find((m) => m.id === userId)?.name ?? '';
  const myRank = rankIn(server, members, me);
  const theirRank = rankIn(server, members, userId);
  const relation = relationOf(relations, userId);

  const thenReload = (action: () => Promise<void>) => () => thenReloadFriends(action());
  const friends: FriendActions = {
    add: record ? thenReload(async () => void (await api.sendFriendRequest(record.username))) : undefined,
    accept: thenReload(() => api.acceptFriend(userId)),
    cancel: thenReload(() => api.removeFriend(userId)),
    unfriend: thenReload(() => api.removeFriend(userId)),
    block: thenReload(() => api.blockUser(userId)),
    unblock: thenReload(() => api.unblockUser(userId)),
  };

  const moderation: Moderation | null = outranks(myRank, theirRank)
    ? {
        inVoice: facts.channelId !== null,
        serverMuted: facts.serverMuted,
        moveTargets: channels
          .filter((c) => c.type === 'voice' && c.id !== facts.channelId)
          .map((c) => ({ id: c.id, name: c.name })),
        canSetRole: managesServer(myRank),
        mute: (muted) => api.voiceMute(server.id, userId, muted),
        move: (channelId) => api.voiceMove(server.id, userId, channelId),
        setRole: (role) => api.setMemberRole(server.id, userId, role),
        disconnect: () => api.voiceDisconnect(server.id, userId),
        remove: () => api.removeMember(server.id, userId),
      }
    : null;

  return (
    <MemberMenu
      x={x}
      y={y}
      name={name}
      avatar={<PersonAvatar userId={userId} name={name} />}
      username={record?.username ?? null}
      role={record?.role ?? null}
      relation={relation}
      volume={volume}
      onVolume={(v) => callControls().setUserVolume(userId, v)}
      onProfile={() => {
        useNavigationStore.getState().showProfile(userId);
        onClose();
      }}
      onMessage={() => {
        useNavigationStore.getState().showHome();
        useNavigationStore.getState().showDm(userId);
        onClose();
      }}
      friends={friends}
      moderation={moderation}
      onClose={onClose}
    />
  );
}
