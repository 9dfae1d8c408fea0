// What the browser tests of the voice section share: a signed-in page, the section opened and
// closed, and what the page's audio graph shows (the level meter and the audio spy's report).

import type { Page } from 'playwright-core';
import type { TestService } from '../test-service/service';
import type { AudioSpyReport } from './audio_spy';

export function signedIn(svc: TestService) {
  const ada = svc.seedUser({ username: 'ada', display_name: 'Ada' });
  return {
    serverUrl: svc.url,
    token: svc.signIn(ada.id),
    user: { id: ada.id, username: 'ada', display_name: 'Ada', two_factor_enabled: false, is_admin: false },
  };
}

export async function openVoiceSection(page: Page): Promise<void> {
  await page.getByRole('button', { name: 'Ayarlar', exact: true }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Ses', exact: true }).click();
  await page.getByRole('button', { name: 'Mikrofonu dene' }).waitFor();
}

export async function closeSettings(page: Page): Promise<void> {
  await page.keyboard.press('Escape');
  await page.getByRole('dialog').waitFor({ state: 'detached' });
}

export const spy = (page: Page): Promise<AudioSpyReport> =>
  page.evaluate(() => (window as unknown as { __audioSpy: { read(): Promise<AudioSpyReport> } }).__audioSpy.read());

export const meter = async (page: Page): Promise<number> =>
  Number(await page.getByRole('meter', { name: 'Mikrofon seviyesi' }).getAttribute('aria-valuenow'));

/** How often each of the page's processors rendered during `ms`. */
export async function rendersDuring(page: Page, ms: number): Promise<Record<string, number>> {
  const before = (await spy(page)).renders;
  await page.waitForTimeout(ms);
  const after = (await spy(page)).renders;
  return Object.fromEntries(
    Object.entries(after)
      .filter(([name]) => name.startsWith('morvo-'))
      .map(([name, n]) => [name, n - (before[name] ?? 0)]),
  );
}
