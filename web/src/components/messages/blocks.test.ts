import { describe, expect, it } from 'vitest';
import type { Message } from '../../services/records';
import { type MessageBlock, messageBlocks } from './blocks';

// Blocks of 3 keep the fixtures readable; the rule is the same at 50.
const kSize = 3;

function msg(id: string): Message {
  return {
    id,
    channel_id: 'c1',
    user_id: 'u2',
    author_name: 'Bob',
    content: id,
    created_at: '2026-01-01T00:00:00.000Z',
    edited_at: null,
  };
}

const list = (ids: string) => ids.split(' ').map(msg);
const shape = (blocks: MessageBlock[]) => blocks.map((b) => b.messages.map((m) => m.id).join(' '));

interface Case {
  name: string;
  held: string;
  /** The next list, from the held one (message objects kept where the ids match). */
  next(held: Message[]): Message[];
  blocks: string[];
  /** Blocks (by their first id) that must come back as the very same objects. */
  same: string[];
  /** Blocks that must keep their messages' array while only the message before them changed. */
  sameMessages?: string[];
  /** Blocks whose messages changed, drawn anew. */
  renewed?: string[];
}

const cases: Case[] = [
  {
    name: 'an older page becomes blocks of its own in front; held blocks stay',
    held: 'm4 m5 m6 m7 m8',
    next: (held) => [...list('m1 m2 m3'), ...held],
    blocks: ['m1 m2 m3', 'm4 m5 m6', 'm7 m8'],
    same: ['m7'],
    sameMessages: ['m4'],
  },
  {
    name: 'a short older page is a short block; the held first block keeps its start',
    held: 'm4 m5 m6 m7',
    next: (held) => [...list('m2 m3'), ...held],
    blocks: ['m2 m3', 'm4 m5 m6', 'm7'],
    same: ['m7'],
    sameMessages: ['m4'],
  },
  {
    name: 'an arrival joins the last block while it has room',
    held: 'm1 m2 m3 m4',
    next: (held) => [...held, msg('m5')],
    blocks: ['m1 m2 m3', 'm4 m5'],
    same: ['m1'],
    renewed: ['m4'],
  },
  {
    name: 'an arrival after a full block starts a new one',
    held: 'm1 m2 m3 m4 m5 m6',
    next: (held) => [...held, msg('m7')],
    blocks: ['m1 m2 m3', 'm4 m5 m6', 'm7'],
    same: ['m1', 'm4'],
  },
  {
    name: 'an edited message renews only its own block',
    held: 'm1 m2 m3 m4 m5 m6 m7',
    next: (held) => held.map((m) => (m.id === 'm5' ? { ...m, content: 'edited' } : m)),
    blocks: ['m1 m2 m3', 'm4 m5 m6', 'm7'],
    same: ['m1', 'm7'],
    renewed: ['m4'],
  },
  {
    name: 'a removed first message of a block lets the rest join the block before as room allows',
    held: 'm1 m2 m3 m4 m5 m6 m7 m8',
    next: (held) => held.filter((m) => m.id !== 'm1' && m.id !== 'm4'),
    blocks: ['m2 m3 m5', 'm6', 'm7 m8'],
    same: ['m7'],
  },
];

describe('messageBlocks', () => {
  it.each(cases)('$name', ({ held, next, blocks, same, sameMessages = [], renewed = [] }) => {
    const heldList = list(held);
    const earlier = messageBlocks(heldList, [], kSize);
    const all = next(heldList);
    const now = messageBlocks(all, earlier, kSize);
    expect(shape(now)).toEqual(blocks);
    const before = new Map(earlier.map((b) => [b.key, b]));
    const after = new Map(now.map((b) => [b.key, b]));
    for (const key of same) expect(after.get(key), key).toBe(before.get(key));
    for (const key of sameMessages) {
      expect(after.get(key), key).not.toBe(before.get(key));
      expect(after.get(key)!.messages, key).toBe(before.get(key)!.messages);
    }
    for (const key of renewed) expect(after.get(key)!.messages, key).not.toBe(before.get(key)!.messages);
    // Each block knows the message before it, which decides its first message's group start.
    for (const block of now) {
      expect(block.previous).toBe(all[all.indexOf(block.messages[0]!) - 1]);
    }
  });

  it('pages of 50 on 2,000 held: one new block per page, every held block the same object', () => {
    const ids = Array.from({ length: 2050 }, (_, i) => `m${i}`);
    const held = ids.slice(50).map(msg);
    const earlier = messageBlocks(held, []);
    const now = messageBlocks([...ids.slice(0, 50).map(msg), ...held], earlier);
    expect(now).toHaveLength(earlier.length + 1);
    expect(now[0]!.messages).toHaveLength(50);
    expect(now.slice(2)).toEqual(earlier.slice(1));
    now.slice(2).forEach((block, i) => expect(block).toBe(earlier[i + 1]));
  });

  it('an empty conversation has no blocks', () => {
    expect(messageBlocks([], [])).toEqual([]);
  });
});
