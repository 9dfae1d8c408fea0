// Whether the main window has opened the mini window and not closed it. Volatile.

import { create } from 'zustand';

export interface MiniWindowState {
  open: boolean;
}

export const useMiniWindow = create<MiniWindowState>()(() => ({ open: false }));
