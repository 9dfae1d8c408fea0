// The sidebar of the current server: header, channel sections, the people in voice, and the
// channel and member menus opened from them.

import { useState } from 'react';
import { ChannelSection } from '../../components/servers/ChannelSection';
import { TextChannelItem, VoiceChannelItem, type VoicePerson } from '../../components/servers/ChannelItems';
import { ServerSidebar } from '../../components/servers/ServerSidebar';
import { failureText } from '../../components/use_form_action';
import { translate } from '../../i18n/translate';
import { api } from '../../services/api';
import { callControls } from '../../services/call_controls';
import type { Id, Server, ServerChannel } from '../../services/records';
import { useMessagesStore } from '../../stores/messages';
import { openTextChannelId, useNavigationStore } from '../../stores/navigation';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { usePrefs } from '../../stores/prefs';
import { showVoiceNote, useVoice } from '../../stores/voice';
import { PersonAvatar } from '../PersonAvatar';
import { copyInviteLink, createChannel } from './actions';
import { ChannelMenuContainer } from './ChannelMenuContainer';
import { MemberMenuContainer } from './MemberMenuContainer';
import { peopleInVoice, voiceFactsOf } from './people';
import { channelDot } from './rail_dots';
import { managesServer, memberRank, outranks } from './rights';
import { ServerSettingsContainer } from './ServerSettingsContainer';
import { useWatchingChannel } from './use_watching_channel';

type OpenMenu =
  | { kind: 'channel'; channelId: Id; x: number; y: number }
  | { kind: 'member'; userId: Id; x: number; y: number }
  | null;

export function ServerSidebarContainer({ server }: { server: Server }) {
  const channels = useServersStore((s) => s.channels);
  const activeTextChannelId = useNavigationStore((s) => openTextChannelId(s.route));
  const unread = useMessagesStore((s) => s.unread);
  const roles = useServersStore((s) => s.roles);
  const userId = useSessionStore((s) => s.user?.id ?? null);
  const mutedChannels = usePrefs((s) => s.mutedChannels);
  const callChannelId = useVoice((s) => s.channelId);
  const callStatus = useVoice((s) => s.status);
  const participants = useVoice((s) => s.participants);
  const watchingChannel = useWatchingChannel();
  const [menu, setMenu] = useState<OpenMenu>(null);
  const [settingsOpen, setSettingsOpen] = useState(false);

  const rank = memberRank(server, roles, userId);
  const rankOf = (id: Id) => memberRank(server, roles, id);
  const owner = managesServer(rank);
  const nav = () => useNavigationStore.getState();

  const personOf = (
    channel: ServerChannel,
    p: { id: Id; name: string; muted: boolean; speaking: boolean },
  ): VoicePerson => {
    const facts = voiceFactsOf(channels, p.id);
    const sharing = channel.screen?.sharer.id === p.id;
    return {
      id: p.id,
      name: p.name,
      avatar: <PersonAvatar userId={p.id} name={p.name} size="sm" speaking={p.speaking} />,
      self: p.id === userId,
      muted: p.muted,
      speaking: p.speaking,
      serverMuted: facts.serverMuted,
      game: facts.game,
      sharing,
      canWatch: sharing && p.id !== userId && callChannelId === channel.id && watchingChannel !== channel.id,
      draggable: outranks(rank, rankOf(p.id)),
    };
  };

  const addChannel = (type: 'text' | 'voice') => (name: string) => createChannel(server.id, name, type);

  return (
    <>
      <ServerSidebar
        name={server.name}
        onCopyInvite={() => copyInviteLink(server.invite_code)}
        onSettings={() => setSettingsOpen(true)}
      >
        <ChannelSection
          title={translate('Metin kanalları')}
          addLabel={owner ? translate('Metin kanalı ekle') : undefined}
          onAdd={owner ? addChannel('text') : undefined}
        >
          {channels
            .filter((c) => c.type === 'text')
            .map((channel) => (
              <TextChannelItem
                key={channel.id}
                name={channel.name}
                active={channel.id === activeTextChannelId}
                muted={mutedChannels.includes(channel.id)}
                unread={channelDot(channel.id, unread, mutedChannels)}
                onOpen={() => nav().showTextChannel(channel.id)}
                onMenu={(x, y) => setMenu({ kind: 'channel', channelId: channel.id, x, y })}
              />
            ))}
        </ChannelSection>
        <ChannelSection
          title={translate('Ses kanalları')}
          addLabel={owner ? translate('Ses kanalı ekle') : undefined}
          onAdd={owner ? addChannel('voice') : undefined}
        >
          {channels
            .filter((c) => c.type === 'voice')
            .map((channel) => (
              <VoiceChannelItem
                key={channel.id}
                name={channel.name}
                people={peopleInVoice(channel, { channelId: callChannelId, status: callStatus, participants }).map(
                  (p) => personOf(channel, p),
                )}
                memberIds={channel.members.map((m) => m.id)}
                highlighted={callChannelId === channel.id && activeTextChannelId === null}
                unread={channelDot(channel.id, unread, mutedChannels)}
                chatOpen={activeTextChannelId === channel.id}
                onPress={() => {
                  nav().showTextChannel(null);
                  if (useVoice.getState().channelId !== channel.id) callControls().joinVoice(channel.id);
                }}
                onOpenChat={() => nav().showTextChannel(channel.id)}
                onMenu={(x, y) => setMenu({ kind: 'channel', channelId: channel.id, x, y })}
                onDropMember={(dropped) => {
                  api
                    .voiceMove(server.id, dropped, channel.id)
                    .catch((error: unknown) => showVoiceNote(failureText(error)));
                }}
                onPersonMenu={(id, x, y) => setMenu({ kind: 'member', userId: id, x, y })}
                onWatch={() => {
                  callControls().watchScreen(channel.id);
                  nav().showStage();
                }}
              />
            ))}
        </ChannelSection>
      </ServerSidebar>
      {menu?.kind === 'channel' && (
        <ChannelMenuContainer key={menu.channelId} server={server} {...menu} onClose={() => setMenu(null)} />
      )}
      {menu?.kind === 'member' && (
        <MemberMenuContainer key={menu.userId} server={server} {...menu} onClose={() => setMenu(null)} />
      )}
      {settingsOpen && <ServerSettingsContainer server={server} onClose={() => setSettingsOpen(false)} />}
    </>
  );
}
