// Plugs the voice controller into the page: clicks on voice channels, moves and moderator mutes
// from the realtime socket, per-person volumes; a sign-out leaves the call; the running game is
// reported for the life of the page.

import { setCallControls } from '../services/call_controls';
import { handleRealtime } from '../services/realtime';
import { registerPageStart } from '../containers/page_start';
import { useSessionStore } from '../stores/session';
import { connectGraphToVoice } from '../audio/graph';
import { countLivePipelinesWith, joinVoice, leaveVoice, pipelineSettings, voiceSetters } from './call';
import { toggleDeafen, toggleMute, updateServerMute } from './controls';
import { startActivityReporting } from './diagnostics';

registerPageStart('voice', () => {
  connectGraphToVoice({ countLivePipelinesWith, pipelineSettings });
  setCallControls({
    joinVoice: (channelId) => void joinVoice(channelId),
    setUserVolume: voiceSetters.setUserVolume,
    toggleMute,
    toggleDeafen,
    leaveVoice,
  });
  handleRealtime({ updateServerMute, joinVoice: (channelId) => void joinVoice(channelId) });
  useSessionStore.subscribe((s, before) => {
    if (before.token !== null && s.token === null) leaveVoice();
  });
});

registerPageStart('activity', () => {
  startActivityReporting();
});
