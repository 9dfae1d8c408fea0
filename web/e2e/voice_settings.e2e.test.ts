// The voice settings' microphone checks in the built page, with the fake shell standing in for
// the native microphone (its frames come from the test: a steady tone) and a spy on the page's
// audio graph: the microphone test, record-and-listen, self-monitoring and the speaker test, and
// that leaving the section or ending a test leaves nothing of them running.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { audioSpyScript } from './audio_spy';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';
import { closeSettings, meter, openVoiceSection, rendersDuring, signedIn, spy } from './voice_section';

useBrowser();

const kToneAmplitude = 0.3;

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

const micStreamOpen = (page: Page): Promise<boolean> =>
  page.evaluate(() => (window as unknown as { __fakeShell: { micStream: unknown } }).__fakeShell.micStream !== null);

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
      'morvo-rnnoise': 0,
    });
    expect(pageErrors).toEqual([]);
  });

  it('record and listen plays the recorded tone back; leaving the section stops the playback, and a recording left unfinished is never played', async () => {
    const { page, pageErrors } = await openVoicePage();
    await openVoiceSection(page);
    await page.getByRole('button', { name: '5 saniye kaydet ve dinle' }).click();
    await page.getByRole('button', { name: 'Kaydediliyor, konuş…' }).waitFor();
    await page.getByRole('button', { name: 'Dinletiliyor…' }).waitFor({ timeout: 15000 });
    const [played] = (await spy(page)).played;
    // The gate is off with the native engine's automatic gate: the tone comes back whole.
    expect(played!.seconds).toBeGreaterThan(4.5);
    expect(played!.rms).toBeGreaterThan(0.5 * (kToneAmplitude / Math.SQRT2));
    await closeSettings(page);
    expect((await spy(page)).played[0]!.stopped).toBe(true);
    await expect.poll(() => micStreamOpen(page)).toBe(false);

    await openVoiceSection(page);
    await page.getByRole('button', { name: '5 saniye kaydet ve dinle' }).click();
    await page.getByRole('button', { name: 'Kaydediliyor, konuş…' }).waitFor();
    await closeSettings(page);
    await expect.poll(() => micStreamOpen(page)).toBe(false);
    // Past the end of the five seconds: nothing was played.
    await page.waitForTimeout(6000);
    expect((await spy(page)).played).toHaveLength(1);
    expect(await rendersDuring(page, 300)).toMatchObject({ 'morvo-gate': 0, 'morvo-recorder': 0 });
    expect(pageErrors).toEqual([]);
  });

  it('self-monitoring plays the microphone until switched off or the section is left, also when left while it starts', async () => {
    const { page, pageErrors } = await openVoicePage();
    await openVoiceSection(page);
    const monitor = page.getByRole('button', { name: 'Kendini dinle' });
    await monitor.click();
    await page.getByRole('button', { name: 'Kendini dinlemeyi kapat', pressed: true }).waitFor({ timeout: 15000 });
    expect((await spy(page)).monitorConnects).toBe(1);
    await page.getByRole('button', { name: 'Kendini dinlemeyi kapat' }).click();
    await expect.poll(async () => (await spy(page)).monitorDisconnects).toBe(1);
    await expect.poll(() => micStreamOpen(page)).toBe(false);

    await monitor.click();
    await page.getByRole('button', { name: 'Kendini dinlemeyi kapat' }).waitFor({ timeout: 15000 });
    await closeSettings(page);
    await expect.poll(() => micStreamOpen(page)).toBe(false);

    // Left while the microphone settles: self-monitoring must not come on once it has.
    await openVoiceSection(page);
    await monitor.click();
    await expect.poll(() => meter(page)).toBeGreaterThan(50);
    await closeSettings(page);
    await page.waitForTimeout(2500);
    const before = (await spy(page)).monitorConnects;
    // A later microphone test is not heard on the speakers.
    await openVoiceSection(page);
    await page.getByRole('button', { name: 'Mikrofonu dene' }).click();
    await expect.poll(() => meter(page)).toBeGreaterThan(50);
    expect((await spy(page)).monitorConnects).toBe(before);
    expect(pageErrors).toEqual([]);
  });

  it('the speaker test plays the test tone on the page', async () => {
    const { page, pageErrors } = await openVoicePage();
    await openVoiceSection(page);
    await page.getByRole('button', { name: 'Hoparlörü dene' }).click();
    await expect.poll(async () => (await spy(page)).oscillators).toBeGreaterThan(0);
    expect(await page.getByRole('alert').count()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});
