// Plugs screen sharing into the page: what the machine offers, the end of a share or watch when
// voice moves on, the service's share events, and the sidebar's watch button.

import { registerPageStart } from '../containers/page_start';
import { setCallControls, type CallControls } from '../services/call_controls';
import { handleRealtime } from '../services/realtime';
import { handleScreenEvent, initScreenShare, useScreenShare, watchScreen } from './share';

/** The call controls screen sharing provides to the server screens. */
export const screenCallControls: Partial<CallControls> = {
  watchScreen: (channelId) => void watchScreen(channelId),
  watchingChannel: () => useScreenShare.getState().watching,
  subscribeWatching: (onChange) =>
    useScreenShare.subscribe((state, before) => {
      if (state.watching !== before.watching) onChange();
    }),
};

registerPageStart('screenShare', () => {
  initScreenShare();
  handleRealtime({ handleScreenEvent });
  setCallControls(screenCallControls);
});
