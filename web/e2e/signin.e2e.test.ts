// The signed-out screen of the built page in Chromium against the service test double: sign-in,
// the reachability probe, two-factor, sign-up with an invite, password reset, and the ways a
// session ends.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import { openPage, useBrowser } from './harness';

useBrowser();

const kAdaPassword = 'analytical engine';

function submit(page: Page) {
  return page.locator('form button[type=submit]').click();
}

function reachability(page: Page) {
  return page.getByTestId('reachability').textContent();
}

describe('sign-in', () => {
  it('refuses a wrong password with the service text, then signs in and shows service text as text', async () => {
    // Start on an address nobody answers: the probe reads down, and nothing leaves this machine.
    const { svc, page, pageErrors } = await openPage(() => ({ serverUrl: 'http://127.0.0.1:9' }));
    const hostile = '<img src=x onerror="window.__pwned=1">';
    const ada = svc.seedUser({ username: 'ada', display_name: 'Ada Lovelace', password: kAdaPassword });
    svc.seedServer(hostile, ada.id);
    await expect.poll(() => reachability(page)).toBe('Sunucuya ulaşılamıyor');

    await page.getByRole('button', { name: 'Sunucu: http://127.0.0.1:9' }).click();
    await page.locator('input[name=server]').fill(`  ${svc.url}/  `);
    await expect.poll(() => reachability(page)).toBe('Sunucuya bağlanıldı');
    await page.locator('input[name=identifier]').fill('  ada ');
    await page.locator('input[name=password]').fill('wrong password');
    await submit(page);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Wrong e-mail, username or password');
    expect(await page.locator('input[name=identifier]').inputValue()).toBe('  ada ');
    const attempt = svc.requests.find((r) => r.path === '/api/auth/login');
    expect(attempt?.json).toEqual({ identifier: 'ada', password: 'wrong password' });

    await page.locator('input[name=password]').fill(kAdaPassword);
    await submit(page);
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor();
    await expect.poll(() => svc.connectedSockets(ada.id)).toBe(1);
    await expect.poll(() => page.locator('.sidebar-head').textContent()).toBe(hostile);
    expect(await page.locator('.sidebar img').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();
    // The first text channel opens by itself while no call runs.
    await expect.poll(() => page.locator('.main-head').textContent()).toBe('# genel');

    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-app') ?? 'null'));
    expect(stored).toMatchObject({ version: 0, state: { serverUrl: `${svc.url}/`, user: { id: ada.id } } });
    expect(pageErrors).toEqual([]);
  });

  it.each([
    ['an error status', { status: 503 }],
    ['a dropped connection', { drop: true }],
  ])('reads the service as unreachable when "/health" answers with %s', async (_name, failure) => {
    const { svc, page } = await openPage((s) => ({ serverUrl: `${s.url}/` }));
    await expect.poll(() => reachability(page)).toBe('Sunucuya bağlanıldı');
    svc.inject({ path: '/health', ...failure });
    await page.getByRole('button', { name: /^Sunucu: / }).click();
    await page.locator('input[name=server]').fill(svc.url);
    await expect.poll(() => reachability(page)).toBe('Sunucuya ulaşılamıyor');
    const probes = svc.requests.filter((r) => r.path === '/health');
    expect(probes.at(-1)?.headers.authorization).toBeUndefined();
  });

  it('asks for the second factor, takes a recovery code or an authenticator code', async () => {
    const { svc, page, pageErrors } = await openPage();
    const ada = svc.seedUser({ username: 'ada', password: kAdaPassword, twoFactor: true });
    await page.locator('input[name=identifier]').fill('ada');
    await page.locator('input[name=password]').fill(kAdaPassword);
    await submit(page);
    await page.getByRole('heading', { name: 'Doğrulama kodu' }).waitFor();

    await page.getByRole('button', { name: 'Kurtarma kodu kullan' }).click();
    await page.locator('input[name=recoveryCode]').fill('not-a-code');
    await submit(page);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('That code is not right');
    await page.getByRole('button', { name: 'Uygulama kodu kullan' }).click();
    expect(await page.locator('input[name=code]').inputValue()).toBe('');

    await page.locator('input[name=code]').fill(svc.totp(ada.totpSecret!));
    await submit(page);
    await page.getByRole('region', { name: ada.display_name, exact: true }).waitFor();
    const proofs = svc.requests
      .filter((r) => r.path === '/api/auth/2fa')
      .map((r) => Object.keys(r.json as object).sort());
    expect(proofs).toEqual([
      ['challenge', 'recoveryCode'],
      ['challenge', 'code'],
    ]);
    expect(pageErrors).toEqual([]);
  });

  it('signs up with an invite code and the e-mailed code, and joins the invited server', async () => {
    const { svc, page, pageErrors } = await openPage();
    const owner = svc.seedUser({ username: 'owner' });
    const { server } = svc.seedServer('Kahve Evi', owner.id);
    await page.getByRole('button', { name: 'Kayıt ol' }).click();
    await page.locator('input[name=email]').fill(' grace@example.test ');
    await page.locator('input[name=username]').fill('grace');
    await page.locator('input[name=password]').fill('cobol forever');
    await page.locator('input[name=accessCode]').fill(server.invite_code.slice(0, 7));
    await page.waitForTimeout(500);
    expect(svc.requests.filter((r) => r.path.startsWith('/api/invites/'))).toEqual([]);
    await page.locator('input[name=accessCode]').fill(` ${server.invite_code} `);
    await page.getByText('Kahve Evi sunucusuna davet · hesap açılınca katılırsın').waitFor();
    await page.getByRole('button', { name: 'Hesap aç ve katıl' }).click();

    await page.getByText('grace@example.test adresine 6 haneli bir kod gönderdik.').waitFor();
    const signup = svc.requests.find((r) => r.path === '/api/auth/signup');
    expect(signup?.json).toEqual({
      email: 'grace@example.test',
      username: 'grace',
      password: 'cobol forever',
      accessCode: server.invite_code,
    });
    const verify = page.getByRole('button', { name: 'Doğrula ve hesabı oluştur' });
    await page.locator('input[name=code]').fill('12ab3');
    expect(await page.locator('input[name=code]').inputValue()).toBe('123');
    expect(await verify.isDisabled()).toBe(true);
    await page.getByRole('button', { name: 'Kodu tekrar gönder' }).click();
    await page.getByText('Yeni kod gönderildi.').waitFor();

    const codes = svc.mailedCodes('grace@example.test');
    expect(codes).toHaveLength(2);
    await page.locator('input[name=code]').fill(codes[1]!);
    await verify.click();
    await page.getByRole('region', { name: 'grace' }).waitFor();
    await expect.poll(() => page.locator('.sidebar-head').textContent()).toBe('Kahve Evi');
    expect(pageErrors).toEqual([]);
  });

  it('resets a forgotten password with the e-mailed code, then signs in with the new one', async () => {
    const { svc, page, pageErrors } = await openPage();
    svc.seedUser({ username: 'ada', email: 'ada@example.test', password: kAdaPassword });
    await page.getByRole('button', { name: 'Şifremi unuttum' }).click();
    await page.locator('input[name=email]').fill('ada@example.test');
    await submit(page);
    await page.getByText('ada@example.test bir hesaba aitse 6 haneli bir kod gönderdik.').waitFor();
    const [code] = svc.mailedCodes('ada@example.test');

    const wrong = code === '000000' ? '111111' : '000000';
    await page.locator('input[name=code]').fill(wrong);
    await page.locator('input[name=newPassword]').fill('difference engine');
    await submit(page);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('That code is not right');
    await page.locator('input[name=code]').fill(code!);
    await submit(page);
    await page.getByText('Şifren değişti. Yeni şifrenle giriş yap.').waitFor();

    await page.locator('input[name=identifier]').fill('ada@example.test');
    await page.locator('input[name=password]').fill(kAdaPassword);
    await submit(page);
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Wrong e-mail, username or password');
    await page.locator('input[name=password]').fill('difference engine');
    await submit(page);
    await page.getByRole('region', { name: 'ada', exact: true }).waitFor();
    expect(pageErrors).toEqual([]);
  });
});

describe('a session that ends', () => {
  it.each([
    ['the service ends it (socket refused, then 401)', 'end'],
    ['a request is answered 401', 'reject'],
  ] as const)('returns to sign-in when %s', async (_name, how) => {
    let token = '';
    const { svc, page, pageErrors } = await openPage((s) => {
      const ada = s.seedUser({ username: 'ada', display_name: 'Ada Lovelace' });
      token = s.signIn(ada.id);
      const user = {
        id: ada.id,
        username: 'ada',
        display_name: 'Ada Lovelace',
        two_factor_enabled: false,
        is_admin: false,
      };
      return { serverUrl: s.url, token, user, language: 'en' };
    });
    await page.getByRole('region', { name: 'Ada Lovelace' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    await expect.poll(() => svc.connectedSockets()).toBe(1);

    if (how === 'end') {
      svc.endSession(token);
    } else {
      svc.inject({ path: '/api/sessions', status: 401, body: { error: 'Not logged in' } });
      await page.getByRole('button', { name: 'Settings' }).click();
    }
    await page.getByRole('heading', { name: 'Sign in' }).waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-app') ?? 'null'));
    expect(stored.state.token).toBeNull();
    expect(stored.state.serverUrl).toBe(svc.url);
    expect(pageErrors).toEqual([]);
  });
});
