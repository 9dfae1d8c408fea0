import { afterEach, describe, expect, it } from 'vitest';
import { useLanguage } from '../stores/language';
import { platformOf, type DesktopPlatform } from '../services/platform';
import { closeToTrayHint, hiddenTrayIconHint, raisePriorityHint } from './platform_texts';

afterEach(() => useLanguage.setState({ language: 'tr' }));

// What each platform's words may not name: another platform's desktop or keys.
const kForeign: Record<DesktopPlatform, RegExp> = {
  linux: /Windows|Mac|Cmd|Dock|görev çubuğu|taskbar|saatin|clock/,
  other: /Windows|Mac|Cmd|Dock|görev çubuğu|taskbar|saatin|clock/,
  windows: /Linux|Dock/,
  mac: /Windows/,
};

describe('texts that name the desktop', () => {
  const texts = { hiddenTrayIconHint, closeToTrayHint, raisePriorityHint };

  it.each([
    ['linux', 'tr'],
    ['linux', 'en'],
    ['windows', 'tr'],
    ['windows', 'en'],
    ['other', 'en'],
  ] as const)('on %s in %s speak of that desktop only, translated', (platform, language) => {
    useLanguage.setState({ language });
    for (const [name, text] of Object.entries(texts)) {
      const shown = text(platform);
      if (shown === null) continue;
      expect(shown, name).not.toMatch(kForeign[platform]);
      // Turkish is the key; English must come from the table, never the key itself.
      if (language === 'en') expect(shown, name).not.toMatch(/[ğışçöüİ]/);
    }
  });

  it.each([
    ['linux', /Linux/, /bildirim alanı/],
    ['windows', /Windows/, /saatin yanındaki \^ okuna/],
  ] as const)('on %s the priority names its scheduler and the tray hint its panel', (platform, priority, tray) => {
    expect(raisePriorityHint(platform)).toMatch(priority);
    expect(hiddenTrayIconHint(platform)).toMatch(tray);
  });

  it('leaves out the tray hint on a Mac, where the Dock brings the window back', () => {
    expect(hiddenTrayIconHint('mac')).toBeNull();
    expect(closeToTrayHint('mac')).toMatch(/Cmd\+Q/);
  });

  it.each([
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 QtWebEngine/6.4.2 Chrome/102.0.5005.177', 'linux'],
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 Chrome/120.0', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0) AppleWebKit/605.1.15', 'mac'],
    ['curl/8.0', 'other'],
  ] as const)('reads the platform of %s', (agent, platform) => {
    expect(platformOf(agent)).toBe(platform);
  });
});
