// One message going out: its pictures prepared and uploaded one by one, the message sent to its
// channel or friend, and the answer added to the conversation it belongs to, whether or not that
// conversation is still on screen (the socket's copy may come later or, for a dropped socket,
// never). Pictures uploaded before a failure are not reused: a new try uploads them again.

import { useMessagesStore, type UnreadKey } from '../stores/messages';
import { api } from './api';
import { prepareAttachment, type PreparedPicture } from './attachment_prepare';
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
  pictures?: Blob[];
}

async function uploadPictures(
  target: SendTarget,
  pictures: Blob[],
  prepare: (file: Blob) => Promise<PreparedPicture>,
): Promise<Id[]> {
  const ids: Id[] = [];
  for (const file of pictures) {
    const { picture, width, height } = await prepare(file);
    const { id } =
      target.friendId !== undefined
        ? await api.uploadDirectAttachment(target.friendId, picture, width, height)
        : await api.uploadAttachment(target.id, picture, width, height);
    ids.push(id);
  }
  return ids;
}

/** Sends the draft and adds the answer to its conversation; failures pass on unchanged. */
export async function sendDraft(
  target: SendTarget,
  draft: Draft,
  prepare: (file: Blob) => Promise<PreparedPicture> = prepareAttachment,
): Promise<Message> {
  const ids = await uploadPictures(target, draft.pictures ?? [], prepare);
  const message =
    target.friendId !== undefined
      ? await api.sendDirectMessage(target.friendId, draft.text, ids)
      : await api.sendMessage(target.id, draft.text, ids, draft.replyToId);
  useMessagesStore.getState().addMessage(message, target.unreadKey);
  return message;
}
