// The texts that name the desktop: where the tray keeps an icon it does not show, how to quit
// for good, and whose scheduler a raised priority works against. Each comes in the words of the
// platform the page runs on; a sentence with nothing to say on a platform is left out (null).
// The program is built for Linux: a platform the user agent does not name gets the Linux words.

import type { DesktopPlatform } from '../services/platform';
import { translate } from './translate';

/** Under the close notice: how to find the tray icon. Null on a Mac (it comes back from the Dock). */
export function hiddenTrayIconHint(platform: DesktopPlatform): string | null {
  switch (platform) {
    case 'mac':
      return null;
    case 'windows':
      return translate(
        'Simgeyi göremiyorsan saatin yanındaki ^ okuna bas: Windows yeni simgeleri orada saklar. Oradan görev çubuğuna sürüklersen hep görünür.',
      );
    default:
      return translate(
        'Simgeyi göremiyorsan paneldeki bildirim alanının okuna bas: bazı masaüstleri yeni simgeleri orada saklar. Oradan hep gösterilecekler arasına alırsan hep görünür.',
      );
  }
}

/** The hint of the close-to-tray switch. */
export function closeToTrayHint(platform: DesktopPlatform): string {
  return platform !== 'windows' && platform !== 'mac'
    ? translate(
        "X'e basmak pencereyi gizler, görüşme sürer. Tamamen kapatmak için simgeye sağ tıklayıp Morvo'dan çık de.",
      )
    : translate(
        "X'e basmak pencereyi gizler, görüşme sürer. Tamamen kapatmak için simgeye sağ tıklayıp Morvo'dan çık de (Mac'te Cmd+Q).",
      );
}

/** The hint of the raised-priority switch. */
export function raisePriorityHint(platform: DesktopPlatform): string {
  return platform === 'windows'
    ? translate(
        "Oyun açıkken Windows Morvo'ı sıraya koyabilir ve ses bir an takılır. Açıkken görüşme sürdükçe Morvo öne alınır; oyun bundan neredeyse hiç etkilenmez. Oyunda kare düşerse kapat.",
      )
    : translate(
        "Oyun açıkken Linux Morvo'ı sıraya koyabilir ve ses bir an takılır. Açıkken görüşme sürdükçe Morvo öne alınır (sistem buna izin veriyorsa); oyun bundan neredeyse hiç etkilenmez. Oyunda kare düşerse kapat.",
      );
}
