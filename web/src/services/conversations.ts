// Pages of a conversation: the newest page when it opens, older pages on request. A conversation
// id is a channel id, or "dm:" + the peer's id for direct messages.

import { useMessagesStore } from '../stores/messages';
import { api } from './api';
import type { Message } from './records';

export const kMessagePageSize = 50;
const kDmPrefix = 'dm:';

export function fetchConversationPage(conversation: string, before?: string): Promise<Message[]> {
  return conversation.startsWith(kDmPrefix)
    ? api.listDirectMessages(conversation.slice(kDmPrefix.length), before)
    : api.listMessages(conversation, before);
}

/** Fetches the newest page and merges it with what is held and what arrived meanwhile. */
export async function loadMessages(conversation: string): Promise<void> {
  const page = await fetchConversationPage(conversation);
  useMessagesStore.getState().setMessages(conversation, page, page.length >= kMessagePageSize);
}

/** Fetches the page before the oldest held message; nothing when none is held. */
export async function loadOlderMessages(conversation: string): Promise<void> {
  const oldest = useMessagesStore.getState().messages[conversation]?.[0];
  if (!oldest) return;
  const page = await fetchConversationPage(conversation, oldest.created_at);
  useMessagesStore.getState().prependMessages(conversation, page, page.length >= kMessagePageSize);
}
