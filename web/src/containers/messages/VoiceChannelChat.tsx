// The chat of the voice channel the user is in, as a side panel beside the voice stage, and the
// stage's switch for it. The panel is shown while the call is connected (or reconnecting) and the
// user wants it open; while shown, its messages count as seen.

import { useEffect } from 'react';
import { UnreadDot } from '../../components/servers/ChannelItems';
import { translate } from '../../i18n/translate';
import type { ServerChannel } from '../../services/records';
import { useMessagesStore } from '../../stores/messages';
import { useNavigationStore } from '../../stores/navigation';
import { usePrefs } from '../../stores/prefs';
import { useServersStore } from '../../stores/servers';
import { useSessionStore } from '../../stores/session';
import { useVoice } from '../../stores/voice';
import { Conversation } from './Conversation';

function VoiceChatPanel({ channel }: { channel: ServerChannel }) {
  const ownsServer = useServersStore(
    (s) =>
      s.servers.find((server) => server.id === channel.server_id)?.owner_id === useSessionStore.getState().user?.id,
  );
  useEffect(() => {
    useNavigationStore.getState().showVoiceChat(channel.id);
    return () => useNavigationStore.getState().showVoiceChat(null);
  }, [channel.id]);
  const target = { id: channel.id, name: channel.name, unreadKey: channel.server_id, canDeleteOthers: ownsServer };
  return (
    <aside className="voice-chat" aria-label={translate('Kanal sohbeti')}>
      <header className="voice-chat-head">
        <strong>{translate('Kanal sohbeti')}</strong>
        <span className="muted">{translate('Kanalda olmayan da okuyabilir')}</span>
      </header>
      <Conversation key={channel.id} target={target} compact />
    </aside>
  );
}

/** The joined voice channel, when the call is up and the chat is wanted beside the stage. */
function useShownVoiceChat(): ServerChannel | null {
  const open = usePrefs((s) => s.voiceChatOpen);
  const up = useVoice((s) => s.status === 'connected' || s.status === 'reconnecting');
  const channelId = useVoice((s) => s.channelId);
  const channel = useServersStore((s) => s.channels.find((c) => c.id === channelId) ?? null);
  return open && up ? channel : null;
}

/** Beside the voice stage: the panel, or nothing. */
export function VoiceChannelChat() {
  const channel = useShownVoiceChat();
  return channel ? <VoiceChatPanel channel={channel} /> : null;
}

/** The stage's switch: shows or hides the chat, with a dot for unread messages while hidden. */
export function VoiceChatToggle() {
  const open = usePrefs((s) => s.voiceChatOpen);
  const channelId = useVoice((s) => s.channelId);
  const unread = useMessagesStore((s) => channelId !== null && channelId in s.unread);
  return (
    <button
      type="button"
      className="btn voice-chat-toggle"
      aria-pressed={open}
      onClick={() => usePrefs.setState({ voiceChatOpen: !open })}
    >
      {translate(open ? 'Sohbeti gizle' : 'Kanal sohbetini göster')}
      {!open && unread && <UnreadDot />}
    </button>
  );
}
