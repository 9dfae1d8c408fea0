// This front end's version (the program's version) and its release history, newest first.
// Each item is written in Turkish and, where it has been translated, in English; the about
// section shows it in the interface's language when the item exists in it, else in Turkish.

import type { Language } from '../stores/language';

export const appVersion = '2.5.1';

/** One item of the history: its Turkish text and its text in other interface languages. */
export type NoteText = Readonly<{ tr: string } & Partial<Record<Language, string>>>;

export interface ReleaseNote {
  version: string;
  /** YYYY-MM-DD */
  date: string;
  new: NoteText[];
  fixed: NoteText[];
}

/** The item in `language` where it exists in it, else in Turkish. */
export function noteIn(text: NoteText, language: Language): string {
  return text[language] ?? text.tr;
}

export const kReleaseNotesShown = 5;

export const releaseNotes: ReadonlyArray<ReleaseNote> = [
  {
    version: '2.5.1',
    date: '2026-11-24',
    new: [
      {
        tr: 'Mini pencere artık kendi boyunu kişi sayısına göre ayarlıyor.',
        en: 'The mini window now sizes itself to the number of people.',
      },
    ],
    fixed: [
      {
        tr: 'Kapatılan pencere bildirim alanından yeniden açılınca odak geri geliyor.',
        en: 'A closed window reopened from the notification area gets the focus back.',
      },
    ],
  },
  {
    version: '2.5.0',
    date: '2026-11-24',
    new: [
      { tr: 'Oyunun üstünde duran mini pencere.', en: 'A mini window that stays above the game.' },
      {
        tr: 'Pencere kapatılınca Morvo arka planda çalışmayı sürdürüyor.',
        en: 'Morvo keeps running in the background when its window is closed.',
      },
      {
        tr: 'Masaüstü bildirimleri: mesajlar ve kanala girenler.',
        en: 'Desktop notifications: messages and people joining a channel.',
      },
      { tr: 'Uygulama kendini arka planda güncelliyor.', en: 'The app updates itself in the background.' },
    ],
    fixed: [],
  },
  {
    version: '2.4',
    date: '2026-11-24',
    new: [
      { tr: 'Ekran paylaşımı sesiyle birlikte.', en: 'Screen sharing with its sound.' },
      { tr: 'Yeni tema: Petrol + amber.', en: 'New theme: Petrol + amber.' },
      { tr: 'Arayüz İngilizce de kullanılabiliyor.', en: 'The interface is available in English too.' },
      { tr: 'Soundboard sesleri için ayrı ses düzeyi.', en: 'A volume of its own for soundboard sounds.' },
      { tr: 'Bas-konuş için genel kısayol.', en: 'A global shortcut for push-to-talk.' },
      { tr: 'Kişi başına ses düzeyi.', en: 'Volume per person.' },
      { tr: 'Mesajlara görsel eklenebiliyor.', en: 'Pictures can be attached to messages.' },
      { tr: 'Mesajlarda arama.', en: 'Search in messages.' },
    ],
    fixed: [
      {
        tr: 'Kulaklık çıkarılınca ses artık kendiliğinden hoparlöre geçiyor.',
        en: 'Unplugging headphones now moves the sound to the speakers by itself.',
      },
      { tr: 'Uzun mesajlar kaydırmayı bozmuyor.', en: 'Long messages no longer break scrolling.' },
      {
        tr: 'Yeniden bağlanınca kanal listesi güncelleniyor.',
        en: 'The channel list is brought up to date after reconnecting.',
      },
    ],
  },
  {
    version: '2.3.0',
    date: '2026-11-22',
    new: [{ tr: 'Arkadaşlar ve direkt mesajlar.', en: 'Friends and direct messages.' }],
    fixed: [],
  },
];

/** The entry of the running version: the same version, or a prefix of it followed by ".". */
export function isRunningVersion(entryVersion: string, running: string = appVersion): boolean {
  return running === entryVersion || running.startsWith(`${entryVersion}.`);
}
