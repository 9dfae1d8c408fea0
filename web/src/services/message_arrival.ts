// A message pushed by the service (a channel's "message:new" or a direct message's "dm:new"):
// into the store first, then, unless it is the user's own or its channel is muted, the tone
// (only when its conversation is not on screen) and the desktop-notification hook (always; the
// hook itself stays quiet while the window has the focus).

import { useMessagesStore, type UnreadKey } from '../stores/messages';
import { useNavigationStore, visibleConversation } from '../stores/navigation';
import { usePrefs } from '../stores/prefs';
import { useSessionStore } from '../stores/session';
import { notifyMessage } from './desktop_notifications';
import type { Message } from './records';
import { playTone, type ToneName } from './tones';

export interface ArrivalEffects {
  playTone(name: ToneName): void;
  notifyMessage(message: Message, unreadKey: UnreadKey): void;
}

const liveEffects: ArrivalEffects = { playTone, notifyMessage };

export function receiveMessage(message: Message, unreadKey: UnreadKey, effects: ArrivalEffects = liveEffects): void {
  useMessagesStore.getState().addMessage(message, unreadKey);
  if (message.user_id === useSessionStore.getState().user?.id) return;
  if (usePrefs.getState().mutedChannels.includes(message.channel_id)) return;
  if (visibleConversation(useNavigationStore.getState()) !== message.channel_id) effects.playTone('message');
  effects.notifyMessage(message, unreadKey);
}
