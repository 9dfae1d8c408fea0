import { useEffect, useState } from 'react';
import { ServerSettingsDialog } from '../../components/servers/ServerSettingsDialog';
import { api } from '../../services/api';
import type { Server, ServerMember } from '../../services/records';
import { inviteLink } from '../../services/server_address';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { PersonAvatar } from '../PersonAvatar';
import * as act from './actions';
import { managesServer, memberRank, removesInMembersTab } from './rights';

export function ServerSettingsContainer({ server, onClose }: { server: Server; onClose(): void }) {
  const channels = useServersStore((s) => s.channels);
  const roles = useServersStore((s) => s.roles);
  const userId = useSessionStore((s) => s.user?.id ?? '');
  const membersVersion = useServersStore((s) => s.membersVersion);
  const [members, setMembers] = useState<ServerMember[] | null>(null);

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

  const rank = memberRank(server, roles, userId);
  const rankOf = (member: ServerMember) => (member.id === server.owner_id ? 2 : member.role === 'admin' ? 1 : 0);

  return (
    <ServerSettingsDialog
      server={server}
      isOwner={managesServer(rank)}
      inviteLink={inviteLink(server.invite_code)}
      channels={channels}
      members={members}
      memberAvatar={(member) => <PersonAvatar userId={member.id} name={member.display_name} size="sm" />}
      canRemove={(member) => removesInMembersTab({ id: userId, rank }, { id: member.id, rank: rankOf(member) })}
      onCopyInvite={() => act.copyInviteLink(server.invite_code)}
      onRename={(name) => act.renameServer(server.id, name)}
      onRegenerateInvite={() => act.regenerateInvite(server.id)}
      onDelete={async () => {
        await act.deleteServer(server.id);
        onClose();
      }}
      onLeave={async () => {
        await act.leaveServer(server.id, userId);
        onClose();
      }}
      onRenameChannel={act.renameChannel}
      onDeleteChannel={act.deleteChannel}
      onCreateChannel={(name, type) => act.createChannel(server.id, name, type)}
      onSetRole={(id, role) => api.setMemberRole(server.id, id, role)}
      onRemoveMember={(id) => api.removeMember(server.id, id)}
      onClose={onClose}
    />
  );
}
