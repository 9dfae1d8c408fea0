// One message going out: sent to its channel or friend, and its answer added to the conversation
// it belongs to, whether or not that conversation is still on screen (the socket's copy may come
// later or, for a dropped socket, never).

import { useMessagesStore, type UnreadKey } from '../stores/messages';
import { api } from './api';
import type { Id, Message } from './records';

export interface SendTarget {
  /** Conversation id. */
  id: string;
  unreadKey: UnreadKey;
  /** The friend's id for direct messages. */
  friendId?: Id;
}

export interface Draft {
  /** Already trimmed. */
  text: string;
  /** The quoted message's id (channels only). */
  replyToId?: Id;
}

/** Sends the draft and adds the answer to its conversation; failures pass on unchanged. */
export async function sendDraft(target: SendTarget, draft: Draft): Promise<Message> {
  const message =
    target.friendId !== undefined
      ? await api.sendDirectMessage(target.friendId, draft.text, [])
      : await api.sendMessage(target.id, draft.text, [], draft.replyToId);
  useMessagesStore.getState().addMessage(message, target.unreadKey);
  return message;
}
