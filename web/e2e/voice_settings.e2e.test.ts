// The voice settings' microphone checks in the built page, with the fake shell standing in for
// the native microphone (its frames come from the test: a steady tone) and a spy on the page's
// audio graph: the microphone test, record-and-listen, self-monitoring and the speaker test, and
// that leaving the section or ending a test leaves nothing of them running.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestService } from '../test-service/service';
import type { AudioSpyReport } from './audio_spy';
import { audioSpyScript } from './audio_spy';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';

useBrowser();

const kToneAmplitude = 0.3;

function signedIn(svc: TestService) {
  const ada = svc.seedUser({ username: 'ada', display_name: 'Ada' });
  return {
    serverUrl: svc.url,
    token: svc.signIn(ada.id),
    user: { id: ada.id, username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false },
  };
}

async function openVoicePage(): Promise<{ page: Page; pageErrors: string[] }> {
  const init = `${await fakeShellScript()}\n${await audioSpyScript()}`;
  const { page, pageErrors } = await openPage(signedIn, {}, init);
  // The native microphone delivers a 440 Hz tone in 10 ms frames while a stream is open.
  await page.evaluate((amplitude) => {
    const shell = (
      window as unknown as {
        __fakeShell: { micStream: { onFrame: number } | null; send(id: number, m: unknown): boolean };
      }
    ).__fakeShell;
    let n = 0;
    setInterval(() => {
      if (!shell.micStream) return;
      const frame = new Int16Array(480);
      for (let i = 0; i < frame.length; i++, n++)
        frame[i] = Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * 440 * n) / 48000));
      shell.send(shell.micStream.onFrame, frame.buffer);
    }, 10);
  }, kToneAmplitude);
  return { page, pageErrors };
}

async function openVoiceSection(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Ses', exact: true }).click();
  await page.getByRole('button', { name: 'Mikrofonu dene' }).waitFor();
}

const spy = (page: Page): Promise<AudioSpyReport> =>
  page.evaluate(() => (window as unknown as { __audioSpy: { read(): Promise<AudioSpyReport> } }).__audioSpy.read());

const micStreamOpen = (page: Page): Promise<boolean> =>
  page.evaluate(() => (window as unknown as { __fakeShell: { micStream: unknown } }).__fakeShell.micStream !== null);

const meter = async (page: Page): Promise<number> =>
  Number(await page.getByRole('meter', { name: 'Mikrofon seviyesi' }).getAttribute('aria-valuenow'));

/** How often each of the page's processors rendered during `ms`. */
async function rendersDuring(page: Page, ms: number): Promise<Record<string, number>> {
  const before = (await spy(page)).renders;
  await page.waitForTimeout(ms);
  const after = (await spy(page)).renders;
  return Object.fromEntries(
    Object.entries(after)
      .filter(([name]) => name.startsWith('morvo-'))
      .map(([name, n]) => [name, n - (before[name] ?? 0)]),
  );
}

describe('the microphone checks of the voice settings', () => {
  it('a microphone test shows the level while it runs, and once ended no processor of it renders', async () => {
    const { page, pageErrors } = await openVoicePage();
    await openVoiceSection(page);
    for (let round = 1; round <= 3; round++) {
      await page.getByRole('button', { name: 'Mikrofonu dene' }).click();
      await expect.poll(() => meter(page)).toBeGreaterThan(50);
      if (round === 1) {
        const running = await rendersDuring(page, 300);
        expect(running['morvo-gate']).toBeGreaterThan(0);
        expect(running['morvo-native-source']).toBeGreaterThan(0);
      }
      await page.getByRole('button', { name: 'Mikrofon denemesini bitir' }).click();
      await expect.poll(() => micStreamOpen(page)).toBe(false);
    }
    await expect.poll(() => meter(page)).toBe(0);
    // Three tests were opened and closed: none of their gates or sources renders any more.
    expect(await rendersDuring(page, 500)).toEqual({
      'morvo-gate': 0,
      'morvo-native-source': 0,
      'morvo-recorder': 0,
    });
    expect(pageErrors).toEqual([]);
  });
});
