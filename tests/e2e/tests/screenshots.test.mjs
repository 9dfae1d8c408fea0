// The look of the real program for a reviewer who does not run it: the main screens in both
// themes and both languages, written as pictures into build-logs/screenshots (or
// $MORVO_SCREENSHOTS): sign-in, a channel with a message's tools shown, the edit box, the
// soundboard and the voice stage of a call, each settings section, friends and a direct message.
// The program's standard error holds no engine warning of the page ("ResizeObserver loop") and
// no failed update check meanwhile.
import { test } from '../lib/test.mjs';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep } from '../lib/program.mjs';
import { kPassword, openKahve, restAs, sharedCall, startWorld, uploadSound, voiceRow } from '../lib/world.mjs';
import { toneWav } from '../lib/sound.mjs';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '../../..');
const folder = process.env.MORVO_SCREENSHOTS || join(root, 'build-logs/screenshots');

const kLooks = [
  { theme: 'grafit', language: 'tr' },
  { theme: 'petrol', language: 'en' },
  { theme: 'petrol', language: 'tr' },
  { theme: 'grafit', language: 'en' },
];

const inWorld = sharedCall(async ({ media, cleanups, startMainPage }) => {
  const world = await startWorld(media);
  cleanups.push(() => world.service.stop());
  const ada = await restAs(world.url, 'ada');
  const bob = await restAs(world.url, 'bob');
  const genel = world.ids.genel;
  await bob('POST', `/api/channels/${genel}/messages`, { content: 'Akşam oyuna var mısın? 🎮', attachments: [] });
  await bob('POST', `/api/channels/${genel}/messages`, { content: 'tamam', attachments: [] });
  await ada('POST', `/api/channels/${genel}/messages`, {
    content: 'Bu akşam dokuzda Sohbet kanalındayım, bağlantı: https://example.test/plan',
    attachments: [],
  });
  await ada('POST', `/api/channels/${genel}/messages`, { content: 'geliyorum 👍', attachments: [] });
  await bob('POST', '/api/friends/requests', { username: 'ada' });
  await ada('POST', `/api/friends/${world.users.bob}/accept`);
  await bob('POST', `/api/dms/${world.users.ada}/messages`, { content: 'Selam Ada, akşam görüşürüz.', attachments: [] });
  await uploadSound(world.url, world.servers.Kahve, 'zil', toneWav(1, 880, 0.3));
  await uploadSound(world.url, world.servers.Kahve, 'alkış', toneWav(1, 440, 0.3));
  const { program, page } = await startMainPage();
  const sidebar = await openKahve(page, world.url, 'ada');
  return { world, program, page, sidebar };
});

async function shoot(page, look, name) {
  mkdirSync(folder, { recursive: true });
  // Let dialogs, menus and hover fades settle.
  await sleep(350);
  await page.screenshot({ path: join(folder, `${look.theme}-${look.language}-${name}.png`) });
}

// Switches theme and language through the stores' local storage and a reload, as a restart would.
async function applyLook(page, look) {
  await page.evaluate((l) => {
    localStorage.setItem('morvo-theme', JSON.stringify({ state: { theme: l.theme }, version: 0 }));
    localStorage.setItem('morvo-language', JSON.stringify({ state: { language: l.language }, version: 0 }));
  }, look);
  await page.reload();
  await page.locator('.server-sidebar, .auth').first().waitFor({ timeout: 30000 });
}

test('the main screens in both themes and both languages', async () => {
  const { page, program } = await inWorld();
  for (const look of kLooks) {
    await applyLook(page, look);
    const en = look.language === 'en';
    const t = (tr, english) => (en ? english : tr);
    const rail = page.getByRole('navigation', { name: t('Sunucular', 'Servers') });
    await rail.getByRole('button', { name: 'Kahve' }).click({ timeout: 30000 });
    const sidebar = page.getByRole('complementary', { name: 'Kahve', exact: true });
    await sidebar.getByText('genel').click();
    const item = (text) => page.locator('.message', { hasText: text });
    await item('geliyorum').waitFor({ timeout: 20000 });
    await item('tamam').hover();
    await shoot(page, look, 'channel-tools');
    await item('geliyorum').hover();
    await item('geliyorum').getByRole('button', { name: t('Düzenle', 'Edit') }).click();
    await shoot(page, look, 'channel-edit');
    await page.keyboard.press('Escape');

    await voiceRow(sidebar, 'Sohbet').click();
    const dock = page.locator('.dock');
    await dock.getByText(t('Ses bağlı', 'Voice connected')).waitFor({ timeout: 20000 });
    await shoot(page, look, 'voice-stage');
    await dock.getByRole('button', { name: t('Ses panosu', 'Soundboard') }).click();
    await page.locator('.soundboard-clip', { hasText: 'zil' }).hover();
    await shoot(page, look, 'soundboard');
    await dock.getByRole('button', { name: t('Ses panosu', 'Soundboard') }).click();
    await dock.getByRole('button', { name: t('Kanaldan ayrıl', 'Leave channel') }).click();

    await dock.getByRole('button', { name: t('Ayarlar', 'Settings') }).click();
    const sections = page.locator('.settings-nav button.section:not(.sign-out)');
    const count = await sections.count();
    for (let i = 0; i < count; i++) {
      await sections.nth(i).click();
      const id = (await sections.nth(i).textContent())
        .trim()
        .toLowerCase()
        .normalize('NFD')
        .replace(/[\u0300-\u036f]/g, '')
        .replace(/ı/g, 'i')
        .replace(/[^a-z0-9]+/g, '-');
      await shoot(page, look, `settings-${i + 1}-${id}`);
    }
    await page.keyboard.press('Escape');

    await page.getByRole('button', { name: t('Ana sayfa', 'Home') }).click();
    await page.getByRole('button', { name: t('Tümü', 'All'), exact: true }).click();
    await page.locator('.friend-row').first().waitFor();
    await shoot(page, look, 'friends');
    await page.locator('.dm-item', { hasText: 'Bob' }).click();
    await page.getByText('Selam Ada').waitFor();
    await shoot(page, look, 'direct-message');

    // Signed out and in again through the form.
    await page.locator('.dock').getByRole('button', { name: t('Ayarlar', 'Settings') }).click();
    await page.locator('.settings-nav .sign-out').click();
    await page.locator('input[name=identifier]').waitFor({ timeout: 20000 });
    await shoot(page, look, 'sign-in');
    await page.locator('input[name=identifier]').fill('ada');
    await page.locator('input[name=password]').fill(kPassword);
    await page.locator('form button[type=submit]').click();
  }
  // The page's first update check has run by now (8 s after load).
  assert.doesNotMatch(program.output, /update check failed|ResizeObserver loop/, program.output);
});
