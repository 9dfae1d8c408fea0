// @vitest-environment happy-dom
// The voice stage wired to the stores: the participant tiles give way to a share while the user
// watches it, and come back once the share is over or no longer watched.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { initialScreenShare, useScreenShare } from '../../screen/share';
import { api } from '../../services/api';
import type { ScreenState, ServerChannel } from '../../services/records';
import { setLanguage } from '../../stores/language';
import { defaultPrefs, usePrefs } from '../../stores/prefs';
import { useServersStore } from '../../stores/servers';
import { useVoice } from '../../stores/voice';
import { domRootPerTest } from '../../test/dom_root';
import { resetStores } from '../../test/stores';
import { VoiceStageContainer } from './VoiceContainers';

const share: ScreenState = { sharer: { id: 'u2', name: 'Ada' }, viewers: ['u1'], endsAt: '2099-01-01T00:00:00Z' };
const channel = (screen: ScreenState | null): ServerChannel => ({
  id: 'v1',
  server_id: 's1',
  name: 'Sohbet',
  type: 'voice',
  members: [],
  screen,
});

const dom = domRootPerTest();

beforeEach(() => {
  resetStores();
  setLanguage('tr');
  usePrefs.setState({ ...defaultPrefs, voiceChatOpen: false });
  useScreenShare.setState(initialScreenShare);
  vi.spyOn(api, 'listMessages').mockResolvedValue([]);
  useVoice.setState({
    status: 'connected',
    channelId: 'v1',
    participants: [
      { id: 'u1', name: 'Bob', isLocal: true, muted: false, speaking: false },
      { id: 'u2', name: 'Ada', isLocal: false, muted: false, speaking: true },
    ],
  });
});

afterEach(() => {
  useScreenShare.setState(initialScreenShare);
  vi.restoreAllMocks();
});

describe('the participant tiles of the stage', () => {
  it.each([
    ['the call has no share', true, null, null],
    ['the call has a share nobody here watches', true, share, null],
    ['the user watches the call’s share', false, share, 'v1'],
    ['the watched share has ended', true, null, 'v1'],
    ['the user watches a share of another channel', true, share, 'v9'],
  ])('%s: tiles shown %s', async (_name, shown, screen, watching) => {
    useServersStore.setState({ channels: [channel(screen)] });
    useScreenShare.setState({ watching });
    await dom.render(<VoiceStageContainer />);
    expect(dom.host().querySelectorAll('.tile').length).toBe(shown ? 2 : 0);
  });
});
