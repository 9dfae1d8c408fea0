// @vitest-environment happy-dom
// The main area's header of a channel conversation: a text channel reads "# name"; a voice
// channel's chat opened there shows the voice icon, its name and the "kanal sohbeti" tag.

import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { api } from '../../services/api';
import type { ServerChannel } from '../../services/records';
import { setLanguage } from '../../stores/language';
import { useMessagesStore } from '../../stores/messages';
import { domRootPerTest } from '../../test/dom_root';
import { resetStores } from '../../test/stores';
import { TextChannelView } from './ConversationViews';

const dom = domRootPerTest();

beforeEach(() => {
  resetStores();
  useMessagesStore.setState({ messages: { c1: [], v1: [] } });
  vi.spyOn(api, 'listMessages').mockResolvedValue([]);
});

afterEach(() => {
  vi.restoreAllMocks();
});

const channel = (id: string, name: string, type: 'text' | 'voice'): ServerChannel => ({
  id,
  server_id: 's1',
  name,
  type,
  members: [],
  screen: null,
});

it.each([
  ['a text channel', 'tr', channel('c1', 'genel', 'text'), '# genel', null],
  ["a voice channel's chat", 'tr', channel('v1', 'Lobi', 'voice'), 'Lobikanal sohbeti', 'voice'],
  ["a voice channel's chat in English", 'en', channel('v1', 'Lobi', 'voice'), 'Lobichannel chat', 'voice'],
])('%s', async (_name, language, shown, header, icon) => {
  setLanguage(language as 'tr' | 'en');
  await dom.render(<TextChannelView channel={shown} />);
  const head = dom.host().querySelector('.conversation-head')!;
  expect(head.textContent?.replace(/Mesajlarda ara|Search messages/, '')).toBe(header);
  expect(head.querySelector('[data-icon]')?.getAttribute('data-icon') ?? null).toBe(icon);
});
