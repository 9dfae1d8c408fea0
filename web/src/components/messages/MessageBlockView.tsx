// One block of a conversation (see blocks.ts): its messages with their group starts. Renders again
// only when its messages, the message before it, the edited message among them or the shared
// settings of the list change; its items are memoised on their own as well.

import { memo } from 'react';
import type { Message } from '../../services/records';
import type { MessageBlock } from './blocks';
import { startsGroup } from './grouping';
import { MessageItem, type MessageItemProps } from './MessageItem';

/** What every message of a list shares; `canDelete` and `canEdit` follow from the author. */
export type SharedItemProps = Omit<MessageItemProps, 'message' | 'groupStart' | 'editing' | 'canDelete' | 'canEdit'> & {
  /** The server's owner may delete anyone's message. */
  canDeleteOthers: boolean;
};

/** Room kept for a message of a block that has never been drawn; drawn blocks keep their height. */
const kUndrawnMessageRem = 1.75;

export const MessageBlockView = memo(function MessageBlockView({
  block,
  editingId,
  shared,
}: {
  block: MessageBlock;
  /** The message being edited when it is in this block, else null. */
  editingId: string | null;
  shared: SharedItemProps;
}) {
  const { canDeleteOthers, ...common } = shared;
  const { messages } = block;
  return (
    <div className="message-block" style={{ containIntrinsicSize: `auto ${messages.length * kUndrawnMessageRem}rem` }}>
      {messages.map((message, i) => {
        const own = message.user_id === shared.ownId;
        return (
          <MessageItem
            key={message.id}
            {...common}
            message={message}
            groupStart={startsGroup(i === 0 ? block.previous : messages[i - 1], message)}
            canDelete={own || canDeleteOthers}
            canEdit={own && shared.rich}
            editing={editingId === message.id}
          />
        );
      })}
    </div>
  );
});

/** The edited message's id for the block that holds it, null for every other block. */
export function editingIn(messages: readonly Message[], editingId: string | null): string | null {
  return editingId !== null && messages.some((m) => m.id === editingId) ? editingId : null;
}
