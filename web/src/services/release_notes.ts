// This front end's version (the program's version) and its release history, newest first.
// The texts are the product's own release notes, in Turkish in both interface languages.

export const appVersion = '2.5.1';

export interface ReleaseNote {
  version: string;
  /** YYYY-MM-DD */
  date: string;
  new: string[];
  fixed: string[];
}

export const kReleaseNotesShown = 5;

export const releaseNotes: ReadonlyArray<ReleaseNote> = [
  {
    version: '2.5.1',
    date: '2026-11-24',
    new: ['Mini pencere artık kendi boyunu kişi sayısına göre ayarlıyor.'],
    fixed: ['Kapatılan pencere bildirim alanından yeniden açılınca odak geri geliyor.'],
  },
  {
    version: '2.5.0',
    date: '2026-11-24',
    new: [
      'Oyunun üstünde duran mini pencere.',
      'Pencere kapatılınca Morvo arka planda çalışmayı sürdürüyor.',
      'Masaüstü bildirimleri: mesajlar ve kanala girenler.',
      'Uygulama kendini arka planda güncelliyor.',
    ],
    fixed: [],
  },
  {
    version: '2.4',
    date: '2026-11-24',
    new: [
      'Ekran paylaşımı sesiyle birlikte.',
      'Yeni tema: Petrol + amber.',
      'Arayüz İngilizce de kullanılabiliyor.',
      'Soundboard sesleri için ayrı ses düzeyi.',
      'Bas-konuş için genel kısayol.',
      'Kişi başına ses düzeyi.',
      'Mesajlara görsel eklenebiliyor.',
      'Mesajlarda arama.',
    ],
    fixed: [
      'Kulaklık çıkarılınca ses artık kendiliğinden hoparlöre geçiyor.',
      'Uzun mesajlar kaydırmayı bozmuyor.',
      'Yeniden bağlanınca kanal listesi güncelleniyor.',
    ],
  },
  {
    version: '2.3.0',
    date: '2026-11-22',
    new: ['Arkadaşlar ve direkt mesajlar.'],
    fixed: [],
  },
];

/** The entry of the running version: the same version, or a prefix of it followed by ".". */
export function isRunningVersion(entryVersion: string, running: string = appVersion): boolean {
  return running === entryVersion || running.startsWith(`${entryVersion}.`);
}
