// The main area's conversations: a text channel (or a voice channel's chat) of the current
// server, or a direct-message thread with a friend.

import { SpeakerIcon } from '../../components/servers/icons';
import { translate } from '../../i18n/translate';
import { PersonAvatar } from '../PersonAvatar';
import { dmConversationId, type ServerChannel } from '../../services/records';
import { kHomeUnreadKey } from '../../stores/messages';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { provideDirectMessageView, type DirectMessageViewProps } from '../people/direct_message_view';
import { Conversation } from './Conversation';
import { MessageSearch } from './MessageSearch';

export function TextChannelView({ channel }: { channel: ServerChannel }) {
  const ownsServer = useServersStore(
    (s) =>
      s.servers.find((server) => server.id === channel.server_id)?.owner_id === useSessionStore.getState().user?.id,
  );
  const target = {
    id: channel.id,
    name: channel.name,
    unreadKey: channel.server_id,
    canDeleteOthers: ownsServer,
  };
  return (
    <>
      <header className="main-head conversation-head">
        {channel.type === 'voice' ? (
          <>
            <span className="head-icon" data-icon="voice">
              <SpeakerIcon />
            </span>
            <span>{channel.name}</span>
            <span className="tag">{translate('kanal sohbeti')}</span>
          </>
        ) : (
          <span>{`# ${channel.name}`}</span>
        )}
        <MessageSearch serverId={channel.server_id} />
      </header>
      <Conversation key={channel.id} target={target} />
    </>
  );
}

export function DirectMessageView({ peer: friend }: DirectMessageViewProps) {
  const target = {
    id: dmConversationId(friend.id),
    name: friend.display_name,
    unreadKey: kHomeUnreadKey,
    canDeleteOthers: false,
    friend,
  };
  return (
    <>
      <header className="main-head conversation-head">
        <PersonAvatar userId={friend.id} name={friend.display_name} size="sm" />
        <span>{friend.display_name}</span>
        <span className="muted">@{friend.username}</span>
      </header>
      <Conversation key={target.id} target={target} />
    </>
  );
}

// The home view places the thread; this module fills its slot as it loads (App imports it).
provideDirectMessageView(DirectMessageView);
