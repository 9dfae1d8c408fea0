// Plugs screen sharing into the page: what the machine offers, the end of a share when voice
// moves on, and the service's share events.

import { registerPageStart } from '../containers/page_start';
import { handleRealtime } from '../services/realtime';
import { handleScreenEvent, initScreenShare } from './share';

registerPageStart('screenShare', () => {
  initScreenShare();
  handleRealtime({ handleScreenEvent });
});
