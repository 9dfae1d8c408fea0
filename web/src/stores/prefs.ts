// The user's preferences, persisted whole as "morvo-prefs". No actions: each switch replaces
// its own field with usePrefs.setState.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistedStorage } from './persist_storage';

export interface PrefsState {
  joinLeaveSounds: boolean;
  messageSounds: boolean;
  muteSounds: boolean;
  diagnostics: boolean;
  /** Channels whose messages play no tone, raise no notification and hide their own dot. */
  mutedChannels: string[];
  shareGame: boolean;
  shareSound: boolean;
  sharePreview: boolean;
  /** Volume of a watched share's sound, 0..1. */
  streamVolume: number;
  miniWindow: boolean;
  voiceChatOpen: boolean;
  desktopMessages: boolean;
  desktopJoins: boolean;
  closeToTray: boolean;
  closeNoticeSeen: boolean;
  startHidden: boolean;
  autoUpdate: boolean;
}

export const defaultPrefs: PrefsState = {
  joinLeaveSounds: true,
  messageSounds: true,
  muteSounds: true,
  diagnostics: true,
  mutedChannels: [],
  shareGame: true,
  shareSound: true,
  sharePreview: true,
  streamVolume: 0.6,
  miniWindow: false,
  voiceChatOpen: false,
  desktopMessages: false,
  desktopJoins: false,
  closeToTray: true,
  closeNoticeSeen: false,
  startHidden: false,
  autoUpdate: false,
};

export const usePrefs = create<PrefsState>()(
  persist((): PrefsState => ({ ...defaultPrefs }), {
    name: 'morvo-prefs',
    version: 0,
    storage: persistedStorage<PrefsState>(),
  }),
);
