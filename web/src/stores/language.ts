// Interface language, persisted as "morvo-language". The document's `lang` follows it from the
// moment the store loads; dates and times are formatted with `dateLocale`.

import { create } from 'zustand';
import { persist } from 'zustand/middleware';
import { persistedStorage } from './persist_storage';

export type Language = 'tr' | 'en';

export interface LanguageState {
  language: Language;
}

export function detectLanguage(browserLanguage?: string): Language {
  const raw = browserLanguage ?? (typeof navigator === 'undefined' ? '' : navigator.language);
  return (raw ?? '').toLowerCase().startsWith('tr') ? 'tr' : 'en';
}

export const languageChoices: ReadonlyArray<{ id: Language; label: string }> = [
  { id: 'tr', label: 'Türkçe' },
  { id: 'en', label: 'English' },
];

export const useLanguage = create<LanguageState>()(
  persist(() => ({ language: detectLanguage() }), {
    name: 'morvo-language',
    version: 0,
    storage: persistedStorage<LanguageState>(),
  }),
);

export function dateLocale(language: Language = useLanguage.getState().language): string {
  return language === 'tr' ? 'tr-TR' : 'en-GB';
}

export function setLanguage(language: Language): void {
  useLanguage.setState({ language });
}

function applyLanguage(language: Language): void {
  if (typeof document !== 'undefined') document.documentElement.lang = language;
}

applyLanguage(useLanguage.getState().language);
useLanguage.subscribe((state) => applyLanguage(state.language));
