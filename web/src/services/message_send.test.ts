import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { useMessagesStore } from '../stores/messages';
import { useSessionStore } from '../stores/session';
import { placeAt, resetStores } from '../test/stores';
import { api } from './api';
import { sendDraft } from './message_send';
import type { Message } from './records';

const me = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

function answer(channel: string, id = 'm9'): Message {
  return {
    id,
    channel_id: channel,
    user_id: 'u1',
    author_name: 'Ada',
    content: 'selam',
    created_at: '2026-01-01T00:00:30.000Z',
    edited_at: null,
  };
}

beforeEach(() => {
  resetStores();
  useSessionStore.getState().setSession('tok', me);
});
afterEach(() => vi.restoreAllMocks());

describe('sendDraft', () => {
  it('adds the answer to its conversation after the user went elsewhere, without an unread mark', async () => {
    useMessagesStore.getState().setMessages('c1', [], false);
    placeAt('s1', 'c2');
    // Stands in for the service's answer to the send.
    const send = vi.spyOn(api, 'sendMessage').mockResolvedValue(answer('c1'));
    await sendDraft({ id: 'c1', unreadKey: 's1' }, { text: 'selam', replyToId: 'm1' });
    expect(send).toHaveBeenCalledWith('c1', 'selam', [], 'm1');
    expect(useMessagesStore.getState().messages.c1?.map((m) => m.id)).toEqual(['m9']);
    expect(useMessagesStore.getState().unread).toEqual({});
  });

  it('sends to the friend in direct messages and buffers the answer when the thread is not loaded', async () => {
    const send = vi.spyOn(api, 'sendDirectMessage').mockResolvedValue(answer('dm:u2'));
    await sendDraft({ id: 'dm:u2', unreadKey: 'home', friendId: 'u2' }, { text: 'selam' });
    expect(send).toHaveBeenCalledWith('u2', 'selam', []);
    expect(useMessagesStore.getState().arrived['dm:u2']?.map((m) => m.id)).toEqual(['m9']);
  });

  it('passes a refusal on and adds nothing', async () => {
    useMessagesStore.getState().setMessages('c1', [], false);
    vi.spyOn(api, 'sendMessage').mockRejectedValue(new Error('The message is too long'));
    await expect(sendDraft({ id: 'c1', unreadKey: 's1' }, { text: 'x' })).rejects.toThrow('The message is too long');
    expect(useMessagesStore.getState().messages.c1).toEqual([]);
  });
});

describe('sendDraft with pictures', () => {
  // Stands in for the browser's decoder and canvas: a picture is "prepared" at a size named in it.
  const prepare = vi.fn(async (file: Blob) => {
    const text = await file.text();
    if (text === 'broken') throw new Error('Bu görsel gönderilemiyor: çok büyük ya da okunamıyor.');
    return { picture: new Blob([`jpeg of ${text}`]), width: 20, height: 10 };
  });

  it('uploads each prepared picture in order with its size and sends their ids', async () => {
    const upload = vi
      .spyOn(api, 'uploadDirectAttachment')
      .mockResolvedValueOnce({ id: 'a1' })
      .mockResolvedValueOnce({ id: 'a2' });
    const send = vi.spyOn(api, 'sendDirectMessage').mockResolvedValue(answer('dm:u2'));
    await sendDraft(
      { id: 'dm:u2', unreadKey: 'home', friendId: 'u2' },
      { text: '', pictures: [new Blob(['one']), new Blob(['two'])] },
      prepare,
    );
    const uploaded = await Promise.all(
      upload.mock.calls.map(async ([to, blob, w, h]) => [to, await blob.text(), w, h]),
    );
    expect(uploaded).toEqual([
      ['u2', 'jpeg of one', 20, 10],
      ['u2', 'jpeg of two', 20, 10],
    ]);
    expect(send).toHaveBeenCalledWith('u2', '', ['a1', 'a2']);
  });

  it('a picture that cannot be prepared ends the send before anything is sent', async () => {
    const upload = vi.spyOn(api, 'uploadAttachment').mockResolvedValue({ id: 'a1' });
    const send = vi.spyOn(api, 'sendMessage');
    await expect(
      sendDraft(
        { id: 'c1', unreadKey: 's1' },
        { text: 'x', pictures: [new Blob(['ok']), new Blob(['broken'])] },
        prepare,
      ),
    ).rejects.toThrow('çok büyük ya da okunamıyor');
    expect(upload).toHaveBeenCalledTimes(1);
    expect(send).not.toHaveBeenCalled();
  });

  it("an upload's refusal ends the send with the service's text", async () => {
    vi.spyOn(api, 'uploadAttachment').mockRejectedValue(new Error('The picture is too large'));
    const send = vi.spyOn(api, 'sendMessage');
    await expect(
      sendDraft({ id: 'c1', unreadKey: 's1' }, { text: '', pictures: [new Blob(['ok'])] }, prepare),
    ).rejects.toThrow('The picture is too large');
    expect(send).not.toHaveBeenCalled();
  });
});
