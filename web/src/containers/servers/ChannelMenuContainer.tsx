import { ChannelMenu } from '../../components/servers/ChannelMenu';
import { api } from '../../services/api';
import { callControls } from '../../services/call_controls';
import type { Id, Server } from '../../services/records';
import { useMessagesStore } from '../../stores/messages';
import { useNavigationStore } from '../../stores/navigation';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { usePrefs } from '../../stores/prefs';
import { useVoice } from '../../stores/voice';
import { deleteChannel, renameChannel } from './actions';
import { managesServer, memberRank, movesEveryone, outranks } from './rights';

export interface ChannelMenuContainerProps {
  server: Server;
  channelId: Id;
  x: number;
  y: number;
  onClose(): void;
}

export function ChannelMenuContainer({ server, channelId, x, y, onClose }: ChannelMenuContainerProps) {
  const channels = useServersStore((s) => s.channels);
  const unread = useMessagesStore((s) => channelId in s.unread);
  const roles = useServersStore((s) => s.roles);
  const userId = useSessionStore((s) => s.user?.id ?? null);
  const muted = usePrefs((s) => s.mutedChannels.includes(channelId));
  const channel = channels.find((c) => c.id === channelId);
  if (!channel) return null;
  const rank = memberRank(server, roles, userId);
  const others = channels.filter((c) => c.type === 'voice' && c.id !== channel.id);
  const moveTargets =
    channel.type === 'voice' && channel.members.length > 0 && movesEveryone(rank)
      ? others.map((c) => ({ id: c.id, name: c.name }))
      : [];

  const moveEveryone = (targetId: Id) => {
    for (const member of channel.members) {
      if (member.id === userId || !outranks(rank, memberRank(server, roles, member.id))) continue;
      api
        .voiceMove(server.id, member.id, targetId)
        .catch((error: unknown) =>
          console.error(`moving ${member.id}: ${error instanceof Error ? error.message : String(error)}`),
        );
    }
    if (useVoice.getState().channelId === channel.id) callControls().joinVoice(targetId);
  };

  return (
    <ChannelMenu
      x={x}
      y={y}
      name={channel.name}
      type={channel.type}
      unread={unread}
      muted={muted}
      moveTargets={moveTargets}
      canRename={managesServer(rank)}
      onMarkRead={() => useMessagesStore.getState().markRead(channel.id)}
      onToggleMute={() =>
        usePrefs.setState((s) => ({
          mutedChannels: s.mutedChannels.includes(channel.id)
            ? s.mutedChannels.filter((id) => id !== channel.id)
            : [...s.mutedChannels, channel.id],
        }))
      }
      onOpenChat={() => useNavigationStore.getState().showTextChannel(channel.id)}
      onMoveEveryone={moveEveryone}
      onRename={(name) => renameChannel(channel.id, name)}
      onDelete={() => deleteChannel(channel.id)}
      onClose={onClose}
    />
  );
}
