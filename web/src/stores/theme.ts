// Colour theme, persisted as "morvo-theme". The id goes into the document element's
// `data-theme`, which selects the palette in the style sheet.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistedStorage } from './persist_storage';

export type ThemeId = 'grafit' | 'petrol';

export interface ThemeState {
  theme: ThemeId;
}

/** Labels are translation keys: translate them where they are shown. */
export const themeChoices: ReadonlyArray<{ id: ThemeId; label: string }> = [
  { id: 'grafit', label: 'Grafit + limon' },
  { id: 'petrol', label: 'Petrol + amber' },
];

export const useTheme = create<ThemeState>()(
  persist((): ThemeState => ({ theme: 'grafit' }), {
    name: 'morvo-theme',
    version: 0,
    storage: persistedStorage<ThemeState>(),
  }),
);

export function setTheme(theme: ThemeId): void {
  useTheme.setState({ theme });
}

export function applyTheme(theme: ThemeId = useTheme.getState().theme): void {
  if (typeof document !== 'undefined') document.documentElement.setAttribute('data-theme', theme);
}

applyTheme();
useTheme.subscribe((state) => applyTheme(state.theme));
