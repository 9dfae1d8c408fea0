// @vitest-environment happy-dom
// The sidebar's "İzle" button follows the watching state: hidden while this user watches the
// channel's share, back as soon as the watching ends, without any other change to redraw it.

import { act } from 'react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import type { ServerChannel } from '../../services/records';
import { resetCallControls, setCallControls } from '../../services/call_controls';
import { useScreenShare } from '../../screen/share';
import { screenCallControls } from '../../screen/start';
import { setLanguage } from '../../stores/language';
import { useServersStore } from '../../stores/servers';
import { defaultVoiceLive, useVoice } from '../../stores/voice';
import { domRootPerTest } from '../../test/dom_root';
import { resetStores } from '../../test/stores';
import { ServerSidebarContainer } from './ServerSidebarContainer';

const server = { id: 's1', name: 'Ev', owner_id: 'u1', invite_code: 'abc' };
const lobby: ServerChannel = {
  id: 'v1',
  server_id: 's1',
  name: 'Lobi',
  type: 'voice',
  members: [
    { id: 'u1', name: 'Ada', serverMuted: false },
    { id: 'u2', name: 'Bob', serverMuted: false },
  ],
  screen: { sharer: { id: 'u2', name: 'Bob' }, viewers: [], endsAt: '2099-01-01T00:00:00Z' },
};

const dom = domRootPerTest();

beforeEach(() => {
  resetStores({ user: { id: 'u1', username: 'ada', display_name: 'Ada' } as never });
  setLanguage('tr');
  setCallControls(screenCallControls);
  useServersStore.setState({ servers: [server], channels: [lobby] });
  useVoice.setState({
    ...defaultVoiceLive,
    status: 'connected',
    channelId: 'v1',
    participants: [
      { id: 'u1', name: 'Ada', isLocal: true, muted: false, speaking: false },
      { id: 'u2', name: 'Bob', isLocal: false, muted: false, speaking: false },
    ],
  });
});

afterEach(() => {
  resetCallControls();
  useScreenShare.setState({ watching: null });
});

it('"İzle" hides while the share is watched and returns when the watching ends', async () => {
  await dom.render(<ServerSidebarContainer server={server} />);
  const watchButtons = () => dom.host().querySelectorAll('.watch-btn').length;
  expect(watchButtons()).toBe(1);
  await act(async () => useScreenShare.setState({ watching: 'v1' }));
  expect(watchButtons()).toBe(0);
  await act(async () => useScreenShare.setState({ watching: null }));
  expect(watchButtons()).toBe(1);
});
