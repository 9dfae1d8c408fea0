// @vitest-environment happy-dom
// An older page arriving in a long conversation: what the page costs must follow the page, not
// what is held. Held messages stay in the blocks they were drawn in and do not render again; the
// page's messages come in as blocks of their own in front; a group that runs across the page's
// edge still loses the header of its second message.

import { act } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { formatMessageTime } from '../../components/messages/grouping';
import type { Message } from '../../services/records';
import { setLanguage } from '../../stores/language';
import { useMessagesStore } from '../../stores/messages';
import { domRootPerTest } from '../../test/dom_root';
import { resetStores } from '../../test/stores';
import { Conversation, type ConversationTarget } from './Conversation';

// Every group header writes its message's time: the calls tell which messages rendered.
vi.mock('../../components/messages/grouping', async (original) => ({
  ...(await original<typeof import('../../components/messages/grouping')>()),
  formatMessageTime: vi.fn((iso: string) => iso),
}));

const genel: ConversationTarget = { id: 'c1', name: 'genel', unreadKey: 's1', canDeleteOthers: false };
const dom = domRootPerTest();

/** Message `n` of the conversation, a minute after message n - 1; authors alternate. */
function message(n: number, author = n % 2 === 0 ? 'u2' : 'u3'): Message {
  return {
    id: `m${n}`,
    channel_id: 'c1',
    user_id: author,
    author_name: author,
    content: `mesaj ${n}`,
    created_at: new Date(Date.UTC(2026, 0, 1) + n * 60_000).toISOString(),
    edited_at: null,
  };
}

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => message(from + i));
const item = (id: string) => dom.host().querySelector<HTMLElement>(`[data-message-id="${id}"]`);
const renderedIds = () =>
  vi.mocked(formatMessageTime).mock.calls.map(([iso]) => `m${(Date.parse(iso) - Date.UTC(2026, 0, 1)) / 60_000}`);

beforeEach(() => {
  resetStores({ user: { id: 'u1', username: 'ada', display_name: 'Ada' } as never });
  setLanguage('tr');
});

describe('an older page in a long conversation', () => {
  it('renders only the page, in blocks of its own, and leaves the held blocks as they were', async () => {
    // 320 held (messages 350 to 669), in blocks of 50 and one of 20 at the end; the page is 300
    // to 349.
    useMessagesStore.setState({ messages: { c1: range(350, 670) }, hasOlder: { c1: true } });
    await dom.render(<Conversation target={genel} />);
    const drawn = () =>
      new Map([...dom.host().querySelectorAll<HTMLElement>('.message')].map((e) => [e.dataset.messageId, e]));
    const before = drawn();
    const blockOf = new Map([...before].map(([id, e]) => [id, e.closest('.message-block')]));
    vi.mocked(formatMessageTime).mockClear();

    await act(async () => useMessagesStore.getState().prependMessages('c1', range(300, 350), true));

    expect(renderedIds()).toEqual(range(300, 350).map((m) => m.id));
    const after = drawn();
    for (const [id, element] of before) {
      expect(after.get(id), id).toBe(element);
      expect(element.closest('.message-block'), id).toBe(blockOf.get(id));
    }
    const blocks = [...dom.host().querySelectorAll('.message-block')];
    const ids = (block: Element) =>
      [...block.querySelectorAll<HTMLElement>('.message')].map((e) => e.dataset.messageId);
    expect(ids(blocks[0]!)).toEqual(range(300, 350).map((m) => m.id));
    expect(Math.max(...blocks.map((b) => ids(b).length))).toBeLessThanOrEqual(50);
    expect(blocks.flatMap(ids)).toEqual(useMessagesStore.getState().messages.c1!.map((m) => m.id));
  });

  it('takes the header off a held message whose group now starts on the page', async () => {
    useMessagesStore.setState({ messages: { c1: range(100, 200) }, hasOlder: { c1: true } });
    await dom.render(<Conversation target={genel} />);
    expect(item('m100')!.querySelector('.message-head')).not.toBeNull();
    // The page's last message is by m100's author, a minute before it.
    const page = [...range(50, 98), message(98, 'u3'), message(99, 'u2')];
    await act(async () => useMessagesStore.getState().prependMessages('c1', page, true));
    expect(item('m100')!.querySelector('.message-head')).toBeNull();
    expect(item('m101')!.querySelector('.message-head')).not.toBeNull();
    expect(item('m99')!.querySelector('.message-head')).not.toBeNull();
  });
});
