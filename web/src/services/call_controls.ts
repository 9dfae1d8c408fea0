// What the server screens ask of the call: join a voice channel, set one person's volume, watch
// a screen share. The voice controller and the screen-share controller fill these in at start-up
// with `setCallControls`; until they do, joining and watching do nothing and a volume is only
// stored (the call applies the stored volumes when it starts).

import type { Id } from './records';
import { useVoice } from '../stores/voice';

export interface CallControls {
  joinVoice(channelId: Id): void;
  /** 0..1; 0 silences the person for this user only. */
  setUserVolume(identity: Id, volume: number): void;
  watchScreen(channelId: Id): void;
  /** The channel whose share is being watched, or null. */
  watchingChannel(): Id | null;
  /** Calls `onChange` whenever `watchingChannel` changes; returns the unsubscribe. */
  subscribeWatching(onChange: () => void): () => void;
  /** The call's own controls, used by the tray menu and the mini window. */
  toggleMute(): void;
  toggleDeafen(): void;
  leaveVoice(): void;
}

const defaults: CallControls = {
  joinVoice: (channelId) => console.warn(`voice: no voice controller to join ${channelId}`),
  setUserVolume: (identity, volume) => useVoice.setState((s) => ({ volumes: { ...s.volumes, [identity]: volume } })),
  watchScreen: (channelId) => console.warn(`screen: no screen-share controller to watch ${channelId}`),
  watchingChannel: () => null,
  subscribeWatching: () => () => undefined,
  toggleMute: () => console.warn('voice: no voice controller to toggle the microphone'),
  toggleDeafen: () => console.warn('voice: no voice controller to toggle the sound'),
  leaveVoice: () => console.warn('voice: no voice controller to leave the call'),
};

let controls: CallControls = { ...defaults };

export function setCallControls(partial: Partial<CallControls>): void {
  controls = { ...controls, ...partial };
}

/** Back to the defaults (tests). */
export function resetCallControls(): void {
  controls = { ...defaults };
}

export function callControls(): CallControls {
  return controls;
}
