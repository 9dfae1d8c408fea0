// A conversation's messages are drawn in blocks of a page's size. Each block is one box that the
// browser skips while it is off screen (layout, visibility checks and paint all stop at it), so a
// page loaded above costs the browser one new block, not a pass over every message held. Blocks
// keep the message they start with from one drawing to the next: an older page becomes a block of
// its own in front of the held ones, an arrival joins the last block until it is full, and a block
// whose messages did not change is handed back as the same object, so it does not render again.

import type { Id, Message } from '../../services/records';

export const kBlockSize = 50;

export interface MessageBlock {
  /** Id of the block's first message. */
  key: Id;
  messages: readonly Message[];
  /** The message before the block (it decides whether the first one starts a group). */
  previous: Message | undefined;
}

/** Whether `held` is exactly `messages[start..end)`, message for message. */
function holds(held: readonly Message[], messages: readonly Message[], start: number, end: number): boolean {
  return held.length === end - start && held.every((message, i) => message === messages[start + i]);
}

/** `messages` (oldest first) in blocks, reusing the blocks of the last drawing where they held. */
export function messageBlocks(
  messages: readonly Message[],
  earlier: readonly MessageBlock[],
  size: number = kBlockSize,
): MessageBlock[] {
  const earlierByKey = new Map(earlier.map((block) => [block.key, block]));
  const blocks: MessageBlock[] = [];
  let start = 0;
  const close = (end: number) => {
    const key = messages[start]!.id;
    const previous = messages[start - 1];
    const before = earlierByKey.get(key);
    if (before && holds(before.messages, messages, start, end)) {
      blocks.push(before.previous === previous ? before : { key, messages: before.messages, previous });
    } else {
      blocks.push({ key, messages: messages.slice(start, end), previous });
    }
    start = end;
  };
  for (let i = 1; i < messages.length; i++) {
    if (i - start >= size || earlierByKey.has(messages[i]!.id)) close(i);
  }
  if (messages.length > start) close(messages.length);
  return blocks;
}
