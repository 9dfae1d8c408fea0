// @vitest-environment happy-dom
// The main area's header of a channel conversation: a text channel reads "# name"; a voice
// channel's chat opened there shows the voice icon, its name and the "kanal sohbeti" tag.

import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { api } from '../../services/api';
import type { ServerChannel } from '../../services/records';
import { setLanguage } from '../../stores/language';
import { useMessagesStore } from '../../stores/messages';
import { resetStores } from '../../test/stores';
import { TextChannelView } from './ConversationViews';

let host: HTMLDivElement;
let root: Root;

beforeEach(() => {
  (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
  resetStores();
  useMessagesStore.setState({ messages: { c1: [], v1: [] } });
  vi.spyOn(api, 'listMessages').mockResolvedValue([]);
  host = document.createElement('div');
  document.body.append(host);
  root = createRoot(host);
});

afterEach(() => {
  act(() => root.unmount());
  host.remove();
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
  await act(async () => root.render(<TextChannelView channel={shown} />));
  const head = host.querySelector('.conversation-head')!;
  expect(head.textContent?.replace(/Mesajlarda ara|Search messages/, '')).toBe(header);
  expect(head.querySelector('[data-icon]')?.getAttribute('data-icon') ?? null).toBe(icon);
});
