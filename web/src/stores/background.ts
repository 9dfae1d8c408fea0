// Background running inside the shell: whether a tray icon exists (so a close may only hide the
// window), whether the close notice is shown, and whether this page hid its window. Volatile.

import { create } from 'zustand';

export interface BackgroundState {
  /** The tray icon exists, so the program can keep running without its window. */
  supported: boolean;
  noticeOpen: boolean;
  hidden: boolean;
}

export const useBackground = create<BackgroundState>()(() => ({ supported: false, noticeOpen: false, hidden: false }));
