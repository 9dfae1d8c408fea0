// The look of the built page in each theme: a walk through the screens and dialogs a user meets
// (sign-in, a channel with its message tools, the editor and the report dialog, search, the
// server dialogs, friends and a direct message, a call with its soundboard and device menus,
// every settings section) finds no form control left to the browser's own drawing, and no two
// buttons of one message or soundboard clip on top of each other or reaching into the next row.

import type { Page } from 'playwright-core';
import { describe, expect, it } from 'vitest';
import type { TestService } from '../test-service/service';
import type { UserRec } from '../test-service/state';
import { storedFor } from './conversation_pair';
import { kFakeMedia } from './fake_engine';
import { fakeShellScript } from './fake_shell_script';
import { openPage, useBrowser } from './harness';
import { controlsOutsideRows, defaultLookControls, overlappingControls } from './look_checks';

useBrowser();

const kThemes = ['grafit', 'petrol'] as const;

/** Every control on screen now, checked; `where` names the screen in a failure. */
async function expectThemedControls(page: Page, where: string): Promise<void> {
  await page.waitForTimeout(50);
  expect({ where, offenders: await defaultLookControls(page) }).toEqual({ where, offenders: [] });
}

async function expectSeparateRowControls(page: Page, rows: string, where: string): Promise<void> {
  expect({ where, overlapping: await overlappingControls(page, rows) }).toEqual({ where, overlapping: [] });
  expect({ where, outside: await controlsOutsideRows(page, rows) }).toEqual({ where, outside: [] });
}

async function uploadSound(svc: TestService, user: UserRec, serverId: string, name: string): Promise<void> {
  const response = await fetch(`${svc.url}/api/servers/${serverId}/sounds?name=${name}`, {
    method: 'POST',
    headers: { Authorization: `Bearer ${svc.signIn(user.id)}`, 'Content-Type': 'audio/wav' },
    body: new Uint8Array(64),
  });
  expect(response.status).toBe(200);
}

describe.each(kThemes)('the %s theme', (theme) => {
  it('leaves no control of the sign-in screens to the browser', async () => {
    const { page } = await openPage((s) => ({ serverUrl: s.url, theme }));
    await page.getByRole('button', { name: 'Giriş yap' }).waitFor();
    await expectThemedControls(page, 'sign-in');
    await page.getByRole('button', { name: 'Kayıt ol' }).click();
    await expectThemedControls(page, 'sign-up');
  });

  it('leaves no control of the signed-in screens and dialogs to the browser; row tools stay apart', async () => {
    let ada!: UserRec;
    let bob!: UserRec;
    let serverId = '';
    const { svc, page } = await openPage(
      (s) => {
        ada = s.seedUser({ username: 'ada', display_name: 'Ada', is_admin: true });
        bob = s.seedUser({ username: 'bob', display_name: 'Bob' });
        s.befriend(ada.id, bob.id);
        const seeded = s.seedServer(
          'Kahve',
          ada.id,
          [bob.id],
          [
            { type: 'text', name: 'genel' },
            { type: 'voice', name: 'Sohbet' },
          ],
        );
        serverId = seeded.server.id;
        const genel = seeded.channels.find((c) => c.name === 'genel')!.id;
        s.seedMessages(bob.id, ['merhaba', 'tek satır', 'bağlantı: https://example.test/uzun/bir/yol'], {
          channelId: genel,
        });
        s.seedMessages(ada.id, ['benim mesajım', 'kısa'], { channelId: genel });
        s.seedMessages(bob.id, ['selam Ada'], { peerId: ada.id });
        return { ...storedFor(s, ada), theme };
      },
      kFakeMedia,
      await fakeShellScript(),
    );
    await uploadSound(svc, ada, serverId, 'zil');
    await uploadSound(svc, bob, serverId, 'davul');

    // A channel: the composer, each message with its tools shown, the reaction picker, the
    // editor, the search and the report dialog.
    const item = (text: string) => page.locator('.message', { hasText: text });
    await item('kısa').waitFor();
    await expectThemedControls(page, 'channel');
    for (const text of ['merhaba', 'tek satır', 'bağlantı', 'benim mesajım', 'kısa']) {
      await item(text).hover();
      await expectSeparateRowControls(page, '.message', `tools of "${text}"`);
    }
    await item('tek satır').hover();
    await item('tek satır').getByRole('button', { name: 'Tepki ekle' }).click();
    await expectThemedControls(page, 'reaction picker');
    await expectSeparateRowControls(page, '.message', 'reaction picker');
    await item('kısa').hover();
    await item('kısa').getByRole('button', { name: 'Düzenle' }).click();
    await page.getByRole('textbox', { name: 'Düzenle' }).waitFor();
    await expectThemedControls(page, 'message editor');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Mesajlarda ara' }).click();
    await page.getByRole('searchbox').fill('merhaba');
    await page.locator('.search-hit').first().waitFor();
    await expectThemedControls(page, 'message search');
    await page.keyboard.press('Escape');
    await item('merhaba').hover();
    await item('merhaba').getByRole('button', { name: 'Şikâyet et' }).click();
    await page.getByRole('dialog', { name: 'Bob hakkında şikâyet' }).waitFor();
    await expectThemedControls(page, 'report dialog');
    await page.getByRole('button', { name: 'Vazgeç' }).click();

    // The server's dialogs.
    await page.getByRole('button', { name: 'Sunucu ayarları' }).click();
    await page.getByRole('dialog').first().waitFor();
    await expectThemedControls(page, 'server settings');
    await page.keyboard.press('Escape');
    await page.getByRole('button', { name: 'Sunucu ekle' }).click();
    await page.getByRole('dialog').first().waitFor();
    await expectThemedControls(page, 'add server');
    await page.keyboard.press('Escape');

    // A call: the stage, the soundboard and the device menus.
    await page.locator('.voice-channel .channel', { hasText: 'Sohbet' }).click();
    const dock = page.locator('.dock');
    await dock.getByText('Ses bağlı').waitFor();
    await expectThemedControls(page, 'voice stage');
    await dock.getByRole('button', { name: 'Ses panosu' }).click();
    const panel = page.getByRole('dialog', { name: 'Ses panosu' });
    await panel.getByText('davul').waitFor();
    await expectThemedControls(page, 'soundboard');
    for (const name of ['zil', 'davul']) {
      await panel.locator('.soundboard-clip', { hasText: name }).hover();
      await expectSeparateRowControls(page, '.soundboard-clip', `soundboard clip "${name}"`);
    }
    await dock.getByRole('button', { name: 'Ses panosu' }).click();
    for (const menu of ['Mikrofon seçenekleri', 'Kulaklık seçenekleri']) {
      await dock.getByRole('button', { name: menu }).click();
      await expectThemedControls(page, menu);
      await dock.getByRole('button', { name: menu }).click();
    }
    await dock.getByRole('button', { name: 'Kanaldan ayrıl' }).click();

    // Friends and a direct message.
    await page.getByRole('button', { name: 'Ana sayfa' }).click();
    await expectThemedControls(page, 'friends');
    await page.locator('.dm-item', { hasText: 'Bob' }).click();
    await page.getByText('selam Ada').waitFor();
    await expectThemedControls(page, 'direct message');

    // Every settings section.
    await dock.getByRole('button', { name: 'Ayarlar' }).click();
    const sections = page.getByRole('navigation', { name: 'Ayarlar bölümleri' }).locator('button.section');
    const names = await sections.allTextContents();
    expect(names.length).toBeGreaterThanOrEqual(8);
    for (let i = 0; i < names.length; i++) {
      await sections.nth(i).click();
      await expectThemedControls(page, `settings: ${names[i]}`);
    }
  });
});
