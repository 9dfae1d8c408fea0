// The built page inside the (fake) desktop shell.

import { describe, expect, it } from 'vitest';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';

useBrowser();

describe('the built page inside the (fake) shell', () => {
  it('migrates stored voice settings of an old version for the native engine at start', async () => {
    const voice = JSON.stringify({
      state: { nativeEngine: false, noiseMode: 'standard', trimDelay: false, outputVolume: 0.6 },
      version: 0,
    });
    const init = `${await fakeShellScript()}
      if (!sessionStorage.getItem('voice-seeded')) {
        sessionStorage.setItem('voice-seeded', '1');
        localStorage.setItem('morvo-voice', ${JSON.stringify(voice)});
      }`;
    const { page, pageErrors } = await openPage(() => ({ serverUrl: 'http://127.0.0.1:9' }), {}, init);
    await page.locator('input[name=identifier]').waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-voice') ?? 'null'));
    expect(stored.version).toBe(3);
    expect(stored.state).toMatchObject({
      nativeEngine: true,
      noiseMode: 'enhanced',
      trimDelay: true,
      outputVolume: 1.2,
    });
    expect(await page.evaluate(() => window.__MORVO__?.windowLabel)).toBe('main');
    expect(pageErrors).toEqual([]);
  });
});
