// The built page in Chromium against the service test double: sign in through the REST client,
// then receive a live message over the realtime socket.

import { join } from 'node:path';
import type { Browser, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { startTestService, type TestService } from '../test-service/service';
import type { ChannelRec, UserRec } from '../test-service/state';
import { launchChromium, serveDirectory } from './browser';

let browser: Browser;
let site: { url: string; close(): Promise<void> };
let svc: TestService;
let page: Page;
let ada: UserRec;
let bob: UserRec;
let text: ChannelRec;
let pageErrors: string[];
/** Requests the page tried beyond this machine (refused); every test expects none. */
let external: string[];

beforeAll(async () => {
  site = await serveDirectory(join(__dirname, '..', 'dist'));
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await site?.close();
});

beforeEach(async () => {
  svc = await startTestService();
  ada = svc.seedUser({ username: 'ada', display_name: 'Ada Lovelace', password: 'analytical engine' });
  bob = svc.seedUser({ username: 'bob', display_name: 'Bob' });
  const seeded = svc.seedServer('Kahve', ada.id, [bob.id]);
  text = seeded.channels[0]!;
  const context = await browser.newContext();
  external = [];
  await context.route(
    (url) => url.hostname !== '127.0.0.1',
    (route) => {
      external.push(route.request().url());
      return route.abort();
    },
  );
  page = await context.newPage();
  pageErrors = [];
  page.on('pageerror', (error) => pageErrors.push(error.message));
});

afterEach(async () => {
  expect(external).toEqual([]);
  await page.context().close();
  await svc.stop();
});

async function postAsBob(content: string): Promise<void> {
  const token = svc.signIn(bob.id);
  const response = await fetch(`${svc.url}/api/channels/${text.id}/messages`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${token}`, 'Content-Type': 'application/json' },
    body: JSON.stringify({ content, attachments: [] }),
  });
  expect(response.status).toBe(200);
}

describe('the built page', () => {
  it('signs in through the REST client and shows a live message as plain text', async () => {
    // Start on an address nobody answers, so the page never looks beyond this machine.
    await page.addInitScript(() => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('morvo-app', JSON.stringify({ state: { serverUrl: 'http://127.0.0.1:9' }, version: 0 }));
    });
    await page.goto(`${site.url}/index.html`);
    await page.getByRole('button', { name: /Giriş yap|Sign in/ }).waitFor();
    await page.locator('input[name=server]').fill(`  ${svc.url}/  `);
    await page.locator('input[name=identifier]').fill('ada');
    await page.locator('input[name=password]').fill('wrong password');
    await page.locator('form').getByRole('button').click();
    await expect.poll(() => page.getByRole('alert').textContent()).toBe('Wrong e-mail, username or password');

    await page.locator('input[name=password]').fill('analytical engine');
    await page.locator('form').getByRole('button').click();
    await page.getByTestId('display-name').waitFor();
    expect(await page.getByTestId('display-name').textContent()).toBe('Ada Lovelace');
    await expect.poll(() => page.getByTestId('servers').textContent()).toBe('Kahve');
    await expect.poll(() => svc.connectedSockets(ada.id)).toBe(1);

    const hostile = '<img src=x onerror="window.__pwned=1">';
    await postAsBob(hostile);
    await expect.poll(() => page.getByTestId('messages').textContent()).toBe(`Bob ${hostile}`);
    expect(await page.locator('[data-testid=messages] img').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();

    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-app') ?? 'null'));
    expect(stored).toMatchObject({ version: 0, state: { serverUrl: `${svc.url}/`, user: { id: ada.id } } });
    expect(pageErrors).toEqual([]);
  });

  it('starts from the stored session and language, and a revoked token returns to sign-in', async () => {
    const token = svc.signIn(ada.id);
    const user = { id: ada.id, username: 'ada', display_name: 'Ada Lovelace', two_factor_enabled: false, is_admin: false };
    await page.addInitScript(
      ([url, t, u]) => {
        if (sessionStorage.getItem('seeded')) return;
        sessionStorage.setItem('seeded', '1');
        localStorage.setItem('morvo-app', JSON.stringify({ state: { serverUrl: url, token: t, user: u }, version: 0 }));
        localStorage.setItem('morvo-language', JSON.stringify({ state: { language: 'en' }, version: 0 }));
      },
      [svc.url, token, user] as const,
    );
    await page.goto(`${site.url}/index.html`);
    await page.getByTestId('display-name').waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe('en');
    await expect.poll(() => svc.connectedSockets(ada.id)).toBe(1);

    svc.endSession(token);
    await page.getByRole('button', { name: 'Sign in' }).waitFor();
    expect(await page.locator('input[name=server]').inputValue()).toBe(svc.url);
    expect(pageErrors).toEqual([]);
  });
});

describe('the built page inside the (fake) shell', () => {
  it('migrates stored voice settings of an old version for the native engine at start', async () => {
    const { fakeShellScript } = await import('./fake_shell_script');
    await page.addInitScript({ content: await fakeShellScript() });
    await page.addInitScript(() => {
      if (sessionStorage.getItem('seeded')) return;
      sessionStorage.setItem('seeded', '1');
      localStorage.setItem('morvo-app', JSON.stringify({ state: { serverUrl: 'http://127.0.0.1:9' }, version: 0 }));
      localStorage.setItem(
        'morvo-voice',
        JSON.stringify({ state: { nativeEngine: false, noiseMode: 'standard', trimDelay: false, outputVolume: 0.6 }, version: 0 }),
      );
    });
    await page.goto(`${site.url}/index.html`);
    await page.locator('input[name=server]').waitFor();
    const stored = await page.evaluate(() => JSON.parse(localStorage.getItem('morvo-voice') ?? 'null'));
    expect(stored.version).toBe(3);
    expect(stored.state).toMatchObject({ nativeEngine: true, noiseMode: 'enhanced', trimDelay: true, outputVolume: 1.2 });
    expect(await page.evaluate(() => window.__MORVO__?.windowLabel)).toBe('main');
    expect(pageErrors).toEqual([]);
  });
});
