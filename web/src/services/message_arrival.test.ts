import { beforeEach, describe, expect, it, vi } from 'vitest';
import { useMessagesStore } from '../stores/messages';
import { useNavigationStore } from '../stores/navigation';
import { usePrefs, defaultPrefs } from '../stores/prefs';
import { useSessionStore } from '../stores/session';
import { placeAt, resetStores } from '../test/stores';
import { receiveMessage } from './message_arrival';
import type { Message } from './records';

const me = { id: 'u1', username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false };

function msg(author: string, channel = 'c1'): Message {
  return {
    id: `m-${author}-${channel}`,
    channel_id: channel,
    user_id: author,
    author_name: author,
    content: 'selam',
    created_at: '2026-01-01T00:00:30.000Z',
    edited_at: null,
  };
}

beforeEach(() => {
  resetStores();
  usePrefs.setState({ ...defaultPrefs });
  useSessionStore.getState().setSession('tok', me);
});

describe('receiveMessage', () => {
  it.each([
    ['own message elsewhere: stored, silent, not unread', 'u1', 'c2', [], false, false, {}],
    ["someone's message on screen: no tone, still the notification hook", 'u2', 'c1', [], false, true, {}],
    ["someone's message elsewhere: tone, hook and unread mark", 'u2', 'c2', [], true, true, { c1: 's1' }],
    ['a muted channel: stored and marked, but no tone and no hook', 'u2', 'c2', ['c1'], false, false, { c1: 's1' }],
  ])('%s', (_name, author, open, muted, tone, notified, unread) => {
    usePrefs.setState({ mutedChannels: muted });
    placeAt('s1', open);
    useMessagesStore.getState().setMessages('c1', [], false);
    // Stand in for the audio graph's tone and the system notification.
    const effects = { playTone: vi.fn(), notifyMessage: vi.fn() };
    receiveMessage(msg(author), 's1', effects);
    expect(useMessagesStore.getState().messages.c1?.map((m) => m.user_id)).toEqual([author]);
    expect(effects.playTone.mock.calls).toEqual(tone ? [['message']] : []);
    expect(effects.notifyMessage.mock.calls).toEqual(notified ? [[msg(author), 's1']] : []);
    expect(useMessagesStore.getState().unread).toEqual(unread);
  });

  it('a direct message is on screen only while its thread is open', () => {
    const effects = { playTone: vi.fn(), notifyMessage: vi.fn() };
    placeAt('s1', 'c1');
    receiveMessage(msg('u2', 'dm:u2'), 'home', effects);
    useNavigationStore.setState({ route: { kind: 'home', peerId: 'u2', server: null } });
    receiveMessage({ ...msg('u2', 'dm:u2'), id: 'second' }, 'home', effects);
    expect(effects.playTone).toHaveBeenCalledTimes(1);
    expect(effects.notifyMessage).toHaveBeenCalledTimes(2);
  });
});
