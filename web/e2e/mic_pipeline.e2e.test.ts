// The in-page microphone pipeline of a plain browser (no shell: the web view captures the
// microphone itself, here Chromium's fake device with its beeps): the microphone test of the
// voice settings runs RNNoise in the enhanced mode and none in the standard mode, ends it with
// the test, and a module that does not compile leaves the microphone unsuppressed, not silent.

import { describe, expect, it } from 'vitest';
import type { Page } from 'playwright-core';
import { audioSpyScript } from './audio_spy';
import { openPage, useBrowser } from './harness';
import { meter, openVoiceSection, rendersDuring, signedIn } from './voice_section';

useBrowser(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream']);

async function openWith(
  noiseMode: 'standard' | 'enhanced',
  brokenModule = false,
): Promise<{ page: Page; pageErrors: string[] }> {
  const stored = `if (!localStorage.getItem('morvo-voice'))
    localStorage.setItem('morvo-voice', JSON.stringify({ state: { noiseMode: '${noiseMode}' }, version: 3 }));`;
  const { page, pageErrors } = await openPage(signedIn, {}, `${await audioSpyScript()}\n${stored}`);
  // Either build: the page picks the one this engine runs.
  if (brokenModule) {
    await page.route(/rnnoise(_simd)?-[^/]*\.wasm$/, (route) =>
      route.fulfill({ body: 'not a module', contentType: 'application/wasm' }),
    );
  }
  return { page, pageErrors };
}

/** The highest the meter showed while polling for `ms`. */
async function highestMeter(page: Page, ms: number): Promise<number> {
  let highest = 0;
  for (const end = Date.now() + ms; Date.now() < end;) {
    highest = Math.max(highest, await meter(page));
    await page.waitForTimeout(50);
  }
  return highest;
}

describe('the in-page microphone pipeline', () => {
  it.each([
    ['enhanced', true],
    ['standard', false],
  ] as const)(
    'in the %s mode the microphone test runs RNNoise: %s; nothing of it renders once ended',
    async (mode, runs) => {
      const { page, pageErrors } = await openWith(mode);
      await openVoiceSection(page);
      await page.getByRole('button', { name: 'Mikrofonu dene' }).click();
      await page.getByRole('button', { name: 'Mikrofon denemesini bitir' }).waitFor();
      await expect.poll(async () => (await rendersDuring(page, 200))['morvo-gate']).toBeGreaterThan(0);
      const running = await rendersDuring(page, 300);
      expect(running['morvo-rnnoise']! > 0).toBe(runs);
      await page.getByRole('button', { name: 'Mikrofon denemesini bitir' }).click();
      await expect.poll(() => meter(page)).toBe(0);
      expect(await rendersDuring(page, 500)).toMatchObject({ 'morvo-gate': 0, 'morvo-rnnoise': 0 });
      expect(pageErrors).toEqual([]);
    },
  );

  it('a noise module that does not compile leaves the microphone unsuppressed, not silent', async () => {
    const { page, pageErrors } = await openWith('enhanced', true);
    await openVoiceSection(page);
    await page.getByRole('button', { name: 'Mikrofonu dene' }).click();
    // The fake device beeps now and then: the beeps reach the meter.
    expect(await highestMeter(page, 4000)).toBeGreaterThan(40);
    expect(pageErrors).toEqual([]);
  });
});
