// @vitest-environment happy-dom
import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../services/api';
import type { ServerChannel } from '../../services/records';
import { useMessagesStore } from '../../stores/messages';
import { useNavigationStore } from '../../stores/navigation';
import { defaultPrefs, usePrefs } from '../../stores/prefs';
import { setLanguage } from '../../stores/language';
import { useServersStore } from '../../stores/servers';
import { useVoice } from '../../stores/voice';
import { domRootPerTest } from '../../test/dom_root';
import { resetStores } from '../../test/stores';
import { VoiceChannelChat, VoiceChatToggle } from './VoiceChannelChat';

const sohbet: ServerChannel = { id: 'v1', server_id: 's1', name: 'Sohbet', type: 'voice', members: [], screen: null };

const dom = domRootPerTest();

beforeEach(() => {
  resetStores();
  setLanguage('tr');
  usePrefs.setState({ ...defaultPrefs });
  useServersStore.setState({ channels: [sohbet] });
  // Stands in for the service's first page of the chat.
  vi.spyOn(api, 'listMessages').mockResolvedValue([]);
});

afterEach(() => {
  vi.restoreAllMocks();
});

const render = () =>
  dom.render(
    <>
      <VoiceChatToggle />
      <VoiceChannelChat />
    </>,
  );
const panel = () => dom.host().querySelector('aside.voice-chat');
const toggle = () => dom.host().querySelector<HTMLButtonElement>('.voice-chat-toggle')!;

describe('voice channel chat', () => {
  it.each([
    ['connected, wanted', 'connected', true, true],
    ['reconnecting, wanted', 'reconnecting', true, true],
    ['connecting, wanted', 'connecting', true, false],
    ['connected, hidden', 'connected', false, false],
  ])('%s: shown %s', async (_name, status, open, shown) => {
    useVoice.setState({ status, channelId: 'v1' });
    usePrefs.setState({ voiceChatOpen: open });
    await render();
    expect(panel() !== null).toBe(shown);
    expect(useNavigationStore.getState().voiceChat).toBe(shown ? 'v1' : null);
  });

  it('the switch hides and shows it, with a dot for unread messages while hidden', async () => {
    useVoice.setState({ status: 'connected', channelId: 'v1' });
    usePrefs.setState({ voiceChatOpen: true });
    await render();
    expect(panel()?.textContent).toContain('Kanalda olmayan da okuyabilir');
    expect(toggle().textContent).toBe('Sohbeti gizle');

    await act(async () => toggle().click());
    expect(panel()).toBeNull();
    expect(useNavigationStore.getState().voiceChat).toBeNull();
    expect(toggle().textContent).toBe('Kanal sohbetini göster');
    expect(toggle().querySelector('.unread-dot')).toBeNull();

    await act(async () => useMessagesStore.setState({ unread: { v1: 's1' } }));
    expect(toggle().querySelector('.unread-dot')).not.toBeNull();
    await act(async () => toggle().click());
    expect(useNavigationStore.getState().voiceChat).toBe('v1');
    expect(usePrefs.getState().voiceChatOpen).toBe(true);
  });

  it.each([
    ['tr', 'Okunmamış mesaj var'],
    ['en', 'Unread messages'],
  ] as const)('the dot of the hidden chat is named in the interface language (%s): %s', async (language, name) => {
    setLanguage(language);
    useVoice.setState({ status: 'connected', channelId: 'v1' });
    usePrefs.setState({ voiceChatOpen: false });
    useMessagesStore.setState({ unread: { v1: 's1' } });
    await render();
    const dot = toggle().querySelector('.unread-dot');
    expect(dot?.getAttribute('aria-label')).toBe(name);
    expect(dot?.getAttribute('title')).toBe(name);
  });
});
