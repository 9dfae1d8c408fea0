// The signed-in side of the built page in Chromium against the service test double: two-factor
// on and off, sign-out, the language and the theme, and the screenshots for review.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestService } from '../test-service/service';
import { openPage, screenshot, turkishOnScreen, useBrowser } from './harness';

useBrowser();

const kPassword = 'analytical engine';

function signedIn(theme: 'grafit' | 'petrol' = 'grafit', language: 'tr' | 'en' = 'tr') {
  return (svc: TestService) => {
    const ada = svc.seedUser({ username: 'ada', display_name: 'Ada Lovelace', password: kPassword });
    const token = svc.signIn(ada.id);
    const user = {
      id: ada.id,
      username: 'ada',
      display_name: 'Ada Lovelace',
      two_factor_enabled: false,
      is_admin: false,
    };
    return { serverUrl: svc.url, token, user, theme, language };
  };
}

async function openAccountSettings(page: Page, label = 'Ayarlar') {
  await page.getByRole('button', { name: label, exact: true }).click();
  await page.getByRole('dialog').waitFor();
}

describe('two-factor sign-in in the account settings', () => {
  it('turns on with a scanned code and shows the recovery codes even when the account refresh fails, then turns off', async () => {
    const { svc, page, pageErrors } = await openPage(signedIn());
    await openAccountSettings(page);
    const state = page.getByTestId('two-factor-state');
    await expect.poll(() => state.textContent()).toBe('Kapalı');

    await page.getByRole('button', { name: 'Kur', exact: true }).click();
    const qr = page.getByRole('img', { name: 'İki adımlı doğrulama QR kodu' });
    await qr.waitFor();
    expect(await qr.getAttribute('src')).toMatch(/^data:image\/png;base64,/);
    expect(await qr.evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(176);
    const secret = (await page.getByTestId('totp-secret').textContent()) ?? '';
    expect(secret).not.toBe('');

    await page.locator('input[name=totp]').fill('000000' === svc.totp(secret) ? '111111' : '000000');
    await page.getByRole('button', { name: 'Etkinleştir' }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('That code is not right');

    svc.inject({ method: 'GET', path: '/api/me', status: 500, body: { error: 'refresh failed' }, times: 1 });
    await page.locator('input[name=totp]').fill(svc.totp(secret));
    await page.getByRole('button', { name: 'Etkinleştir' }).click();
    const codes = page.getByTestId('recovery-codes').locator('li');
    await expect.poll(() => codes.count()).toBe(8);
    const user = [...svc.state.users.values()].find((u) => u.username === 'ada')!;
    expect(await codes.allTextContents()).toEqual(user.recoveryCodes);
    await expect.poll(() => state.textContent()).toBe('Açık');

    await page.getByRole('button', { name: 'Kaydettim' }).click();
    expect(await page.getByTestId('recovery-codes').count()).toBe(0);
    await page.getByRole('button', { name: 'Kapat', exact: true }).click();
    await page.locator('input[name=confirmPassword]').fill('not my password');
    await page.getByRole('button', { name: "2FA'yı kapat" }).click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('The password is not right');
    await page.locator('input[name=confirmPassword]').fill(kPassword);
    await page.getByRole('button', { name: "2FA'yı kapat" }).click();
    await expect.poll(() => state.textContent()).toBe('Kapalı');
    expect(user.two_factor_enabled).toBe(false);
    expect(pageErrors).toEqual([]);
  });
});

describe('password and sessions in the account settings', () => {
  it('changes the password, ending the other sessions, and signs out the other devices with their count', async () => {
    const { svc, page, pageErrors } = await openPage(signedIn());
    const ada = [...svc.state.users.values()].find((u) => u.username === 'ada')!;
    svc.signIn(ada.id);
    svc.signIn(ada.id);
    await openAccountSettings(page);
    const others = page.getByRole('button', { name: /^Diğer cihazlardan çık/ });
    await expect.poll(() => others.textContent()).toBe('Diğer cihazlardan çık (2)');
    expect(await page.getByTestId('sessions').locator('.tag').allTextContents()).toEqual(['Bu cihaz']);
    await others.click();
    await page.getByText('Diğer cihazlardaki oturumlar kapatıldı.').waitFor();
    await expect.poll(() => others.textContent()).toBe('Diğer cihazlardan çık');
    expect(await others.isDisabled()).toBe(true);

    svc.signIn(ada.id);
    const change = page.getByRole('button', { name: 'Şifreyi değiştir' });
    await page.locator('input[name=currentPassword]').fill('wrong password');
    await page.locator('input[name=newPassword]').fill('short');
    expect(await change.isDisabled()).toBe(true);
    await page.locator('input[name=newPassword]').fill('difference engine');
    await change.click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('The current password is not right');
    await page.locator('input[name=currentPassword]').fill(kPassword);
    await change.click();
    await page.getByText('Şifren değişti. Diğer cihazlardaki oturumlar kapatıldı.').waitFor();
    expect(await page.locator('input[name=currentPassword]').inputValue()).toBe('');
    expect(ada.password).toBe('difference engine');
    expect([...svc.state.sessions.values()].filter((s) => s.userId === ada.id)).toHaveLength(1);
    expect(pageErrors).toEqual([]);
  });
});

describe('sign-out', () => {
  it('returns to sign-in at once while the service has not answered, sending the token it ends', async () => {
    const { svc, page, pageErrors } = await openPage(signedIn());
    svc.inject({ path: '/api/auth/logout', delayMs: 60_000 });
    await openAccountSettings(page);
    await page.getByRole('button', { name: 'Çıkış yap' }).click();
    await page.getByRole('heading', { name: 'Giriş yap' }).waitFor({ timeout: 5000 });
    const ada = [...svc.state.users.values()].find((u) => u.username === 'ada')!;
    // The page leaves without waiting for the call, so it may reach the service just after.
    await expect
      .poll(() => svc.requests.filter((r) => r.path === '/api/auth/logout').map((r) => r.caller))
      .toEqual([ada.id]);
    await expect.poll(() => svc.connectedSockets()).toBe(0);
    expect(pageErrors).toEqual([]);
  });
});

describe('account deletion', () => {
  it('needs the password, shows the service refusal, and on success returns to sign-in without a sign-out call', async () => {
    const { svc, page, pageErrors } = await openPage(signedIn());
    await openAccountSettings(page);
    await page.getByRole('button', { name: 'Gizlilik ve veri' }).click();
    const remove = page.getByRole('button', { name: 'Hesabı sil' });
    expect(await remove.isDisabled()).toBe(true);
    await page.locator('input[name=deletePassword]').fill('not my password');
    await remove.click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('The password is not right');
    await page.locator('input[name=deletePassword]').fill(kPassword);
    await remove.click();
    await page.getByRole('heading', { name: 'Giriş yap' }).waitFor();
    expect([...svc.state.users.values()].map((u) => u.username)).toEqual([]);
    expect(svc.requests.filter((r) => r.path === '/api/auth/logout')).toEqual([]);
    expect(pageErrors).toEqual([]);
  });
});

describe('language and theme', () => {
  it('leaves no Turkish text on the sign-in steps, the main view or the settings in English', async () => {
    const { svc, page, pageErrors } = await openPage((s) => ({ serverUrl: s.url, language: 'tr' }));
    const ada = svc.seedUser({ username: 'ada', display_name: 'Ada', password: kPassword, twoFactor: true });
    svc.seedServer('Kahve', ada.id);
    await page.getByRole('button', { name: 'English' }).click();
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    const allowed = ['Türkçe'];
    const steps: Array<[string, string]> = [
      ['Sign up', 'Create account'],
      ['Sign in', 'Sign in'],
      ['Forgot password', 'Forgot password'],
    ];
    for (const [link, heading] of steps) {
      await page.getByRole('button', { name: link, exact: true }).click();
      await page.getByRole('heading', { name: heading }).waitFor();
      expect(await turkishOnScreen(page, allowed), heading).toEqual([]);
    }
    await page.getByRole('button', { name: 'Back to sign-in' }).click();
    await page.getByRole('button', { name: /^Server: / }).click();
    expect(await turkishOnScreen(page, allowed)).toEqual([]);
    await page.locator('input[name=identifier]').fill('ada');
    await page.locator('input[name=password]').fill(kPassword);
    await page.locator('form button[type=submit]').click();
    await page.getByRole('heading', { name: 'Verification code' }).waitFor();
    expect(await turkishOnScreen(page, allowed)).toEqual([]);
    await page.locator('input[name=code]').fill(svc.totp(ada.totpSecret!));
    await page.locator('form button[type=submit]').click();

    await page.getByRole('region', { name: 'Ada', exact: true }).waitFor();
    await expect.poll(() => page.locator('.main-head').textContent()).toBe('# genel');
    expect(await turkishOnScreen(page, ['Kahve', '# genel'])).toEqual([]);
    await openAccountSettings(page, 'Settings');
    await page.getByRole('button', { name: 'Close', exact: true }).click();
    expect(await turkishOnScreen(page, ['Kahve', '# genel'])).toEqual([]);
    await page.getByRole('button', { name: 'Appearance' }).click();
    expect(await turkishOnScreen(page, ['Kahve', '# genel', 'Türkçe'])).toEqual([]);
    expect(pageErrors).toEqual([]);
  });

  it('re-colours the interface at once when the other theme is chosen, and keeps it', async () => {
    const { page, pageErrors } = await openPage(signedIn('grafit'));
    const ground = () => page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor();
    expect(await ground()).toBe('rgb(18, 18, 18)');
    await openAccountSettings(page);
    await page.getByRole('button', { name: 'Görünüm' }).click();
    await page.getByRole('radio', { name: 'Petrol + amber' }).click();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe('petrol');
    expect(await ground()).toBe('rgb(14, 20, 22)');
    expect(await page.getByRole('radio', { name: 'Petrol + amber' }).getAttribute('aria-checked')).toBe('true');
    await page.reload();
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor();
    expect(await ground()).toBe('rgb(14, 20, 22)');
    expect(pageErrors).toEqual([]);
  });
});

describe('screenshots for review', () => {
  it.each(['grafit', 'petrol'] as const)('of the sign-in screen and the empty main view in %s', async (theme) => {
    const signIn = await openPage((s) => ({ serverUrl: s.url, theme }));
    await expect.poll(() => signIn.page.getByTestId('reachability').textContent()).toBe('Sunucuya bağlanıldı');
    await screenshot(signIn.page, `signin-${theme}`);
    await signIn.page.context().close();

    const { svc, page } = await openPage(signedIn(theme));
    const ada = [...svc.state.users.values()].find((u) => u.username === 'ada')!;
    svc.seedServer('Kahve', ada.id, [], []);
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor();
    await expect.poll(() => page.locator('.sidebar-head').textContent()).toBe('Kahve');
    await screenshot(page, `main-${theme}`);
    await openAccountSettings(page);
    await screenshot(page, `settings-${theme}`);
  });
});
